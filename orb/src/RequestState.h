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
    // A reply whose body is still coming: message.body holds its bytes from body position
    // bodyAt on (read by `in`), rest the bytes that have not been received yet.
    rk::orb::ReplyRest rest;
    size_t bodyAt = 0;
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
    // Runs prmRead on the input. When it fails while the body is still coming, it runs again from
    // where it began with more of the body received, until it succeeds or the body is complete.
    template <class Read>
    bool read(Read&& prmRead) {
        if (input() == nullptr) return false;
        for (;;) {
            const rk::orb::CdrInput start = in;
            if (prmRead(in)) return true;
            in = start;
            if (rest.left() == 0 || !receiveMore()) return false;
        }
    }
    // prmSize bytes at prmAlignment into prmInto; of a body still coming, the bytes not received
    // yet go there straight from the connection. The bytes are copied as they are (no byte swap).
    bool readBlock(uint8_t* prmInto, size_t prmSize, size_t prmAlignment);
    // Receives the next part of the body; the input goes on from where it was.
    bool receiveMore();
    // Receives the whole rest of the body (before anything that may call out meanwhile).
    bool receiveAll();
    // How many bytes not received yet a decoded count may cover: a header that lies about the
    // body's size makes no one allocate far ahead of the bytes that came.
    size_t comingAllowance() const;
    // A failure of the connection while the body was still coming.
    void failReceiving();

    // Sends the reply of a serving request (once): the held failure as exception, else the results.
    void sendReply(Exception* prmException);
};

}  // namespace CORBA
