/*
 * Keeps a nesting depth, start time and reported flag for each thread. The scope that raises the
 * depth from 0 sets the other two; nested scopes only count.
 */
#include "platform/ApplicationCall.h"

namespace rk::platform {

namespace {

struct CallState {
    unsigned depth = 0;
    ApplicationCall::Clock::time_point began{};
    bool timeoutReported = false;
};

thread_local CallState tCall;

}  // namespace

ApplicationCall::ApplicationCall() {
    if (tCall.depth++ == 0) {
        tCall.began = Clock::now();
        tCall.timeoutReported = false;
    }
}

// The start time and flag stay stale at depth 0, so the readers check the depth first.
ApplicationCall::~ApplicationCall() { --tCall.depth; }

std::optional<ApplicationCall::Clock::time_point> ApplicationCall::began() {
    if (tCall.depth == 0) return std::nullopt;
    return tCall.began;
}

void ApplicationCall::noteTimeoutReported() {
    if (tCall.depth != 0) tCall.timeoutReported = true;
}

bool ApplicationCall::timeoutReported() { return tCall.depth != 0 && tCall.timeoutReported; }

ApplicationCall::CallbackLevel::CallbackLevel() : itsSaved{tCall.depth, tCall.began, tCall.timeoutReported} {
    tCall = CallState{};
}

// Overwrites the depth, so scopes opened inside the callback must have ended by now.
ApplicationCall::CallbackLevel::~CallbackLevel() {
    tCall.depth = itsSaved.depth;
    tCall.began = itsSaved.began;
    tCall.timeoutReported = itsSaved.timeoutReported;
}

}  // namespace rk::platform
