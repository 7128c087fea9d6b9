#pragma once
#include "Internal.h"

namespace CORBA {

struct Request::State {
    bool serving = false;
    // client side
    Object* target = nullptr;
    std::string operation;
    Environment* environment = nullptr;
    bool oneway = false;
    int resets = 0;
    rk::orb::CdrOutput savedArguments;
    std::shared_ptr<rk::orb::ClientConnection> connection;
    // both sides
    rk::orb::CdrOutput out;
    rk::orb::Message message;
    rk::orb::CdrInput in;
    bool haveInput = false;
    std::unique_ptr<Exception> failure;
    int kind = 0;
    // serving side
    rk::orb::IncomingRequest incoming;
    bool replied = false;
    // The default environment of the thread that last asked (decoders ask once per value; finding
    // a thread's own environment each time costs more than the question).
    Environment* threadEnvironment = nullptr;
    const void* environmentThread = nullptr;  // the thread's control block: unique among live threads
    uint64_t environmentsEnded = 0;

    State() { out.buffer() = rk::orb::takeOutputBuffer(); }
    ~State() {
        rk::orb::giveBuffer(std::move(out.buffer()));
        rk::orb::giveBuffer(std::move(message.body));
        rk::orb::giveBuffer(std::move(savedArguments.buffer()));
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Records the first failure of the request.
    void fail(Exception* prmException) {
        std::unique_ptr<Exception> held(prmException);
        if (!failure) failure = std::move(held);
    }
    void failMarshal(ULong prmMinor = MINOR_TRUNCATED) {
        // Serving, only the arguments are read, before the operation runs: it did not run.
        if (!failure) failure = std::make_unique<MARSHAL>(prmMinor, serving ? COMPLETED_NO : COMPLETED_MAYBE);
    }
    // Input for reading, or null (with a MARSHAL failure) when there is none or it failed.
    rk::orb::CdrInput* input() {
        if (failure) return nullptr;
        if (!haveInput) {
            failMarshal();
            return nullptr;
        }
        return &in;
    }
    // Sends the reply of a serving request (once): the held failure as exception, else the results.
    void sendReply(Exception* prmException);
};

}  // namespace CORBA
