/*
 * Checks how the exception classes build, keep and report their text. The context writer and the
 * error stream getter are static hooks shared by the whole process, so the fixture and the plain
 * print test save them, install their own and put them back. An exception picks up its context
 * when it is built, which is why the hooks must be in place before the object is created. The date
 * test changes the TZ variable in the same save and restore manner.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "TCException.h"

namespace {

TEST(TCExceptionTest, CopiesShareTheMessage) {
    auto sourceP = std::make_unique<TCException>("disk on fire");
    const TCException copy(*sourceP);
    // The source dies before the copy is read, so text that belonged to the source alone would
    // dangle here.
    sourceP.reset();
    EXPECT_STREQ(copy.GetText(), "disk on fire");
    EXPECT_STREQ(copy.what(), "disk on fire");
    TCException assigned("other");
    assigned = copy;
    EXPECT_STREQ(assigned.GetText(), "disk on fire");
}

TEST(TCExceptionTest, CaughtAsStandardException) {
    try {
        throw TCException(std::runtime_error("inner text"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "inner text");
    }
}

class DiagnosticsHooks : public ::testing::Test {
protected:
    void SetUp() override {
        itsSavedWriter = TCException::GetContextWriter();
        itsSavedStream = TCException::GetErrorStreamGetter();
        // The lambdas below capture nothing, so the stream reaches the second one through this
        // static pointer.
        theOutputP = &itsOutput;
        TCException::SetDiagnostics([](TCString& out) { out = "Stack [TID #1] inner < outer"; },
                                    [] { return static_cast<std::ostream*>(theOutputP); });
    }
    void TearDown() override {
        // Hooks go back first, so the getter installed in SetUp is no longer in place when the
        // pointer turns null.
        TCException::SetDiagnostics(itsSavedWriter, itsSavedStream);
        theOutputP = nullptr;
    }
    std::ostringstream itsOutput;
    static inline std::ostringstream* theOutputP = nullptr;

private:
    TCException::ContextWriter itsSavedWriter = nullptr;
    TCException::ErrorStreamGetter itsSavedStream = nullptr;
};

TEST_F(DiagnosticsHooks, ContextIsTakenAtConstructionAndPrinted) {
    const TCException e("bad state");
    EXPECT_STREQ(e.GetContext().CStr(), "Stack [TID #1] inner < outer");
    e.Print();
    EXPECT_EQ(itsOutput.str(), "Exception: bad state\nStack [TID #1] inner < outer\n");
}

TEST(TCExceptionTest, PrintWithoutAnErrorStreamWritesNothing) {
    const auto savedWriter = TCException::GetContextWriter();
    const auto savedStream = TCException::GetErrorStreamGetter();
    TCException::SetDiagnostics(nullptr, nullptr);
    // Without a writer the context is an empty string, not a null pointer.
    const TCException e("quiet");
    EXPECT_NO_THROW(e.Print());
    EXPECT_STREQ(e.GetContext().CStr(), "");
    TCException::SetDiagnostics(savedWriter, savedStream);
}

TEST(TCSignalExceptionTest, NamesOfCodes) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // A code without a name appears as a signed 32-bit decimal: 0xE06D7363 is 3765269347, and less
    // 4294967296 that is -529697949.
    const Case cases[] = {
        {0x00000000u, "TC_STATUS WAIT 0"},       {0xC0000005u, "ACCESS VIOLATION"},
        {0xC0000094u, "INTEGER DIVIDE BY ZERO"}, {0xC000008Eu, "FLOAT DIVIDE BY ZERO"},
        {0xC000013Au, "CONTROL C EXIT"},         {0xE06D7363u, "Undefined exception: -529697949"},
        {0x00000001u, "Undefined exception: 1"},
    };
    for (const Case& c : cases) {
        const TCSignalException e(c.code);
        EXPECT_STREQ(e.GetText(), c.text) << std::hex << c.code;
        EXPECT_EQ(e.GetCode(), c.code);
    }
    EXPECT_STREQ(TCSignalException().GetText(), "TC_STATUS WAIT 0");
}

TEST(TCSignalExceptionTest, TextBufferIsPerThread) {
    const TCSignalException mine(12345);
    const char* myTextP = mine.GetText();
    // The join makes sure the other thread has written its text before the first pointer is read
    // again; a shared buffer would then show 777.
    std::thread([] { EXPECT_STREQ(TCSignalException(777).GetText(), "Undefined exception: 777"); }).join();
    EXPECT_STREQ(myTextP, "Undefined exception: 12345");
}

TEST(TCSignalExceptionTest, TranslatorThrowsOnlyForFaultCodes) {
    const uint32_t translated[] = {0x80000002u, 0xC0000005u, 0xC000001Du, 0xC0000025u, 0xC0000026u,
                                   0xC000008Cu, 0xC0000090u, 0xC0000096u, 0xC00000FDu, 0xC000013Au};
    for (uint32_t code : translated) {
        try {
            TCSignalTranslator(code);
            // Reached only if the translator returned; it records the failure without throwing, so
            // the remaining codes still run.
            ADD_FAILURE() << std::hex << code << " not translated";
        } catch (const TCSignalException& e) {
            EXPECT_EQ(e.GetCode(), code);
        }
    }
    // Several of these sit right beside a translated code, such as 0xC000008B below 0xC000008C and
    // 0xC0000097 above 0xC0000096.
    const uint32_t passed[] = {0x00000000u, 0x80000003u, 0x80000004u, 0xC0000017u,
                               0xC000008Bu, 0xC0000097u, 0xE06D7363u};
    for (uint32_t code : passed) EXPECT_NO_THROW(TCSignalTranslator(code)) << std::hex << code;
    EXPECT_NO_THROW(InstallSignalTranslator());
    EXPECT_NO_THROW(RestoreSignalTranslator());
}

TEST(TCDateExceptionTest, MessageIsTheLimitInLocalTime) {
    const char* oldTzP = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; the null test on oldTzP still
    // tells an unset TZ from an empty one.
    const std::string oldTz = oldTzP != nullptr ? oldTzP : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // This is 2147483647 less 86400, one day before the largest signed 32-bit time.
    const TCDateException upper(2147397247);
    EXPECT_STREQ(upper.GetText(), "2038/01/18 03:14:07");
    EXPECT_EQ(upper.GetLimit(), 2147397247);
    EXPECT_STREQ(TCDateException(0).GetText(), "1970/01/01 00:00:00");
    const TCDateException wrapped(0, std::runtime_error("custom"));
    EXPECT_STREQ(wrapped.GetText(), "custom");
    if (oldTzP != nullptr) {
        setenv("TZ", oldTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
