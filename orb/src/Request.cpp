/*
 * Encodes and decodes the values of a request, carries out the client's call, and builds the
 * server's reply. On the client side arguments gather in out, invoke sends them and sets in on the
 * reply, and the decoders read from there; on the serving side the directions are swapped. A long
 * reply may still be arriving while it is decoded, so readers go through State::read or readBlock,
 * which fetch more through receiveMore. The first failure is held in the state and stops further
 * decoding, until checkEnv moves it to the caller's environment or sendReply sends it. The string
 * sequence at the end uses the same stream operations and owns its strings when its release flag
 * is set.
 */
#include "RequestState.h"

namespace CORBA {

using rk::orb::CdrInput;
using rk::orb::Runtime;

namespace {
// The count includes the first call: the eighth forward reply in a row ends invoke with TRANSIENT,
// so at most seven are followed.
constexpr int kMaxForwards = 8;
// Of a body still coming: the least received at once into the body buffer, and how far a decoded
// count may reach past the bytes received.
constexpr size_t kReceiveStep = 64 * 1024;
constexpr size_t kComingAhead = 4 * 1024 * 1024;

}  // namespace

// Drops the bytes already read, moves the unread ones to the front and appends the next part. With
// 65536 bytes held and 65530 read, 6 bytes move to the front and bodyAt grows by 65530. Pointers
// into the old body are no longer valid afterwards.
bool Request::State::receiveMore() {
    rk::orb::ByteBuffer& body = message.body;
    const size_t from = in.position();
    const size_t kept = body.size() - from;
    // Asking for at least as much as is kept doubles the buffer for a large item, so the retries
    // in read() stay few: with 200 KiB unread, up to another 200 KiB is fetched.
    const size_t more = std::min(rest.left(), std::max(kept, kReceiveStep));
    if (from != 0 && kept != 0) std::memmove(body.data(), body.data() + from, kept);
    bodyAt += from;
    body.resize(kept + more);
    // The byte order is taken before the input is replaced. The new input covers just the kept
    // bytes, so it stays valid if the read below fails; its offset includes bodyAt because CDR
    // alignment counts from the start of the message, not of the buffer.
    const bool littleEndian = in.littleEndian();
    in = CdrInput(body.data(), kept, littleEndian, rk::orb::kGiopHeaderSize + bodyAt);
    if (!rest.read(body.data() + kept, more)) {
        body.resize(kept);
        failReceiving();
        return false;
    }
    in = CdrInput(body.data(), body.size(), littleEndian, rk::orb::kGiopHeaderSize + bodyAt);
    return true;
}

bool Request::State::receiveAll() {
    while (rest.left() != 0) {
        if (!receiveMore()) return false;
    }
    return true;
}

// Fills prmInto from the buffered bytes first and from the connection for the remainder, so that a
// large block never has to fit into the body buffer. If the block would run past the end of the
// body, nothing is copied and the input is marked as failed.
bool Request::State::readBlock(uint8_t* prmInto, size_t prmSize, size_t prmAlignment) {
    if (input() == nullptr) return false;
    for (;;) {
        const CdrInput start = in;
        if (in.align(prmAlignment)) {
            const size_t have = in.remaining();
            if (have >= prmSize) return in.readOctets(prmInto, prmSize);
            if (prmSize - have > rest.left()) break;  // runs past the body's end
            if (have != 0) std::memcpy(prmInto, in.current(), have);
            in.skip(have);
            if (!rest.read(prmInto + have, prmSize - have)) {
                failReceiving();
                return false;
            }
            // Moves bodyAt to just behind the block. With 1000 bytes buffered, 200 of them read,
            // and a block of 4000, 800 are copied and 3200 received: bodyAt grows by 1000 + 3200 =
            // 4200, which is 200 + 4000.
            bodyAt += in.position() + (prmSize - have);
            message.body.clear();
            in = CdrInput(message.body.data(), 0, in.littleEndian(), rk::orb::kGiopHeaderSize + bodyAt);
            return true;
        }
        in = start;
        if (rest.left() == 0 || !receiveMore()) break;  // the padding is still coming
    }
    in.fail();
    return false;
}

// The allowance grows with what has arrived: at first up to 4 MiB, and after 10 MiB received up to
// 10 MiB more, but never beyond what the body still has to come.
size_t Request::State::comingAllowance() const {
    if (rest.left() == 0) return 0;
    return std::min(rest.left(), std::max(kComingAhead, bodyAt + message.body.size()));
}

void Request::State::failReceiving() {
    // The operation may well have run, since its reply had begun to arrive. An earlier failure is
    // kept, as fail() records just the first.
    fail(new COMM_FAILURE(rest.failureMinor() != 0 ? rest.failureMinor() : MINOR_CONNECTION_LOST, COMPLETED_MAYBE));
    if (connection && connection->closed()) Runtime::instance().dropConnection(connection);
}

Request::Request(Object* prmTarget, const char* prmOperation, Environment& prmEnvironment, unsigned char,
                 unsigned char prmOneway)
    : itsState(std::make_unique<State>()) {
    itsState->target = prmTarget;
    itsState->operation = prmOperation ? prmOperation : "";
    itsState->environment = &prmEnvironment;
    itsState->oneway = prmOneway != 0;
}

// Takes over a state prepared by processNextEvent for the serving side.
Request::Request(std::unique_ptr<State> prmState) : itsState(std::move(prmState)) {}

Request::~Request() = default;

Object* Request::target(Environment&) const { return itsState->target; }
const char* Request::operation(Environment&) const {
    return itsState->serving ? itsState->incoming.header.operation.c_str() : itsState->operation.c_str();
}

bool Request::isException(Environment& prmEnvironment) const {
    return itsState->failure != nullptr || prmEnvironment.exception() != nullptr;
}

// Checks the held failure first, then the default environment of the calling thread. The cached
// pointer is used only while both the thread and the count of ended environments are unchanged;
// the thread's address alone is not enough, because a new thread can get the address of one that
// has ended.
bool Request::isException() const {
    State& s = *itsState;
    if (s.failure) return true;
    const void* self = __builtin_thread_pointer();
    const uint64_t ended = rk::orb::defaultEnvironmentsEnded();
    if (s.threadEnvironment == nullptr || s.environmentThread != self || s.environmentsEnded != ended) {
        s.threadEnvironment = &IT_chooseDefaultEnv();
        s.environmentThread = self;
        s.environmentsEnded = ended;
    }
    return s.threadEnvironment->exception() != nullptr;
}

// Once checkEnv has moved the failure away, the remembered kind still answers this.
int Request::exceptionKind() const { return itsState->failure ? itsState->failure->_kind() : itsState->kind; }

void Request::checkEnv(Environment& prmEnvironment) {
    // The reply is decoded: what is left of its body goes, and the connection is free again.
    itsState->rest.discard();
    if (!itsState->failure) return;
    // The kind is saved before release() empties the holder; from then on the environment has the
    // exception.
    itsState->kind = itsState->failure->_kind();
    prmEnvironment = itsState->failure.release();
}

// Prepares the request for another attempt at a possibly different target.
void Request::reset(Object* prmTarget, const char* prmOperation, Environment& prmEnvironment) {
    State& s = *itsState;
    // Just the first reset clears the outcome and sets the encoded arguments aside. Swapping again
    // on a second reset would replace the saved arguments with an empty stream.
    if (s.resets++ == 0) {
        prmEnvironment.exception_free();
        s.failure.reset();
        s.kind = 0;
        s.rest.discard();
        std::swap(s.savedArguments, s.out);
        s.out.clear();
        s.haveInput = false;
    }
    s.target = prmTarget;
    s.operation = prmOperation ? prmOperation : "";
}

// Sends the arguments and waits for the reply unless none is expected. Errors go to
// prmEnvironment, with the kind kept for exceptionKind. On success the input stands at the first
// result, and the body may still be arriving.
void Request::invoke(Flags prmFlags, Environment& prmEnvironment) {
    State& s = *itsState;
    // A failure while the arguments were encoded ends the call before anything is sent.
    if (s.failure) {
        checkEnv(prmEnvironment);
        return;
    }
    if (prmEnvironment) return;
    s.kind = 0;
    s.haveInput = false;
    // The remainder of an earlier reply has to go before the request is used again.
    s.rest.discard();
    auto fail = [&](Exception* prmException) {
        s.kind = prmException->_kind();
        prmEnvironment = prmException;
    };
    if (s.serving) return fail(new BAD_INV_ORDER(0, COMPLETED_NO));
    if (s.target == nullptr || s.target->_isNull()) return fail(new INV_OBJREF(MINOR_NO_PROFILE, COMPLETED_NO));
    PPTR* pptr = s.target->_pptr();
    if (pptr->isServant()) return fail(new NO_IMPLEMENT(MINOR_NOT_SERVED, COMPLETED_NO));
    const ObjectReferenceImpl* reference = pptr->reference();
    if (!reference->hasAddress) return fail(new INV_OBJREF(MINOR_NO_PROFILE, COMPLETED_NO));

    // After a reset without new arguments the arguments of the first attempt go again.
    const rk::orb::CdrOutput& arguments = (s.resets > 0 && s.out.streamSize() == 0) ? s.savedArguments : s.out;
    const bool responseExpected = !(prmFlags.noResponse() || s.oneway);
    // Copies, because a forward changes the address and key for this call alone; the proxy's
    // reference stays as it was.
    std::string host = reference->host;
    uint16_t port = reference->port;
    std::string key = reference->objectKey;
    Runtime& runtime = Runtime::instance();

    for (int forwards = 0;; ++forwards) {
        ULong minor = 0;
        std::shared_ptr<rk::orb::ClientConnection> connection = runtime.connection(host, port, minor);
        if (!connection) return fail(new COMM_FAILURE(minor, COMPLETED_NO));
        rk::orb::ClientConnection::Outcome outcome = connection->call(key, s.operation, arguments, responseExpected,
                                                                      true);
        if (outcome.failureMinor != 0) {
            // A closed connection is dropped from the Runtime, while one that failed but is still
            // open stays.
            if (connection->closed()) runtime.dropConnection(connection);
            if (outcome.tooLargeToSend) return fail(new MARSHAL(outcome.failureMinor, COMPLETED_NO));
            return fail(new COMM_FAILURE(outcome.failureMinor, outcome.completed));
        }
        rk::orb::recordSent(connection);
        // No input is set for a oneway call, so decoding a result after it fails with MARSHAL.
        if (!responseExpected) return;

        // The reply moves into the state before the input is taken, as the input points into its
        // bytes.
        s.message = std::move(outcome.reply);
        s.in = s.message.input();
        s.bodyAt = 0;
        // Part of the body is still on its way: rest takes over the connection and the call's
        // deadline, and the decoders fetch the remainder when they need it.
        if (outcome.bodyLeft != 0) {
            s.rest = rk::orb::ReplyRest(connection, outcome.bodyLeft, outcome.deadline);
            s.connection = connection;
        }
        rk::orb::ReplyHeader header;
        rk::orb::readReplyHeader(s.in, header);
        switch (header.status) {
            case rk::orb::NO_EXCEPTION: s.haveInput = true; return;
            case rk::orb::USER_EXCEPTION: {
                std::string repoId;
                if (!s.in.readString(repoId)) return fail(new MARSHAL(MINOR_TRUNCATED, COMPLETED_YES));
                // The repository id is consumed, and the input stays open at the members of the
                // exception.
                s.haveInput = true;
                return fail(new UnknownUserException(repoId));
            }
            case rk::orb::SYSTEM_EXCEPTION: {
                std::string repoId;
                ULong exceptionMinor = 0, completed = 0;
                if (!s.in.readString(repoId) || !s.in.readULong(exceptionMinor) || !s.in.readULong(completed))
                    return fail(new MARSHAL(MINOR_TRUNCATED, COMPLETED_MAYBE));
                return fail(SystemException::_create(repoId, exceptionMinor, static_cast<CompletionStatus>(completed)));
            }
            // The operation has not run at this address, so the same encoded arguments are sent
            // again to the new one. A reference without an address ends the call.
            case rk::orb::LOCATION_FORWARD: {
                ObjectReferenceImpl forward;
                if (!rk::orb::readIor(s.in, forward)) return fail(new MARSHAL(MINOR_BAD_REFERENCE, COMPLETED_NO));
                if (!forward.hasAddress) return fail(new INV_OBJREF(MINOR_NO_PROFILE, COMPLETED_NO));
                if (forwards + 1 >= kMaxForwards) return fail(new TRANSIENT(MINOR_TOO_MANY_FORWARDS, COMPLETED_NO));
                host = forward.host;
                port = forward.port;
                key = forward.objectKey;
                continue;
            }
            default: return fail(new MARSHAL(MINOR_BAD_MESSAGE, COMPLETED_MAYBE));
        }
    }
}

// ---------------------------------------------------------------- writing

Request& Request::operator<<(const Long& prmValue) {
    itsState->out.writeLong(prmValue);
    return *this;
}
Request& Request::operator<<(const ULong& prmValue) {
    itsState->out.writeULong(prmValue);
    return *this;
}
Request& Request::operator<<(const Short& prmValue) {
    itsState->out.writeShort(prmValue);
    return *this;
}
Request& Request::operator<<(const UShort& prmValue) {
    itsState->out.writeUShort(prmValue);
    return *this;
}
Request& Request::operator<<(const Boolean& prmValue) {
    itsState->out.writeOctet(prmValue);
    return *this;
}
Request& Request::operator<<(const Double& prmValue) {
    itsState->out.writeDouble(prmValue);
    return *this;
}

// Writes an object reference: nil for a null object, the known reference for a proxy, and a newly
// built one for a servant of this process.
Request& Request::operator<<(Object* const& prmObject) {
    State& s = *itsState;
    static const ObjectReferenceImpl nil;
    PPTR* pptr = prmObject ? prmObject->_pptr() : nullptr;
    if (pptr == nullptr) {
        rk::orb::writeIor(s.out, nil);
        return *this;
    }
    if (!pptr->isServant()) {
        const ObjectReferenceImpl* reference = pptr->reference();
        rk::orb::writeIor(s.out, reference ? *reference : nil);
        return *this;
    }
    // A servant of this process: its address is the listener on the local address that reaches
    // the peer of this request.
    std::string localAddress;
    if (s.serving) {
        localAddress = s.incoming.connection->localAddress();
    } else if (s.target != nullptr && s.target->_pptr() != nullptr && !s.target->_pptr()->isServant() &&
               s.target->_pptr()->reference() != nullptr && s.target->_pptr()->reference()->hasAddress) {
        const ObjectReferenceImpl* target = s.target->_pptr()->reference();
        ULong minor = 0;
        // The connection is needed before the call is made, because its local address is one the
        // target's host can reach.
        s.connection = Runtime::instance().connection(target->host, target->port, minor);
        if (!s.connection) {
            s.fail(new COMM_FAILURE(minor, COMPLETED_NO));
            // A nil reference keeps the stream complete; the recorded failure stops invoke from
            // sending it, or makes the reply an exception.
            rk::orb::writeIor(s.out, nil);
            return *this;
        }
        localAddress = s.connection->localAddress();
    } else {
        // With no peer to go by, the loopback address is used.
        localAddress = "127.0.0.1";
    }
    std::shared_ptr<rk::orb::Listener> listener = Runtime::instance().listener(localAddress);
    if (!listener) {
        s.fail(new NO_RESOURCES(0, COMPLETED_NO));
        rk::orb::writeIor(s.out, nil);
        return *this;
    }
    rk::orb::writeIor(s.out, ObjectReferenceImpl::makeIiop(Runtime::instance().repoIdOf(pptr->interfaceMarker()),
                                                           listener->address(), listener->port(), pptr->objectKey()));
    return *this;
}

void Request::encodeStringOp(const char* prmText) { itsState->out.writeString(prmText); }

// A caller's array stays alive and unchanged until invoke() returns: a large one goes out from
// where it is. A reply is sent after the servant's results may be gone: copied.
void Request::encodeLongArray(const Long* prmValues, ULong prmCount) {
    if (itsState->serving)
        itsState->out.writeLongArray(prmValues, prmCount);
    else
        itsState->out.referLongArray(prmValues, prmCount);
}

void Request::encodeBooleanArray(const Boolean* prmValues, ULong prmCount) {
    itsState->out.writeBooleanArray(prmValues, prmCount);
}

// ---------------------------------------------------------------- reading

#define RK_ORB_READ(TYPE, CALL)                                                                        \
    Request& Request::operator>>(TYPE& prmValue) {                                                     \
        prmValue = TYPE();                                                                             \
        if (!itsState->read([&](CdrInput& in) { return in.CALL(prmValue); })) itsState->failMarshal(); \
        return *this;                                                                                  \
    }
// Each reader sets its value to zero first, so a failed read leaves 0. State::read runs the read
// again from the same start when more of the body has to arrive.
RK_ORB_READ(Long, readLong)
RK_ORB_READ(ULong, readULong)
RK_ORB_READ(Short, readShort)
RK_ORB_READ(UShort, readUShort)
RK_ORB_READ(Boolean, readOctet)
RK_ORB_READ(Double, readDouble)
#undef RK_ORB_READ

void Request::decodeStringOp(char*& prmText) {
    // Null first, so that after a failure the caller holds a null pointer and no stale one.
    prmText = nullptr;
    const char* text = nullptr;
    size_t length = 0;
    if (!itsState->read([&](CdrInput& in) { return in.readString(text, length); })) {
        itsState->failMarshal();
        return;
    }
    prmText = string_alloc(static_cast<ULong>(length));
    // The text still lies in the body buffer, which the next receive may move, so it is copied at
    // once, together with its terminating zero.
    std::memcpy(prmText, text, length + 1);
}

// Returns the state's own input, not a copy: what the caller reads through it moves the request
// forward.
CdrInput* Request::decodingInput() { return isException() ? nullptr : itsState->input(); }

// Fetches more for a caller that reads through decodingInput. That pointer stays good, since
// receiveMore assigns to the same input object, but pointers to bytes obtained from it do not.
bool Request::decodingInputMore() {
    State& s = *itsState;
    if (s.input() != nullptr && s.rest.left() != 0 && s.receiveMore()) return true;
    s.failMarshal();
    return false;
}

// Replaces the caller's string and frees the old one, even when decoding fails; prmText is then
// null. A bound of 0 means unbounded; with a bound of 10, a string of 10 characters passes and one
// of 11 is refused.
void Request::decodeInOutStrOp(char*& prmText, ULong prmBound) {
    char* decoded = nullptr;
    decodeStringOp(decoded);
    if (decoded != nullptr && prmBound != 0 && std::strlen(decoded) > prmBound) {
        string_free(decoded);
        decoded = nullptr;
        itsState->failMarshal(MINOR_SEQUENCE_BOUND);
    }
    string_free(prmText);
    prmText = decoded;
}

// Of a reply still coming, a large array goes from the connection straight into the caller's
// memory.
void Request::decodeLongArray(Long* prmValues, ULong prmCount) {
    State& s = *itsState;
    bool ok;
    if (s.rest.left() != 0 && prmValues != nullptr && prmCount != 0) {
        ok = s.readBlock(reinterpret_cast<uint8_t*>(prmValues), size_t{prmCount} * 4, 4);
        // readBlock delivers the sender's bytes as they came, so a sender of the other byte order
        // needs a swap: 0x01000000 becomes 1.
        if (ok && s.in.littleEndian() != rk::orb::kHostLittleEndian) {
            for (ULong i = 0; i < prmCount; ++i)
                prmValues[i] = static_cast<Long>(__builtin_bswap32(static_cast<uint32_t>(prmValues[i])));
        }
    } else {
        ok = s.read([&](CdrInput& in) { return in.readLongArray(prmValues, prmCount); });
    }
    if (!ok) {
        s.failMarshal();
        // A block may have been filled in part before the failure; the caller sees zeros
        // throughout.
        if (prmValues != nullptr) std::fill(prmValues, prmValues + prmCount, 0);
    }
}

void Request::decodeBooleanArray(Boolean* prmValues, const ULong& prmCount) {
    State& s = *itsState;
    bool ok;
    if (s.rest.left() != 0 && prmValues != nullptr && prmCount != 0) {
        ok = s.readBlock(prmValues, prmCount, 1);
        // Any nonzero octet counts as true: 0xFF becomes 1.
        if (ok) std::transform(prmValues, prmValues + prmCount, prmValues, [](Boolean b) { return b != 0; });
    } else {
        ok = s.read([&](CdrInput& in) { return in.readBooleanArray(prmValues, prmCount); });
    }
    if (!ok) {
        s.failMarshal();
        if (prmValues != nullptr) std::fill(prmValues, prmValues + prmCount, 0);
    }
}

void* Request::decodeObjRef(const char* prmMarker) {
    // Making the proxy may call out on this connection: the reply's body is received first.
    if (!itsState->receiveAll()) return nullptr;
    CdrInput* in = itsState->input();
    if (in == nullptr) return nullptr;
    ObjectReferenceImpl reference;
    if (!rk::orb::readIor(*in, reference)) {
        itsState->failMarshal(MINOR_BAD_REFERENCE);
        return nullptr;
    }
    // Problems in making the proxy are caught in an environment of their own and then become the
    // request's failure, unless one is already held.
    Environment local;
    void* proxy = Runtime::instance().proxyFor(reference, prmMarker, local);
    if (local) itsState->fail(local._retn());
    return proxy;
}

// Tells whether prmCount elements of at least prmElementSize bytes can still be in the body;
// callers ask before they allocate. A count of 1000000 at 4 bytes is refused when 100 bytes are
// left.
bool Request::checkLength(ULong prmCount, ULong prmElementSize) {
    State& s = *itsState;
    CdrInput* in = s.input();
    if (in == nullptr) return false;
    // In 32 bits, 0x40000000 elements of 4 bytes would come out as 0 and pass.
    const uint64_t size = uint64_t{prmCount} * prmElementSize;
    for (;;) {
        // For 20 MiB at the start of a body that long, this holds once about 10 MiB have come: 10
        // unread and 10 allowed ahead. Until then the loop receives more.
        if (size <= in->remaining() + s.comingAllowance()) return true;
        if (s.rest.left() == 0 || size > in->remaining() + s.rest.left()) break;
        // More than may be allocated ahead of the bytes: the count waits for more of them.
        if (!s.receiveMore()) return false;
    }
    in->fail();
    s.failMarshal();
    return false;
}

// Counts the allowance and not the whole rest, so for a long reply this can be less than what will
// still come.
size_t Request::remaining() const {
    return itsState->haveInput ? itsState->in.remaining() + itsState->comingAllowance() : 0;
}

// These three record a failure and do not throw; the decoders return early from then on.
void Request::makeRuntimeException1(const char*) { itsState->fail(new NO_IMPLEMENT(MINOR_NOT_SERVED, COMPLETED_NO)); }
void Request::makeRuntimeException2() { itsState->fail(new BAD_OPERATION(MINOR_UNKNOWN_OPERATION, COMPLETED_NO)); }
void Request::makeRuntimeException4() { itsState->failMarshal(MINOR_SEQUENCE_BOUND); }

// ---------------------------------------------------------------- serving side

const char* Request::getOperation() const { return itsState->incoming.header.operation.c_str(); }

bool Request::responseExpected() const { return itsState->serving && itsState->incoming.header.responseExpected; }

// Sends the results, or an exception: one in prmEnvironment goes before a failure held by the
// request. When it returns early for noResponse, replied stays false, so the closing sendReply in
// processNextEvent still answers a caller that waits.
void Request::reply(Flags prmFlags, Environment& prmEnvironment) {
    State& s = *itsState;
    if (!s.serving || s.replied) return;
    if (prmFlags.noResponse() || !s.incoming.header.responseExpected) return;
    Exception* exception = prmEnvironment.exception() ? prmEnvironment.exception() : s.failure.get();
    if (const UserException* user = UserException::_narrow(exception)) {
        // Results written so far are thrown away. The id goes before the members, in the order in
        // which invoke and then the client's decoder read them.
        s.out.clear();
        s.out.writeString(user->_repoId());
        user->encodeOp(*this);
    }
    s.sendReply(exception);
}

void Request::State::sendReply(Exception* prmException) {
    if (!serving || replied) return;
    // Set even when the caller expects no reply, so that later calls have nothing more to do.
    replied = true;
    if (!incoming.header.responseExpected) return;
    uint32_t status = rk::orb::NO_EXCEPTION;
    if (const SystemException* system = SystemException::_narrow(prmException)) {
        status = rk::orb::SYSTEM_EXCEPTION;
        // Replaces partly written results with id, minor and completion status, the order that
        // invoke reads.
        out.clear();
        out.writeString(system->_repoId());
        out.writeULong(system->minor());
        out.writeULong(system->completed());
    } else if (prmException != nullptr) {
        status = rk::orb::USER_EXCEPTION;  // body written by reply()
    }
    rk::orb::CdrOutput head;
    rk::orb::beginMessage(head, rk::orb::MsgType::Reply);
    rk::orb::writeReplyHeader(head, incoming.header.requestId, status);
    // The GIOP header holds the message size at offset 8, not counting the header's own 12 bytes:
    // a head of 24 bytes and a body of 8 give 20.
    head.patchULong(8, static_cast<uint32_t>(head.size() + out.size() - rk::orb::kGiopHeaderSize));
    incoming.connection->send(head.buffer(), out.buffer());
}

// ---------------------------------------------------------------- string sequences

String_SeqElem& String_SeqElem::operator=(char* prmAdopted) {
    // An element without a slot ignores the assignment, and prmAdopted is then not taken over.
    if (itsSlot == nullptr) return *this;
    // Assigning the pointer already in the slot must not free it, as it is stored again below.
    if (itsRelease && *itsSlot != prmAdopted) string_free(*itsSlot);
    *itsSlot = prmAdopted;
    return *this;
}

String_SeqElem& String_SeqElem::operator=(const char* prmText) { return *this = string_dup(prmText); }

String_SeqElem& String_SeqElem::operator=(const String_SeqElem& prmOther) {
    // An element without a slot as the source leaves this one unchanged.
    if (this == &prmOther || prmOther.itsSlot == nullptr) return *this;
    return *this = string_dup(*prmOther.itsSlot);
}

}  // namespace CORBA

// Uses the caller's buffer without copying. With prmRelease set the sequence frees it through
// freebuf, so it has to come from allocbuf.
_IDL_SEQUENCE_string::_IDL_SEQUENCE_string(CORBA::ULong prmMaximum, CORBA::ULong prmLength, char** prmBuffer,
                                           unsigned char prmRelease)
    : itsMaximum(prmMaximum), itsLength(prmLength), itsBuffer(prmBuffer), itsRelease(prmRelease) {}

_IDL_SEQUENCE_string::_IDL_SEQUENCE_string(CORBA::ULong prmMaximum)
    : itsMaximum(prmMaximum), itsBuffer(prmMaximum ? allocbuf(prmMaximum) : nullptr) {}

// Copies each string and allocates the other's full maximum, so both have the same room to grow.
_IDL_SEQUENCE_string::_IDL_SEQUENCE_string(const _IDL_SEQUENCE_string& prmOther)
    : itsMaximum(prmOther.itsMaximum),
      itsLength(prmOther.itsLength),
      itsBuffer(prmOther.itsMaximum ? allocbuf(prmOther.itsMaximum) : nullptr) {
    for (CORBA::ULong i = 0; i < itsLength; ++i) itsBuffer[i] = CORBA::string_dup(prmOther.itsBuffer[i]);
}

_IDL_SEQUENCE_string& _IDL_SEQUENCE_string::operator=(const _IDL_SEQUENCE_string& prmOther) {
    // Without this check the loop below would free each string before copying it.
    if (this == &prmOther) return *this;
    // A buffer that is not owned is never written to: the sequence gets its own, as it does when
    // the present one is too small.
    if (!itsRelease || prmOther.itsMaximum > itsMaximum) {
        if (itsRelease) freebuf(itsBuffer);
        itsBuffer = prmOther.itsMaximum ? allocbuf(prmOther.itsMaximum) : nullptr;
        itsMaximum = prmOther.itsMaximum;
        itsRelease = 1;
    }
    for (CORBA::ULong i = 0; i < prmOther.itsLength; ++i) {
        CORBA::string_free(itsBuffer[i]);
        itsBuffer[i] = CORBA::string_dup(prmOther.itsBuffer[i]);
    }
    itsLength = prmOther.itsLength;
    return *this;
}

_IDL_SEQUENCE_string::~_IDL_SEQUENCE_string() {
    if (itsRelease) freebuf(itsBuffer);
}

// Shrinking an owned buffer frees the strings cut off and clears their slots, so that growing
// again within the maximum shows null there.
void _IDL_SEQUENCE_string::length(CORBA::ULong prmLength) {
    if (prmLength <= itsMaximum) {
        if (itsRelease) {
            for (CORBA::ULong i = prmLength; i < itsLength; ++i) {
                CORBA::string_free(itsBuffer[i]);
                itsBuffer[i] = nullptr;
            }
        }
        itsLength = prmLength;
        return;
    }
    // Growth is exact: going from length 3, maximum 4, to length 6 allocates 6 slots, of which the
    // last three are null. Owned strings move over; those of a foreign buffer are copied.
    char** grown = allocbuf(prmLength);
    for (CORBA::ULong i = 0; i < itsLength; ++i) grown[i] = itsRelease ? itsBuffer[i] : CORBA::string_dup(itsBuffer[i]);
    if (itsRelease) {
        // The strings now belong to the new buffer; cleared slots keep freebuf from freeing them.
        for (CORBA::ULong i = 0; i < itsLength; ++i) itsBuffer[i] = nullptr;
        freebuf(itsBuffer);
    }
    itsBuffer = grown;
    itsMaximum = prmLength;
    itsLength = prmLength;
    itsRelease = 1;
}

// Slots start as null, so a partly filled buffer can be freed and a slot overwritten without
// reading stray pointers.
char** _IDL_SEQUENCE_string::allocbuf(CORBA::ULong prmCount) {
    auto** buffer = static_cast<char**>(CORBA::_IT_vecAlloc(sizeof(char*), prmCount));
    for (CORBA::ULong i = 0; i < prmCount; ++i) buffer[i] = nullptr;
    return buffer;
}

void _IDL_SEQUENCE_string::freebuf(char** prmBuffer) {
    if (prmBuffer == nullptr) return;
    // The element count comes from the allocation, not from the sequence's length, so strings
    // beyond the length are freed too.
    const size_t count = CORBA::_IT_vecNElems(prmBuffer);
    for (size_t i = 0; i < count; ++i) CORBA::string_free(prmBuffer[i]);
    CORBA::_IT_vecFree(prmBuffer);
}

void _IDL_SEQUENCE_string::replace(CORBA::ULong prmMaximum, CORBA::ULong prmLength, char** prmBuffer,
                                   unsigned char prmRelease) {
    // Being given its own buffer again changes only the counts and the flag; freeing it would
    // leave a dangling pointer.
    if (itsRelease && itsBuffer != prmBuffer) freebuf(itsBuffer);
    itsMaximum = prmMaximum;
    itsLength = prmLength;
    itsBuffer = prmBuffer;
    itsRelease = prmRelease;
}

void _IDL_SEQUENCE_string::encodeOp(CORBA::Request& prmRequest) const {
    prmRequest << itsLength;
    for (CORBA::ULong i = 0; i < itsLength; ++i) prmRequest.encodeStringOp(itsBuffer[i]);
}

void _IDL_SEQUENCE_string::decodeOp(CORBA::Request& prmRequest) {
    CORBA::ULong length = 0;
    prmRequest >> length;
    // Every string takes at least its 4-byte length.
    if (!prmRequest.checkLength(length, 4)) length = 0;
    // The old contents go first. If a string fails to decode, it and those after it are null,
    // while the length stays as received.
    replace(length, 0, length ? allocbuf(length) : nullptr, 1);
    for (CORBA::ULong i = 0; i < length; ++i) prmRequest.decodeStringOp(itsBuffer[i]);
    itsLength = length;
}

// Unlike decodeOp, keeps an owned buffer that is large enough and replaces its strings one by one.
void _IDL_SEQUENCE_string::decodeInOutOp(CORBA::Request& prmRequest) {
    CORBA::ULong length = 0;
    prmRequest >> length;
    if (!prmRequest.checkLength(length, 4)) length = 0;
    if (!itsRelease || length > itsMaximum) replace(length, 0, length ? allocbuf(length) : nullptr, 1);
    for (CORBA::ULong i = 0; i < length; ++i) prmRequest.decodeInOutStrOp(itsBuffer[i], 0);
    // Frees what the shorter result leaves over: from 5 strings to 2, slots 2 to 4. After a
    // replace the old length is 0 and nothing is done here.
    for (CORBA::ULong i = length; i < itsLength; ++i) {
        CORBA::string_free(itsBuffer[i]);
        itsBuffer[i] = nullptr;
    }
    itsLength = length;
}
