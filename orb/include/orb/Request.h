#pragma once
// CORBA::Request: one call, on the client side (built by a stub, sent with invoke, reply read
// with operator>>) or on the serving side (built by the run time for an incoming call, arguments
// read with operator>>, results written with operator<<, finished with reply).
#include <memory>

#include "orb/Object.h"

namespace rk::orb {
class CdrInput;
}

namespace CORBA {

class Request {
public:
    // Client request. prmTarget: the proxy's CORBA::Object part; prmProtocol: always 1;
    // prmOneway: 1 for a oneway operation.
    Request(Object* prmTarget, const char* prmOperation, Environment& prmEnvironment, unsigned char prmProtocol = 1,
            unsigned char prmOneway = 0);
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    virtual ~Request();

    // ---- client side
    // Sends the request; with INV_NO_RESPONSE (or a oneway request) no reply is awaited.
    // A failure goes into prmEnvironment; nothing is thrown.
    void invoke(Flags prmFlags, Environment& prmEnvironment);
    // Readies the request for one more invoke after COMM_FAILURE minor 10601. The first reset clears
    // the failure and the written arguments (so that they are written again); when nothing is written
    // after a reset, the arguments of the previous attempt are sent again. Later resets keep the
    // failure visible.
    void reset(Object* prmTarget, const char* prmOperation, Environment& prmEnvironment);
    Object* target(Environment& prmEnvironment = IT_chooseDefaultEnv()) const;
    const char* operation(Environment& prmEnvironment = IT_chooseDefaultEnv()) const;
    // 1: the reply holds the result before the out-values; sequences carry no maximum.
    int targetProtocol() const { return 1; }

    // ---- both sides
    // True while the environment or the request holds a failure. Without an environment: the
    // calling thread's default one.
    bool isException(Environment& prmEnvironment) const;
    bool isException() const;
    // 0 no exception, 1 user exception, 2 system exception.
    int exceptionKind() const;
    // Moves a failure that the request recorded (a decoding failure) into the environment.
    void checkEnv(Environment& prmEnvironment = IT_chooseDefaultEnv());

    // ---- coders: write into the request (client) or the reply (serving side); read from the
    // reply (client) or the request (serving side). After a failure reads give 0 / null.
    Request& operator<<(const Long& prmValue);
    Request& operator<<(const ULong& prmValue);
    Request& operator<<(const Short& prmValue);
    Request& operator<<(const UShort& prmValue);
    Request& operator<<(const Boolean& prmValue);  // boolean, one byte
    Request& operator<<(const Double& prmValue);
    // An object reference (null writes the nil reference). A servant of this process is written
    // with the address of the listener on the local address that reaches the target's server.
    Request& operator<<(Object* const& prmObject);

    Request& operator>>(Long& prmValue);
    Request& operator>>(ULong& prmValue);
    Request& operator>>(Short& prmValue);
    Request& operator>>(UShort& prmValue);
    Request& operator>>(Boolean& prmValue);
    Request& operator>>(Double& prmValue);

    // A string; null goes on the wire as "".
    void encodeStringOp(const char* prmText);
    // Reads a string into a new run-time string (free with string_free); null after a failure.
    void decodeStringOp(char*& prmText);
    // The reader of the message, for a coder that reads many values in a row without a call
    // for each: null while the request or the environment holds a failure. When a read on it
    // fails, the coder puts the reader back where the read began and calls decodingInputMore:
    // true when more of a body still coming was received (read again), false when the request
    // now holds a failure (MARSHAL, as with the request's own coders).
    rk::orb::CdrInput* decodingInput();
    bool decodingInputMore();
    // Reads a string into prmText, freeing what it held; prmBound 0: no bound.
    void decodeInOutStrOp(char*& prmText, ULong prmBound);

    void encodeLongArray(const Long* prmValues, ULong prmCount);
    void encodeBooleanArray(const Boolean* prmValues, ULong prmCount);
    void decodeLongArray(Long* prmValues, ULong prmCount);
    void decodeBooleanArray(Boolean* prmValues, const ULong& prmCount);

    // Reads an object reference and answers the proxy of the interface with marker prmMarker as
    // that interface's pointer (static_cast the void* to I*), owned by the caller; null for nil
    // or after a failure. The same remote reference always gives the same proxy (duplicated).
    void* decodeObjRef(const char* prmMarker);

    // True when prmCount elements of at least prmElementSize bytes each can still be read;
    // otherwise the request fails with MARSHAL. Call it before allocating for a decoded count.
    bool checkLength(ULong prmCount, ULong prmElementSize);
    // Bytes of the message not yet read.
    size_t remaining() const;

    // ---- failures a coder or dispatcher records on the request
    // A dispatcher of an interface that this process does not serve refuses the request.
    void makeRuntimeException1(const char* prmInterfaceText);
    // The operation is not one of the interface's.
    void makeRuntimeException2();
    // A marshalling failure (sequence length above its maximum).
    void makeRuntimeException4();

    // ---- serving side
    const char* getOperation() const;
    // Argument description check of a skeleton; GIOP carries none, so every call passes.
    bool tcAssert(const char* prmDescription) {
        (void)prmDescription;
        return !isException();
    }
    bool responseExpected() const;
    // The reply step: sends the reply (the written results, or the exception held by
    // prmEnvironment) unless prmFlags holds INV_NO_RESPONSE or the caller expects none.
    virtual void reply(Flags prmFlags, Environment& prmEnvironment);

    struct State;
    explicit Request(std::unique_ptr<State> prmState);
    State& state() { return *itsState; }

private:
    std::unique_ptr<State> itsState;
};

// Element of a string sequence: assignment from char* adopts, from const char* copies.
class String_SeqElem {
public:
    String_SeqElem(char** prmSlot, unsigned char prmRelease) : itsSlot(prmSlot), itsRelease(prmRelease) {}
    String_SeqElem& operator=(char* prmAdopted);
    String_SeqElem& operator=(const char* prmText);
    String_SeqElem& operator=(const String_SeqElem& prmOther);
    operator const char*() const { return *itsSlot; }
    operator char*&() { return *itsSlot; }
    const char* in() const { return *itsSlot; }

private:
    char** itsSlot;
    unsigned char itsRelease;
};

}  // namespace CORBA

// The run time's unbounded sequence of strings.
class _IDL_SEQUENCE_string {
public:
    _IDL_SEQUENCE_string() = default;
    _IDL_SEQUENCE_string(CORBA::ULong prmMaximum, CORBA::ULong prmLength, char** prmBuffer,
                         unsigned char prmRelease = 0);
    explicit _IDL_SEQUENCE_string(CORBA::ULong prmMaximum);
    _IDL_SEQUENCE_string(const _IDL_SEQUENCE_string& prmOther);
    _IDL_SEQUENCE_string& operator=(const _IDL_SEQUENCE_string& prmOther);
    ~_IDL_SEQUENCE_string();

    CORBA::ULong maximum() const { return itsMaximum; }
    CORBA::ULong length() const { return itsLength; }
    void length(CORBA::ULong prmLength);
    unsigned char release() const { return itsRelease; }
    char** buffer() const { return itsBuffer; }

    CORBA::String_SeqElem operator[](CORBA::ULong prmIndex) { return {itsBuffer + prmIndex, itsRelease}; }
    const char* operator[](CORBA::ULong prmIndex) const { return itsBuffer[prmIndex]; }

    // n null slots; freebuf frees the strings of every slot and the array.
    static char** allocbuf(CORBA::ULong prmCount);
    static void freebuf(char** prmBuffer);
    void replace(CORBA::ULong prmMaximum, CORBA::ULong prmLength, char** prmBuffer, unsigned char prmRelease = 1);

    void encodeOp(CORBA::Request& prmRequest) const;
    void decodeOp(CORBA::Request& prmRequest);
    void decodeInOutOp(CORBA::Request& prmRequest);

private:
    CORBA::ULong itsMaximum = 0;
    CORBA::ULong itsLength = 0;
    char** itsBuffer = nullptr;
    unsigned char itsRelease = 1;
};

namespace CORBA {
using ::_IDL_SEQUENCE_string;
}
