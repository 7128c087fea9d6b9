/*
 * Checks the callback holders and the string stream by recording what reaches the far end. Plain
 * functions write their arguments or a run count into file-level variables, which the tests reset
 * before use. The stream tests derive a class whose Deliver stores a copy of the text at each
 * flush, and whose IsEnabled decides whether anything is collected at all.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <vector>

#include "TCFunction.h"
#include "TCRefCount.h"
#include "TCStringStream.h"

namespace {

struct Event {
    int kind;
};

std::vector<std::pair<Event*, int>> theCalls;
void RecordCall(Event* prmEventP, int prmDatum) { theCalls.emplace_back(prmEventP, prmDatum); }

int theRuns = 0;
void CountRun() { ++theRuns; }

TEST(TCFunctionTest, TwoArgumentHolderPassesBothValues) {
    theCalls.clear();
    TCFunctionVoid2Args<Event*, int> holder(&RecordCall);
    EXPECT_FALSE(holder.IsEmpty());
    Event event{3};
    // Calling through the base reference shows that the holder's two-argument Invoke is reached by
    // virtual dispatch.
    TCFunction2Args<Event*, int>& callback = holder;
    callback.Invoke(&event, 7);
    ASSERT_EQ(theCalls.size(), 1u);
    EXPECT_EQ(theCalls[0].first, &event);
    EXPECT_EQ(theCalls[0].second, 7);
}

TEST(TCFunctionTest, EmptyOrUnboundHoldersCallNothing) {
    theCalls.clear();
    TCFunctionVoid2Args<Event*, int> empty(nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    empty.Invoke(nullptr, 1);
    TCFunctionVoid2Args<Event*, int> unbound(&RecordCall);
    // No Bind came before, so the form without arguments has no addresses to read and makes no
    // call.
    unbound.Invoke();
    EXPECT_TRUE(theCalls.empty());
}

TEST(TCFunctionTest, BoundValuesAreReadAtTheCall) {
    theCalls.clear();
    TCFunctionVoid2Args<Event*, int> holder(&RecordCall);
    Event event{1};
    Event* eventP = nullptr;
    int datum = 0;
    // Bind keeps the addresses, so both locals must outlive the Invoke; the call sees 42, not the
    // 0 held at this point.
    holder.Bind(&eventP, &datum);
    eventP = &event;
    datum = 42;
    holder.Invoke();
    ASSERT_EQ(theCalls.size(), 1u);
    EXPECT_EQ(theCalls[0].first, &event);
    EXPECT_EQ(theCalls[0].second, 42);
}

TEST(TCFunctionTest, ThreadBodyHeldThroughACountedHandle) {
    theRuns = 0;
    TCReferenceCount<TCFunction> body(new TCFunctionVoid0Arg(&CountRun));
    // Both handles refer to one holder, which must stay alive while either is in use.
    TCReferenceCount<TCFunction> copy(body);
    copy->Invoke();
    body->Invoke();
    EXPECT_EQ(theRuns, 2);
    TCFunctionVoid0Arg empty(nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    empty.Invoke();
}

class CountingStream : public TCStringStream {
public:
    explicit CountingStream(bool prmEnabled) : itsEnabled(prmEnabled) {}
    // A snapshot of the whole text so far: a flush does not empty the stream.
    void Deliver() override { itsDelivered.emplace_back(GetString().CStr()); }
    bool IsEnabled() override { return itsEnabled; }
    std::vector<std::string> itsDelivered;

private:
    bool itsEnabled;
};

TEST(TCStringStreamTest, CollectsTextAndDeliversAtEachFlush) {
    CountingStream stream(true);
    stream << "abc" << std::endl;
    EXPECT_STREQ(stream.GetString().CStr(), "abc\n");
    ASSERT_EQ(stream.itsDelivered.size(), 1u);
    EXPECT_EQ(stream.itsDelivered[0], "abc\n");
    // setw(5) pads "x" with four blanks, which with the explicit one makes five after 42.
    stream << 42 << ' ' << std::setw(5) << "x" << std::flush;
    ASSERT_EQ(stream.itsDelivered.size(), 2u);
    EXPECT_EQ(stream.itsDelivered[1], "abc\n42     x");
    EXPECT_TRUE(stream.good());
}

TEST(TCStringStreamTest, DisabledStreamCollectsNothingAndNeverDelivers) {
    CountingStream stream(false);
    stream << "dropped" << 'c' << 12 << std::endl;
    stream.flush();
    EXPECT_STREQ(stream.GetString().CStr(), "");
    EXPECT_TRUE(stream.itsDelivered.empty());
    // Dropped output does not count as a write error, so callers see no failure state.
    EXPECT_TRUE(stream.good());
}

TEST(TCStringStreamTest, PlainStreamFormatsIntoItsString) {
    TCStringStream stream;
    stream << "value=" << 3.5 << ", " << -7;
    EXPECT_STREQ(stream.GetString().CStr(), "value=3.5, -7");
    std::istream reader(stream.rdbuf());
    // The buffer offers nothing to read, even though it holds text.
    EXPECT_EQ(reader.get(), std::char_traits<char>::eof());
}

}  // namespace
