#pragma once
// The call of the application that the calling thread is running, as the waits of its remote
// requests see it: when it began, so that one time-out counted from then ends every wait of the
// call (a server's call lock, connecting, writing, the reply), and whether that time-out has been
// reported, so that the call reports it once. The outermost scope on a thread begins the call and
// inner ones join it; a callback into the application (CallbackLevel) hides the call from what
// runs inside it, so that the callback's own calls begin their own.
#include <chrono>
#include <optional>

namespace rk::platform {

class ApplicationCall {
public:
    using Clock = std::chrono::steady_clock;

    ApplicationCall();
    ~ApplicationCall();
    ApplicationCall(const ApplicationCall&) = delete;
    ApplicationCall& operator=(const ApplicationCall&) = delete;

    // When the thread's current call began; nothing while it runs none.
    static std::optional<Clock::time_point> began();
    // Notes that the current call has reported the end of its time-out (no call: nothing).
    static void noteTimeoutReported();
    // True once the current call has reported the end of its time-out.
    static bool timeoutReported();

    // For as long as it lives, the thread runs no call: the callback's calls begin their own.
    class CallbackLevel {
    public:
        CallbackLevel();
        ~CallbackLevel();
        CallbackLevel(const CallbackLevel&) = delete;
        CallbackLevel& operator=(const CallbackLevel&) = delete;

    private:
        struct Saved {
            unsigned depth;
            Clock::time_point began;
            bool timeoutReported;
        } itsSaved;
    };
};

}  // namespace rk::platform
