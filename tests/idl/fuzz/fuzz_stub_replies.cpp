// libFuzzer target: the stubs reading the replies of a server. A loopback peer of this process
// answers each request of the stub picked by the first byte as the rest of the input scripts:
// replies of every status in either byte order with the given body, a reply to another request
// first, a CloseConnection (after which the stub may send its request once more), or a connection
// closed without a reply. Whatever comes back, a stub that reports a failure hands no out-value
// to its caller, and every value handed over is released without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "FakePeer.h"
#include "idl/ObjSrv.h"

namespace {

using rk::orb::MsgType;

// Aborts rather than asserts, so the check also holds in builds with NDEBUG, and libFuzzer records
// the abort as a crash together with its input.
void Check(bool prmHolds) {
    if (!prmHolds) std::abort();
}

// What the peer does with one request.
struct Answer {
    // OtherIdFirst does not replace the real reply but precedes it, so status, little and body
    // count for that kind as well as for Reply. Close and Hangup use none of them.
    enum Kind { Reply, OtherIdFirst, Close, Hangup } kind = Hangup;
    uint32_t status = 0;
    bool little = true;
    std::vector<uint8_t> body;
};

// Serves one connection at a time (the client opens another only once it found one closed).
class ScriptedPeer {
public:
    // The listener and its port are set before the thread starts, and the members declared below
    // are already constructed when this body runs, so run() finds them all ready. Since the thread
    // is detached and keeps this pointer, the peer must never be destroyed.
    ScriptedPeer() {
        itsListener = orbtest::listenLoopback(4, itsPort);
        std::thread([this] { run(); }).detach();  // lives as long as the process
    }
    uint16_t port() const { return itsPort; }
    // Replaces the whole queue instead of adding to it. The lock is needed because the peer's
    // thread takes answers from the same queue.
    void script(std::deque<Answer>&& prmAnswers) {
        std::lock_guard<std::mutex> guard(itsMutex);
        itsAnswers = std::move(prmAnswers);
    }

private:
    // Takes the next answer off the queue, or returns false when the script is used up, which
    // serve() treats like a Hangup.
    bool next(Answer& prmAnswer) {
        std::lock_guard<std::mutex> guard(itsMutex);
        if (itsAnswers.empty()) return false;
        prmAnswer = std::move(itsAnswers.front());
        itsAnswers.pop_front();
        return true;
    }
    // Serves each connection to its end before accepting the next. A failed accept is simply tried
    // again, and the descriptor is closed here, whichever way serve() returned.
    void run() {
        for (;;) {
            const int fd = ::accept(itsListener, nullptr, nullptr);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }
    // Answers requests until the script, the client or an unreadable message ends the connection.
    // Every return leads to the close in run(), which is how a Hangup reaches the client.
    void serve(int prmFd) {
        for (;;) {
            orbtest::RawMessage message;
            if (!orbtest::readRaw(prmFd, message)) return;
            if (message.header.type != MsgType::Request) return;
            rk::orb::CdrInput in = message.input();
            rk::orb::RequestHeader request;
            if (!rk::orb::readRequestHeader(in, request)) return;
            // A request that expects no response takes no answer from the queue, so the script
            // stays in step with the calls that wait for one.
            if (!request.responseExpected) continue;
            Answer answer;
            // An exhausted script closes the connection, so a stub is not left waiting for a reply
            // that will not come, for instance when it sends again after a CloseConnection.
            if (!next(answer) || answer.kind == Answer::Hangup) return;
            if (answer.kind == Answer::Close) {
                orbtest::sendRaw(prmFd, orbtest::makeSimple(MsgType::CloseConnection));
                return;
            }
            // The stray reply bears the next request number and no exception. The scripted reply
            // with the right number follows it on the same connection.
            if (answer.kind == Answer::OtherIdFirst)
                orbtest::sendRaw(prmFd, orbtest::makeReply(request.requestId + 1, rk::orb::NO_EXCEPTION, nullptr));
            orbtest::sendRaw(prmFd, orbtest::makeReply(
                                        request.requestId, answer.status,
                                        [&](rk::orb::CdrOutput& prmOut) {
                                            // A forward goes back to this peer: the traffic stays here.
                                            if (answer.status == rk::orb::LOCATION_FORWARD)
                                                rk::orb::writeIor(prmOut, CORBA::ObjectReferenceImpl::makeIiop(
                                                                              "IDL:ObjSrv/Session:1.0", "127.0.0.1",
                                                                              itsPort, "forwarded"));
                                            // In a forward the scripted bytes come after the
                                            // reference. For the other statuses they are the whole
                                            // of what is written here, so the input decides what
                                            // the stub has to decode.
                                            prmOut.writeOctets(answer.body.data(), answer.body.size());
                                        },
                                        answer.little));
        }
    }

    int itsListener = -1;
    uint16_t itsPort = 0;
    std::mutex itsMutex;
    std::deque<Answer> itsAnswers;
};

// The peer must stay the first member: members are initialised in the order of their declaration,
// and each proxy below needs the peer's port.
struct Fixture {
    ScriptedPeer peer;
    // Builds a stringified reference with the interface's own repository identifier and makes the
    // proxy from that text. All proxies lead to the one port of the peer.
    template <class I>
    I* proxy() {
        const std::string text =
            CORBA::ObjectReferenceImpl::makeIiop(I::IT_repositoryId, "127.0.0.1", peer.port(), "key").toString();
        return new I(text.c_str());
    }
    ObjSrv::DatabaseManager* manager = proxy<ObjSrv::DatabaseManager>();
    ObjSrv::Database* database = proxy<ObjSrv::Database>();
    ObjSrv::Session* session = proxy<ObjSrv::Session>();
    ObjSrv::Transaction* transaction = proxy<ObjSrv::Transaction>();
    ObjSrv::Table* table = proxy<ObjSrv::Table>();
    ObjSrv::Cursor* cursor = proxy<ObjSrv::Cursor>();
    ObjSrv::TObject* object = proxy<ObjSrv::TObject>();
    ObjSrv::Service* service = proxy<ObjSrv::Service>();
    ObjSrv::SignalInstance* signal = proxy<ObjSrv::SignalInstance>();
    Fixture() {
        CORBA::Orbix.callTimeout(10000);  // a safety net: every script ends with an answer or a close
        CORBA::Orbix.connectTimeout(10000);
    }
};

// Built on the first input and kept for the later ones, so the proxies and the peer carry over
// from one input to the next.
Fixture& TheFixture() {
    static Fixture* fixture = new Fixture;  // the peer's thread uses it to the end
    return *fixture;
}

// Calls prmCall with a fresh out-place of type T and an environment of its own: the out-value is
// handed over only with a successful call.
template <class T, class Call>
void WithOut(Call&& prmCall) {
    CORBA::Environment env;
    rk::idl::Var<T> out;
    prmCall(out.out(), env);
    if (env) Check(out.isNil());
}
// The environment comes by reference, so a caller can write the stub call as the second argument:
// by the time this body runs, env shows the outcome of that call. The text is freed after the
// check on either path.
void ExpectText(const CORBA::Environment& prmEnv, char* prmText) {
    if (prmEnv) Check(prmText == nullptr);
    CORBA::string_free(prmText);
}
// The counterpart of ExpectText for references: after a failure the pointer must be null, and a
// reference that was handed over is released once.
template <class I>
void ExpectRef(const CORBA::Environment& prmEnv, I* prmRef) {
    if (prmEnv) Check(prmRef == nullptr);
    if (prmRef != nullptr) CORBA::release(prmRef);
}

// Maps the byte onto 24 calls: 0 to 22 have a case and a remainder of 23 goes to the default, so
// 47 also creates a session. Calls through WithOut use an environment of their own, the others
// share the env declared here.
void CallStub(Fixture& prmF, uint8_t prmWhich) {
    CORBA::Environment env;
    switch (prmWhich % 24) {
        case 0: ExpectText(env, prmF.manager->serverVersion(env)); break;
        case 1: prmF.manager->serverIdlVersion(env); break;
        case 2:
            WithOut<ObjSrv::DatabaseSeq>([&](auto*& prmOut, CORBA::Environment& prmEnv) {
                prmF.manager->GetAvailableDatabases(prmOut, prmEnv);
            });
            break;
        case 3: {
            ObjSrv::Database* out = nullptr;
            prmF.manager->SearchDatabaseName("Demo", out, env);
            ExpectRef(env, out);
            break;
        }
        case 4:
            WithOut<ObjSrv::StringSeq>([&](auto*& prmOut, CORBA::Environment& prmEnv) {
                prmF.manager->GetAvailableServices(prmOut, 1, prmEnv);
            });
            break;
        case 5: {
            ObjSrv::ErrorMessage message;
            ExpectText(env, prmF.manager->FormatMessage(message, "en", 0, env));
            break;
        }
        case 6: {
            ObjSrv::ValueType type{};
            prmF.manager->ConvertMTTypeToAPI(9, type, env);
            break;
        }
        case 7: ExpectRef(env, prmF.session->rootTransaction(env)); break;
        case 8:
            WithOut<ObjSrv::UserInfoSeq>(
                [&](auto*& prmOut, CORBA::Environment& prmEnv) { prmF.session->GetConnectedUsers(prmOut, 1, prmEnv); });
            break;
        case 9:
            WithOut<ObjSrv::TableDescriptionSeq>(
                [&](auto*& prmOut, CORBA::Environment& prmEnv) { prmF.session->GetTablesInfo(prmOut, prmEnv); });
            break;
        case 10:
            WithOut<ObjSrv::SignalDescriptionSeq>(
                [&](auto*& prmOut, CORBA::Environment& prmEnv) { prmF.session->GetAvailableSignals(prmOut, prmEnv); });
            break;
        case 11: {
            CORBA::Boolean first = 0, second = 0;
            prmF.session->GetServiceAccess("svc", first, second, env);
            break;
        }
        case 12:
            WithOut<ObjSrv::ErrorMessageSeq>(
                [&](auto*& prmOut, CORBA::Environment& prmEnv) { prmF.transaction->Commit(0, prmOut, prmEnv); });
            break;
        // The out pointer starts null, so if the stub fails and leaves it alone, ExpectText finds
        // what it demands. The same holds for the other plain out pointers in this switch.
        case 13: {
            char* text = nullptr;
            prmF.transaction->ASYNCGetCurrentProgress(text, env);
            ExpectText(env, text);
            break;
        }
        case 14: {
            ObjSrv::CursorDefinition definition;
            CORBA::ULong count = 0;
            ObjSrv::Cursor* out = nullptr;
            prmF.transaction->CreateCursor(nullptr, definition, count, out, env);
            ExpectRef(env, out);
            break;
        }
        case 15:
            WithOut<ObjSrv::FieldDescriptionSeq>([&](auto*& prmOut, CORBA::Environment& prmEnv) {
                prmF.table->GetFieldDescriptions(nullptr, prmOut, prmEnv);
            });
            break;
        case 16:
            WithOut<ObjSrv::Record>([&](auto*& prmOut, CORBA::Environment& prmEnv) {
                CORBA::Long position = 0;
                CORBA::ULong count = 0;
                prmF.cursor->GetCurrentRecord(prmOut, position, count, prmEnv);
            });
            break;
        case 17:
            WithOut<ObjSrv::RecordSeq>([&](auto*& prmOut, CORBA::Environment& prmEnv) {
                CORBA::Long first = 0, last = 0;
                CORBA::ULong delivered = 0;
                prmF.cursor->GetNRecords(0, 10, prmOut, first, last, delivered, prmEnv);
            });
            break;
        case 18: prmF.cursor->IDCompare(1, 2, env); break;
        case 19:
            WithOut<ObjSrv::Value>(
                [&](auto*& prmOut, CORBA::Environment& prmEnv) { prmF.object->GetFieldValue("Name", prmOut, prmEnv); });
            break;
        case 20:
            WithOut<ObjSrv::ArgumentDescriptionSeq>([&](auto*& prmOut, CORBA::Environment& prmEnv) {
                prmF.service->GetArgumentsDescription(prmOut, prmEnv);
            });
            break;
        case 21: {
            char* text = nullptr;
            prmF.service->GetLockStatus(text, env);
            ExpectText(env, text);
            break;
        }
        case 22:
            WithOut<ObjSrv::ValueSeq>(
                [&](auto*& prmOut, CORBA::Environment& prmEnv) { prmF.signal->GetStartupArguments(prmOut, prmEnv); });
            break;
        default: {
            ObjSrv::Session* out = nullptr;
            prmF.database->CreateSession("guest", "x", "1.0", ObjSrv::CallbackInfo(), "host", out, env);
            ExpectRef(env, out);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    if (prmSize == 0) return 0;
    Fixture& fixture = TheFixture();
    std::deque<Answer> answers;
    // Turns the bytes after the first into at most 16 answers. Each has a byte of flags: the top
    // bit is the byte order, bits 3 to 5 the status and the low three bits the kind. So 0x98 is a
    // little-endian Reply with status 3.
    for (size_t at = 1; at < prmSize && answers.size() < 16;) {
        const uint8_t b = prmData[at++];
        Answer answer;
        answer.little = (b & 0x80) != 0;
        switch (b & 7) {
            case 5: answer.kind = Answer::Close; break;
            case 6: answer.kind = Answer::Hangup; break;
            case 7: answer.kind = Answer::OtherIdFirst; break;
            default: answer.kind = Answer::Reply; break;
        }
        // Statuses 0 to 3, and one that GIOP 1.0 does not have.
        answer.status = (b >> 3) & 7;
        // The three bits can also hold 5 to 7. These become NO_EXCEPTION, so half of the eight
        // values lead to a successful reply.
        if (answer.status > 4) answer.status = rk::orb::NO_EXCEPTION;
        // The body length is two bytes, high byte first, cut to what is left: 01 00 asks for 256
        // bytes, but with 10 remaining the body gets 10. The condition keeps the subtraction from
        // wrapping below zero. With fewer than two bytes left the answer has no body, and a single
        // byte left over becomes the flags of the next answer.
        if (at + 2 <= prmSize) {
            const size_t length = std::min<size_t>((size_t{prmData[at]} << 8) | prmData[at + 1], prmSize - at - 2);
            answer.body.assign(prmData + at + 2, prmData + at + 2 + length);
            at += 2 + length;
        }
        answers.push_back(std::move(answer));
    }
    // The script has to be in place before the call, because the peer takes an answer as soon as a
    // request arrives.
    fixture.peer.script(std::move(answers));
    CallStub(fixture, prmData[0]);
    // Drops the answers that the call did not use, which would otherwise be given to the next
    // input.
    fixture.peer.script({});
    return 0;
}
