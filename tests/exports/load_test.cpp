// The call-log setting is read from the environment once, when the library is
// loaded. Each case loads the library itself, with the environment it needs, and
// unloads it at its end.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "RavikAPI.h"

namespace {

class LoadedLibrary {
public:
    LoadedLibrary() { itsHandle = dlopen(RK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); }
    // Unloaded again, so that the next case loads it afresh and reads its environment again
    // (calls made on a thread that still runs would keep it loaded: see OnAThreadOfItsOwn).
    ~LoadedLibrary() {
        if (itsHandle != nullptr) dlclose(itsHandle);
        EXPECT_EQ(dlopen(RK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    }
    bool Loaded() const { return itsHandle != nullptr; }
    template <class F>
    F* Get(const char* prmNameP) const {
        return reinterpret_cast<F*>(dlsym(itsHandle, prmNameP));
    }

private:
    void* itsHandle = nullptr;
};

// Runs prmCalls on a thread that ends before this returns: the thread-local state that calls
// into the library leave is cleaned up then, and no longer holds the library loaded.
template <class Calls>
void OnAThreadOfItsOwn(Calls&& prmCalls) {
    std::thread(std::forward<Calls>(prmCalls)).join();
}

std::string TempLogPath() { return "/tmp/rk_exports_load_" + std::to_string(getpid()) + ".log"; }

std::string ReadFile(const std::string& prmPath) {
    std::ifstream file(prmPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LogSetting, UnsetAtLoadStaysOffWhenSetLater) {
    const std::string path = TempLogPath();
    unlink(path.c_str());
    unsetenv("RavikAPI_LogFile");
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    setenv("RavikAPI_LogFile", path.c_str(), 1);
    auto* formatP = library.Get<decltype(RKFormatMessage)>("RKFormatMessage");
    ASSERT_NE(formatP, nullptr);
    OnAThreadOfItsOwn([&] { EXPECT_STREQ(formatP(0, -3, "en", 0), "Invalid handle."); });
    unsetenv("RavikAPI_LogFile");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a log was written";
}

TEST(LogSetting, SetAtLoadWritesBannerOnceAndEveryLine) {
    const std::string path = TempLogPath();
    unlink(path.c_str());
    setenv("RavikAPI_LogFile", path.c_str(), 1);
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    // Changing the variable after load changes nothing.
    unsetenv("RavikAPI_LogFile");
    auto* formatP = library.Get<decltype(RKFormatMessage)>("RKFormatMessage");
    auto* lastP = library.Get<decltype(RKGetLastConnectError)>("RKGetLastConnectError");
    auto* saveP = library.Get<decltype(RKSaveDB)>("RKSaveDB");
    ASSERT_TRUE(formatP && lastP && saveP);
    OnAThreadOfItsOwn([&] {
        formatP(0, -3, nullptr, 0);
        EXPECT_EQ(lastP(), 0);
        EXPECT_EQ(saveP(0x12345, "db"), -3);
    });
    const std::string text = ReadFile(path);
    unlink(path.c_str());
    size_t banners = 0;
    for (size_t at = text.find("*** Start logging on "); at != std::string::npos;
         at = text.find("*** Start logging on ", at + 1))
        ++banners;
    EXPECT_EQ(banners, 1u) << text;
    EXPECT_NE(text.find(") RKFormatMessage: prmServer=0 prmRetCode=-3 prmLanguageCodeP=(null) prmAddUniqueCode=0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(") RKSaveDB: prmServer=0x12345 prmDBNameP=db\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("RKGetLastConnectError"), std::string::npos) << text;
}

TEST(LoadedLibrary, RKEventTypeInformationIsExported) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Loaded()) << dlerror();
    EXPECT_NE(library.Get<void>("_ZTI7RKEvent"), nullptr);
}

}  // namespace
