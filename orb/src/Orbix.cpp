/*
 * Serves incoming requests one at a time and passes process-wide settings through to the Runtime
 * instance. processNextEvent takes a request from the Runtime, wraps its bytes in a
 * Request::State, looks up the servant by object key, and either answers a built-in object
 * operation or dispatches to the skeleton. Each path that took a request ends in sendReply, which
 * sends at most once. The setters and getters keep nothing here: they read and write fields of
 * Runtime, among them the timeout that Deadline::ofCall turns into a point in time.
 */
#include "RequestState.h"
#include "platform/ApplicationCall.h"

namespace rk::orb {

Deadline Deadline::ofCall() {
    const uint32_t timeoutMs = Runtime::instance().callTimeoutMs.load();
    Deadline deadline;
    // A timeout of 0 means no limit: the deadline goes back unset.
    if (timeoutMs == 0) return deadline;
    const auto began = rk::platform::ApplicationCall::began();
    deadline.itsSet = true;
    // Time already spent in the application's call counts: with a timeout of 5000 ms and a call
    // that began 2000 ms ago, 3000 ms are left.
    deadline.itsAt = (began ? *began : std::chrono::steady_clock::now()) + std::chrono::milliseconds(timeoutMs);
    return deadline;
}

}  // namespace rk::orb

namespace CORBA {

BOA Orbix;

using rk::orb::Runtime;

int Filter::inRequestPostM(Request&, Environment&) { return 1; }

bool BOA::isEventPending(Environment&) const { return Runtime::instance().pending(); }

// A negative timeout is taken as 0 here, whereas processNextEvent turns it into 1000 ms.
bool BOA::waitForEvent(Long prmTimeoutMs) const {
    return Runtime::instance().waitPending(prmTimeoutMs < 0 ? 0 : static_cast<int>(prmTimeoutMs));
}

void BOA::wakeEventWaiters() const { Runtime::instance().wakeWaiters(); }

namespace {
// Answers the operations that every object has without the servant.
bool answerObjectOperation(Request& prmRequest, Object* prmTarget) {
    Request::State& s = prmRequest.state();
    const std::string& operation = s.incoming.header.operation;
    if (operation == "_is_a") {
        char* repoId = nullptr;
        prmRequest.decodeStringOp(repoId);
        const std::string asked = repoId ? repoId : "";
        string_free(repoId);
        const Boolean answer = asked == Runtime::instance().repoIdOf(prmTarget->_interfaceMarker()) ||
                               asked == "IDL:omg.org/CORBA/Object:1.0";
        // If the argument could not be decoded, the failure stays in the state and the caller
        // sends it in place of an answer.
        if (!s.failure) prmRequest << answer;
        return true;
    }
    if (operation == "_non_existent" || operation == "_not_existent") {
        const Boolean answer = 0;
        prmRequest << answer;
        return true;
    }
    return false;
}

// Gives the servant reference back on every way out of processNextEvent, the rethrow included.
struct Releaser {
    Object* object;
    ~Releaser() { release(object); }
};
}  // namespace

bool BOA::processNextEvent(Long prmTimeoutMs, Environment&) {
    const int timeout = prmTimeoutMs < 0 ? 1000 : static_cast<int>(prmTimeoutMs);
    auto state = std::make_unique<Request::State>();
    if (!Runtime::instance().takeNext(timeout, state->incoming)) return false;
    state->serving = true;
    // The bytes must be in their final place before an input is set on them; skipping argumentsAt
    // then puts it at the first argument.
    state->message = std::move(state->incoming.message);
    state->in = state->message.input();
    state->in.skip(state->incoming.argumentsAt);
    state->haveInput = true;
    Request request(std::move(state));
    Request::State& s = request.state();

    Object* target = Runtime::instance().findServant(s.incoming.header.objectKey);
    if (target == nullptr) {
        OBJECT_NOT_EXIST missing(MINOR_UNKNOWN_OBJECT, COMPLETED_NO);
        s.sendReply(&missing);
        return true;
    }
    Releaser releaser{target};
    if (answerObjectOperation(request, target)) {
        s.sendReply(s.failure.get());
        return true;
    }
    bool handled = false;
    try {
        handled = target->_pptr()->dispatch(request, 1, target);
    } catch (...) {
        // The operation may have run in part, hence COMPLETED_MAYBE. The client is answered first,
        // then the exception goes on to the caller of processNextEvent.
        UNKNOWN unknown(0, COMPLETED_MAYBE);
        s.sendReply(&unknown);
        throw;
    }
    if (!handled && !s.failure) s.fail(new BAD_OPERATION(MINOR_UNKNOWN_OPERATION, COMPLETED_NO));
    // A caller that waits for a reply gets one even when the skeleton sent none.
    s.sendReply(s.failure.get());
    return true;
}

void BOA::setDiagnostics(ULong prmLevel) { Runtime::instance().diagnostics = prmLevel; }
ULong BOA::getDiagnostics() const { return Runtime::instance().diagnostics; }
Boolean BOA::collocated() const { return Runtime::instance().collocated ? 1 : 0; }
Boolean BOA::collocated(Boolean prmOn) {
    Runtime::instance().collocated = prmOn != 0;
    return prmOn;
}
Boolean BOA::pingDuringBind(Boolean prmOn) {
    Runtime::instance().pingDuringBind = prmOn != 0;
    return prmOn;
}
Boolean BOA::noReconnectOnFailure(Boolean prmOn) {
    Runtime::instance().noReconnectOnFailure = prmOn != 0;
    return prmOn;
}
void BOA::maxMessageSize(ULong prmBytes) { Runtime::instance().maxMessageSize = prmBytes; }
ULong BOA::maxMessageSize() const { return Runtime::instance().maxMessageSize; }
void BOA::callTimeout(ULong prmMilliseconds) { Runtime::instance().callTimeoutMs = prmMilliseconds; }
ULong BOA::callTimeout() const { return Runtime::instance().callTimeoutMs; }

// Without a timeout this returns false and leaves prmAtOut unchanged.
bool BOA::callDeadline(std::chrono::steady_clock::time_point& prmAtOut) const {
    const rk::orb::Deadline deadline = rk::orb::Deadline::ofCall();
    if (deadline.set()) prmAtOut = deadline.at();
    return deadline.set();
}
void BOA::connectTimeout(ULong prmMilliseconds) { Runtime::instance().connectTimeoutMs = prmMilliseconds; }
ULong BOA::connectTimeout() const { return Runtime::instance().connectTimeoutMs; }

}  // namespace CORBA
