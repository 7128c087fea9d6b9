/*
 * Runs TCThread through its life: construction with a main function, a start that may fail, the
 * functions run on the new thread, and either a join or deletion by the thread itself. The bodies
 * are lambdas that write to locals of the test, which reads them once Join has returned, or, for a
 * self-deleting thread, once a condition variable reports the destructor. The stack size comes
 * from an environment variable that TCThread reads on request, so it has to be set and reloaded
 * before Start.
 */
#include "TCThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "TCDebug.h"
#include "TCException.h"

namespace {

// A function object around any callable, for the tests' bodies.
class CallFunction : public TCFunction {
public:
    explicit CallFunction(std::function<void()> prmBody) : itsBody(std::move(prmBody)) {}
    void Invoke() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

TCReferenceCount<TCFunction> Call(std::function<void()> prmBody) {
    return TCReferenceCount<TCFunction>(new CallFunction(std::move(prmBody)));
}

// Setting the variable alone is not enough, so both ends of the scope reload it. Declare it ahead
// of the thread under test: the size is then in force at Start, and later tests are back at the
// default.
class StackSizeVariable {
public:
    explicit StackSizeVariable(const char* prmValue) {
        if (prmValue != nullptr) {
            setenv("TC_THREAD_STACKSIZE", prmValue, 1);
        } else {
            unsetenv("TC_THREAD_STACKSIZE");
        }
        TCThread::ReloadStackSize();
    }
    ~StackSizeVariable() {
        unsetenv("TC_THREAD_STACKSIZE");
        TCThread::ReloadStackSize();
    }
};

}  // namespace

TEST(TCThread, RunsMainThenFurtherFunctionsOnItsOwnThread) {
    std::vector<std::string> order;
    // A plain integer will do, as Join orders the thread's write before the test's read.
    uint64_t bodyThread = 0;
    TCThread thread(Call([&] {
        order.push_back("main");
        bodyThread = rk::platform::currentThreadId();
    }));
    thread.GetFunctions().push_back(Call([&] { order.push_back("second"); }));
    thread.GetFunctions().push_back(Call([&] { order.push_back("third"); }));

    EXPECT_FALSE(thread.IsStarted());
    thread.Join();  // never started: returns at once
    EXPECT_FALSE(thread.IsJoined());

    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsStarted());
    ASSERT_NE(thread.GetHandle(), nullptr);
    thread.Join();
    EXPECT_TRUE(thread.IsJoined());
    thread.Join();  // second join: nothing left to wait for
    EXPECT_EQ(order, (std::vector<std::string>{"main", "second", "third"}));
    EXPECT_EQ(bodyThread, thread.GetHandle()->id());
    EXPECT_NE(bodyThread, rk::platform::currentThreadId());
}

TEST(TCThread, StackSizeTable) {
    struct Case {
        const char* variable;
        std::size_t expected;  // asked of the system; 0 = default
    };
    // Text that gives no positive number falls back to 0. In "131072kb" the leading digits count
    // and the suffix does not multiply, hence 131072.
    const Case cases[] = {
        {nullptr, 0}, {"65536", 65536}, {"262144", 262144}, {"abc", 0}, {"", 0}, {"-5", 0}, {"131072kb", 131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : "(unset)");
        StackSizeVariable variable(c.variable);
        EXPECT_EQ(TCThread::GetStackSize(), c.expected);
        std::size_t seen = 0;
        TCThread thread(Call([&] { seen = rk::platform::currentThreadStackSize(); }));
        ASSERT_TRUE(thread.Start());
        thread.Join();
        EXPECT_EQ(thread.GetHandle()->stackSize(), c.expected);
        // At least, not exactly: the system may give more than was asked, and for an expected 0 it
        // reports its own default.
        EXPECT_GE(seen, c.expected);
    }
}

TEST(TCThread, FailureToStartIsReportedNotJoined) {
    // 70368744177664 is 2 to the power 46, more than the system can reserve, so creating the
    // thread fails.
    StackSizeVariable impossible("70368744177664");  // 64 TB of stack
    bool ran = false;
    TCThread thread(Call([&] { ran = true; }));
    EXPECT_FALSE(thread.Start());
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(thread.GetHandle(), nullptr);
    thread.Join();
    EXPECT_FALSE(thread.IsJoined());
    EXPECT_FALSE(ran);
}

TEST(TCThread, RegistersItsScopeRecord) {
    std::string stack;
    TCThread thread(Call([&] {
        TCExecBlock scope("Worker::Run");
        std::ostringstream text;
        TCPrintExecStack(text);
        stack = text.str();
    }));
    ASSERT_TRUE(thread.Start());
    thread.Join();
    // The tag carries the thread id cut to 32 bits, so the expected text needs the same cast.
    const std::string tag = "Stack [TID #" + std::to_string(static_cast<uint32_t>(thread.GetHandle()->id())) + "] ";
    EXPECT_EQ(stack, tag + "Worker::Run\n");
}

TEST(TCThread, ExceptionEndsTheFunctionsButNotTheProcess) {
    bool laterRan = false;
    TCThread thread(Call([] { throw TCException("failed in thread"); }));
    thread.GetFunctions().push_back(Call([&] { laterRan = true; }));
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_TRUE(thread.IsJoined());
    EXPECT_FALSE(laterRan);
}

namespace {

// These live outside the test because the thread object, with its members, is gone by the time the
// test looks.
std::mutex theDeletedMutex;
std::condition_variable theDeletedEvent;
bool theDeleted = false;

class WatchedThread : public TCThread {
public:
    using TCThread::TCThread;
    ~WatchedThread() override {
        std::lock_guard<std::mutex> hold(theDeletedMutex);
        theDeleted = true;
        theDeletedEvent.notify_all();
    }
};

}  // namespace

TEST(TCThread, DeletesItselfWhenDone) {
    std::atomic<bool> ran{false};
    {
        std::lock_guard<std::mutex> hold(theDeletedMutex);
        theDeleted = false;  // as a repeated run finds it
    }
    auto* thread = new WatchedThread(Call([&] { ran = true; }));
    thread->SetDeleteWhenDone(true);
    ASSERT_TRUE(thread->Start());  // from here on the object belongs to its thread
    std::unique_lock<std::mutex> hold(theDeletedMutex);
    // The predicate covers a thread that finished before the wait began; its notification would
    // otherwise be missed. Join is no substitute, since the object may already be deleted.
    theDeletedEvent.wait(hold, [] { return theDeleted; });
    EXPECT_TRUE(ran);
}
