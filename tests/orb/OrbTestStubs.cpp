/*
 * Carries OrbTest calls from typed proxy methods to the ORB and back. A proxy method, except
 * EchoLong, which spells the steps out, hands a writer for its in-values and a reader for its
 * reply to one shared template, which runs the request and leaves failures in the environment.
 * Callbacks go the other way: the dispatcher decodes the arguments, calls the target object and
 * replies. Factories make the proxies from references or text, and registerOrbTest() creates them
 * and records the repository ids once per process.
 */
#include "OrbTestStubs.h"

#include <cstring>
#include <mutex>

namespace OrbTest {

namespace {

// The same string must name an interface in its factory, in the implementation table and wherever
// a proxy is asked for, as in _bind() and Self().
constexpr const char kEchoMarker[] = "OrbTest_Echo";
constexpr const char kCallbackMarker[] = "OrbTest_Callback";

// The generic stub: guard, request, at most two attempts (retry after minor 10601), reply or
// exception. prmWrite writes the in-values, prmRead reads the reply.
template <class Write, class Read>
void call(CORBA::Object* prmSelf, const char* prmOperation, CORBA::Environment& prmCallerEnv, bool prmOneway,
          bool prmRaisesFailure, Write prmWrite, Read prmRead) {
    // Declared before the request and so destroyed after it. When the caller named no environment
    // of his own, the exception leaves the stub as a C++ throw at that point.
    CORBA::EnvExcRaiser raiser;
    CORBA::Environment& env = raiser.registerEnv(prmCallerEnv);
    // An exception still held from an earlier call stops this one before anything is sent. The
    // reader does not run then, so the results of the calling method keep their starting values.
    if (env || prmSelf->_isNull()) return;
    CORBA::Request request(prmSelf, prmOperation, env, 1, prmOneway ? 1 : 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // prmWrite runs once per attempt, so it must be repeatable and must not use up its
        // in-values.
        if (!request.isException(env)) prmWrite(request);
        request.invoke(CORBA::Flags(prmOneway ? CORBA::INV_NO_RESPONSE : 0), env);
        // Null after a success as well as after a user exception; both end the loop. Of the system
        // exceptions only closed-before-write is tried again, since the server cannot have run a
        // request that was not written. With any other failure it may have, and a second attempt
        // could run the operation twice.
        CORBA::SystemException* system = CORBA::SystemException::_narrow(env.exception());
        if (system == nullptr || system->minor() != CORBA::MINOR_CLOSED_BEFORE_WRITE) break;
        request.reset(request.target(), request.operation(), env);
    }
    if (!request.isException(env)) {
        // A oneway request has no reply to read.
        if (!prmOneway) prmRead(request);
        request.checkEnv(env);
        return;
    }
    // The environment holds a user exception known by its id only, while its members are still
    // undecoded in the request. They are read here into a real Failure, which then takes the place
    // of the other exception, so that the caller can catch or narrow it by type.
    if (prmRaisesFailure && CORBA::UserException::_narrow(env.exception()) &&
        std::strcmp(env.exception_id(), "OrbTest::Failure") == 0) {
        auto* failure = new Failure;
        failure->decodeOp(request);
        env = failure;
    }
    if (request.exceptionKind() == 2) request.checkEnv(env);
}

// Stands in as writer for operations without in-values and as reader for those without results.
const auto kNothing = [](CORBA::Request&) {};

// Echo is called from this side but not served, so there is no constructor for a servant, and an
// incoming request is answered with a runtime exception.
class Echo_dispatch : public CORBA::PPTR {
public:
    Echo_dispatch(const CORBA::ObjectReferenceImpl* prmReference, Echo* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmReference, prmProxy, prmObject, 1) {}
    Echo_dispatch(const char* prmText, Echo* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmText, prmProxy, prmObject, 1) {}
    bool dispatch(CORBA::Request& prmRequest, unsigned char, CORBA::Object*) override {
        prmRequest.makeRuntimeException1("OrbTest::Echo");
        return false;
    }
};

class Callback_dispatch : public CORBA::PPTR {
public:
    Callback_dispatch(const CORBA::ObjectReferenceImpl* prmReference, Callback* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmReference, prmProxy, prmObject, 1) {}
    Callback_dispatch(const char* prmText, Callback* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmText, prmProxy, prmObject, 1) {}
    // Used by the TIE: binds a servant under a marker, where the other two constructors stand for
    // a remote object.
    Callback_dispatch(CORBA::Object* prmObject, const char* prmMarker, CORBA::LoaderClass* prmLoader, void* prmServant)
        : CORBA::PPTR(prmObject, prmMarker, prmLoader, kCallbackMarker, prmServant) {}

    // The skeleton.
    bool dispatch(CORBA::Request& prmRequest, unsigned char prmFinalTarget, CORBA::Object* prmTarget) override {
        // Without an explicit target the dispatcher's own object is called. The cast must be
        // dynamic because CORBA::Object is a virtual base, from which static_cast cannot go down.
        auto* target = dynamic_cast<Callback*>(prmTarget ? prmTarget : object());
        const bool report = std::strcmp(prmRequest.getOperation(), "OnReport") == 0;
        const bool add = std::strcmp(prmRequest.getOperation(), "Add") == 0;
        // False tells the caller that the operation was not handled here; the exception is set
        // only if no further target is to be tried.
        if (!report && !add) {
            if (prmFinalTarget) prmRequest.makeRuntimeException2();
            return false;
        }
        CORBA::Environment env(prmRequest);
        CORBA::Filter* filter = CORBA::Orbix.getFilter();
        // When the signature check fails, the request still counts as handled: true is returned,
        // but neither the target is called nor a reply made here.
        if (!prmRequest.tcAssert(report ? "Ro~OnReport~>{v},O{}" : "Ro~Add~>{l},O{}")) return true;
        if (report) {
            // These stay uninitialised until decoded, so they may be passed on only after the
            // request has been found free of exceptions.
            CORBA::Short percent;
            char* message = nullptr;
            CORBA::Boolean final;
            CORBA::Long result, extra;
            prmRequest >> percent;
            // The values must be taken in the order in which Callback::OnReport() writes them:
            // percent, message, final, result, extra.
            prmRequest.decodeStringOp(message);
            prmRequest >> final >> result >> extra;
            if (filter && !prmRequest.isException(env)) filter->inRequestPostM(prmRequest, env);
            if (!prmRequest.isException(env)) {
                // CORBA exceptions from the target are moved into the environment, so that the
                // reply and the freeing of the message below still take place.
                try {
                    target->OnReport(percent, message, final, result, extra, env);
                } catch (const CORBA::SystemException& e) {
                    env.propagate(e);
                } catch (const CORBA::UserException& e) {
                    env.propagate(e);
                }
            }
            // OnReport is oneway, so the request is finished without sending a response.
            prmRequest.reply(CORBA::Flags(CORBA::INV_NO_RESPONSE), env);
            // The message lives only until here; a servant that wants to keep it must copy it, as
            // CallbackServant does into a std::string.
            CORBA::string_free(message);
            return true;
        }
        CORBA::Long a, b;
        prmRequest >> a >> b;
        if (!prmRequest.isException(env)) {
            const CORBA::Long sum = target->Add(a, b, env);
            // The result goes into the request before reply(); after a decoding failure nothing is
            // written and the environment alone tells the outcome.
            prmRequest << sum;
        }
        prmRequest.reply(CORBA::Flags(0), env);
        return true;
    }
};

template <class I, class Dispatch>
class ProxyFactoryOf : public virtual CORBA::ObjectFactoryClass, public virtual CORBA::ProxyFactory {
public:
    // ObjectFactoryClass is a virtual base, so this class has to construct it itself.
    explicit ProxyFactoryOf(const char* prmMarker) : CORBA::ObjectFactoryClass(0), CORBA::ProxyFactory(prmMarker, 1) {}
    void* NewProxyFromReference(const CORBA::ObjectReferenceImpl* prmReference, CORBA::Environment&) override {
        return static_cast<I*>(new I(prmReference));
    }
    void* NewProxyFromString(const char* prmText, CORBA::Environment&) override {
        return static_cast<I*>(new I(prmText));
    }
    // A bare nullptr would fit both the reference and the text constructor; the cast picks the
    // text one.
    void* NewEmptyProxy() override { return static_cast<I*>(new I(static_cast<const char*>(nullptr))); }
    CORBA::Object* NewObjectFromReference(const CORBA::ObjectReferenceImpl* prmReference,
                                          CORBA::Environment& prmEnv) override {
        return toObject(NewProxyFromReference(prmReference, prmEnv));
    }
    CORBA::Object* NewObjectFromString(const char* prmText, CORBA::Environment& prmEnv) override {
        return toObject(NewProxyFromString(prmText, prmEnv));
    }
    CORBA::Object* NewEmptyObject() override { return toObject(NewEmptyProxy()); }
    void* IT_castUp(CORBA::Object* prmObject, const char* prmName, CORBA::Environment& prmEnv) override {
        // Answers for its own marker and leaves other names to the base class. The dynamic_cast
        // gives null if the object is not an I.
        if (CORBA::_interfaceCmp(prmName, marker()) == 0) return static_cast<void*>(dynamic_cast<I*>(prmObject));
        return CORBA::ObjectFactoryClass::IT_castUp(prmObject, prmName, prmEnv);
    }
    CORBA::PPTR* _pptr(void* prmProxy) override { return static_cast<I*>(prmProxy)->_pptr(); }
    void baseInterfaces(_IDL_SEQUENCE_string& prmList) override {
        CORBA::ProxyFactory::add(prmList, marker());
        CORBA::ObjectFactoryClass::baseInterfaces(prmList);
    }
    void DeleteProxy(void* prmProxy) override { delete static_cast<I*>(prmProxy); }

private:
    // Going from I* to the virtual base CORBA::Object can move the pointer, so the void pointer
    // may not be cast to CORBA::Object* directly.
    static CORBA::Object* toObject(void* prmProxy) { return prmProxy ? static_cast<I*>(prmProxy) : nullptr; }
};

}  // namespace

void registerOrbTest() {
    static std::once_flag once;
    // Threads that come here together wait until the first has registered everything. The
    // factories are statics, so they outlive this call.
    std::call_once(once, [] {
        static ProxyFactoryOf<Echo, Echo_dispatch> echoFactory(kEchoMarker);
        static ProxyFactoryOf<Callback, Callback_dispatch> callbackFactory(kCallbackMarker);
        CORBA::IT_implTable.record("OrbTest_Failure", "IDL:OrbTest/Failure:1.0");
        CORBA::IT_implTable.record(kEchoMarker, "IDL:OrbTest/Echo:1.0");
        CORBA::IT_implTable.record(kCallbackMarker, "IDL:OrbTest/Callback:1.0");
    });
}

// The order of the members is the wire format; decodeOp() must read them in the same one.
void Failure::encodeOp(CORBA::Request& prmRequest) const {
    prmRequest << code;
    prmRequest.encodeStringOp(message);
    prmRequest.encodeStringOp(detail);
}

void Failure::decodeOp(CORBA::Request& prmRequest) {
    prmRequest >> code;
    char* text = nullptr;
    prmRequest.decodeStringOp(text);
    message = text;
    // Cleared before its second use, so that decoding the detail does not start from the pointer
    // already given to message.
    text = nullptr;
    prmRequest.decodeStringOp(text);
    detail = text;
}

// Goes by the id string, not by the C++ type, so an exception with this id must really be a
// Failure. For operations flagged prmRaisesFailure, call() sees to that by putting a decoded one
// into the environment.
Failure* Failure::_narrow(CORBA::Exception* prmException) {
    return prmException && std::strcmp(prmException->_id(), "OrbTest::Failure") == 0
               ? static_cast<Failure*>(prmException)
               : nullptr;
}

// ---------------------------------------------------------------- Callback

Callback::Callback(const CORBA::ObjectReferenceImpl* prmReference) : CORBA::Object(0) {
    // The dispatcher is not stored here; it gets this object twice, as the typed proxy and as
    // CORBA::Object.
    new Callback_dispatch(prmReference, this, this);
}
Callback::Callback(const char* prmReferenceText) : CORBA::Object(0) {
    new Callback_dispatch(prmReferenceText, this, this);
}

void Callback::OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinal, CORBA::Long prmResult,
                        CORBA::Long prmExtra, CORBA::Environment& prmEnvironment) {
    // Sent oneway: a return without exception does not tell whether the servant has run.
    call(
        this, "OnReport", prmEnvironment, true, false,
        [&](CORBA::Request& r) {
            r << prmPercent;
            r.encodeStringOp(prmMessage);
            r << prmFinal << prmResult << prmExtra;
        },
        kNothing);
}

CORBA::Long Callback::Add(CORBA::Long prmA, CORBA::Long prmB, CORBA::Environment& prmEnvironment) {
    // Returned as it is when the call fails, so a 0 alone does not prove success; the environment
    // does.
    CORBA::Long sum = 0;
    call(
        this, "Add", prmEnvironment, false, false, [&](CORBA::Request& r) { r << prmA << prmB; },
        [&](CORBA::Request& r) { r >> sum; });
    return sum;
}

Callback_CallbackServant::Callback_CallbackServant(CallbackServant* prmServant, const char* prmMarker,
                                                   CORBA::LoaderClass* prmLoader, int)
    : CORBA::Object(1), itsServant(prmServant) {
    // The protected Callback() makes no proxy dispatcher, so this one, bound to the servant, is
    // the only one the object gets.
    new Callback_dispatch(this, prmMarker, prmLoader, prmServant);
}

Callback_CallbackServant::~Callback_CallbackServant() {
    // The servant goes with the TIE only if _okToDeleteImpl() agrees; otherwise it stays alive.
    if (_okToDeleteImpl()) delete itsServant;
}

// ---------------------------------------------------------------- Echo

Echo::Echo(const CORBA::ObjectReferenceImpl* prmReference) : CORBA::Object(0) {
    new Echo_dispatch(prmReference, this, this);
}
Echo::Echo(const char* prmReferenceText) : CORBA::Object(0) { new Echo_dispatch(prmReferenceText, this, this); }

Echo* Echo::_bind(const char* prmMarkerServer, const char* prmHost, CORBA::Environment& prmEnvironment) {
    CORBA::EnvExcRaiser raiser;
    CORBA::Environment& env = raiser.registerEnv(prmEnvironment);
    CORBA::Context context("", nullptr);
    // The factory makes its proxies as Echo* behind a void pointer, hence the cast back to exactly
    // that type.
    return static_cast<Echo*>(CORBA::Factory.New(prmMarkerServer, env, context, prmHost, kEchoMarker, kEchoMarker));
}

// Written out in full, exactly as every generated two-way stub is.
CORBA::Long Echo::EchoLong(CORBA::Long prmValue, CORBA::Environment& prmEnvironment) {
    CORBA::EnvExcRaiser raiser;
    CORBA::Environment& env = raiser.registerEnv(prmEnvironment);
    CORBA::Long result = 0;
    if (env || _isNull()) return 0;
    CORBA::Request request(this, "EchoLong", env, 1, 0);
    // For example, if the peer has closed an idle connection, attempt 0 ends with
    // closed-before-write, the request is reset, and attempt 1 writes prmValue again. A third
    // attempt is not made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!request.isException(env)) request << prmValue;
        request.invoke(CORBA::Flags(0), env);
        CORBA::SystemException* system = CORBA::SystemException::_narrow(env.exception());
        if (system == nullptr || system->minor() != CORBA::MINOR_CLOSED_BEFORE_WRITE) break;
        request.reset(request.target(), request.operation(), env);
    }
    if (!request.isException(env)) {
        request >> result;
        request.checkEnv(env);
        return result;
    }
    if (request.exceptionKind() == 2) request.checkEnv(env);
    return 0;
}

char* Echo::EchoString(const char* prmText, CORBA::Environment& prmEnvironment) {
    // Stays null if the call fails; otherwise the caller owns the decoded string and frees it with
    // CORBA::string_free.
    char* result = nullptr;
    call(
        this, "EchoString", prmEnvironment, false, false, [&](CORBA::Request& r) { r.encodeStringOp(prmText); },
        [&](CORBA::Request& r) { r.decodeStringOp(result); });
    return result;
}

CORBA::Long Echo::Mixed(const char* prmText, CORBA::Double prmNumber, CORBA::Long& prmOutLong, char*& prmOutText,
                        CORBA::Environment& prmEnvironment) {
    CORBA::Long result = 0;
    call(
        this, "Mixed", prmEnvironment, false, false,
        [&](CORBA::Request& r) {
            r.encodeStringOp(prmText);
            r << prmNumber;
        },
        [&](CORBA::Request& r) {
            // The return value comes first in a reply, then the out-values in parameter order.
            // When the call fails, neither out-parameter is touched.
            r >> result >> prmOutLong;
            r.decodeStringOp(prmOutText);
        });
    return result;
}

void Echo::Raise(CORBA::Short prmCode, const char* prmMessage, const char* prmDetail,
                 CORBA::Environment& prmEnvironment) {
    call(
        this, "Raise", prmEnvironment, false, true,
        [&](CORBA::Request& r) {
            r << prmCode;
            r.encodeStringOp(prmMessage);
            r.encodeStringOp(prmDetail);
        },
        kNothing);
}

void Echo::RaiseSystem(CORBA::ULong prmMinor, CORBA::Environment& prmEnvironment) {
    call(
        this, "RaiseSystem", prmEnvironment, false, false, [&](CORBA::Request& r) { r << prmMinor; }, kNothing);
}

void Echo::Ping(CORBA::Long prmValue, CORBA::Environment& prmEnvironment) {
    // Oneway, so the value gets no answer; PingSum is the two-way call that returns a number.
    call(
        this, "Ping", prmEnvironment, true, false, [&](CORBA::Request& r) { r << prmValue; }, kNothing);
}

CORBA::Long Echo::PingSum(CORBA::Environment& prmEnvironment) {
    CORBA::Long result = 0;
    call(this, "PingSum", prmEnvironment, false, false, kNothing, [&](CORBA::Request& r) { r >> result; });
    return result;
}

std::vector<CORBA::Long> Echo::EchoLongs(const std::vector<CORBA::Long>& prmValues,
                                         CORBA::Environment& prmEnvironment) {
    std::vector<CORBA::Long> result;
    call(
        this, "EchoLongs", prmEnvironment, false, false,
        [&](CORBA::Request& r) {
            // The element count goes first, as the reader below expects it in the reply.
            r << static_cast<CORBA::ULong>(prmValues.size());
            r.encodeLongArray(prmValues.data(), static_cast<CORBA::ULong>(prmValues.size()));
        },
        [&](CORBA::Request& r) {
            CORBA::ULong length = 0;
            r >> length;
            // Checked before resize(), so that a count larger than the message could hold at 4
            // bytes an element does not lead to a huge allocation. The result then stays empty.
            if (!r.checkLength(length, 4)) return;
            result.resize(length);
            r.decodeLongArray(result.data(), length);
        });
    return result;
}

_IDL_SEQUENCE_string* Echo::EchoStrings(const _IDL_SEQUENCE_string& prmValues, CORBA::Environment& prmEnvironment) {
    _IDL_SEQUENCE_string* result = nullptr;
    call(
        this, "EchoStrings", prmEnvironment, false, false, [&](CORBA::Request& r) { prmValues.encodeOp(r); },
        [&](CORBA::Request& r) {
            // Made only when a reply is there to decode, so a failed call returns null; otherwise
            // the caller deletes the sequence.
            result = new _IDL_SEQUENCE_string;
            result->decodeOp(r);
        });
    return result;
}

Echo* Echo::Self(CORBA::Environment& prmEnvironment) {
    Echo* result = nullptr;
    // The marker selects the kind of proxy to build from the reference, and the pointer comes back
    // untyped, so it must match the type in the cast.
    call(this, "Self", prmEnvironment, false, false, kNothing,
         [&](CORBA::Request& r) { result = static_cast<Echo*>(r.decodeObjRef(kEchoMarker)); });
    return result;
}

void Echo::Register(Callback* prmCallback, CORBA::Environment& prmEnvironment) {
    call(
        this, "Register", prmEnvironment, false, false,
        [&](CORBA::Request& r) {
            // The insertion operator is chosen by the static type; as CORBA::Object* the callback
            // goes out as an object reference.
            CORBA::Object* object = prmCallback;
            r << object;
        },
        kNothing);
}

void Echo::Notify(CORBA::Long prmCount, CORBA::Environment& prmEnvironment) {
    call(
        this, "Notify", prmEnvironment, false, false, [&](CORBA::Request& r) { r << prmCount; }, kNothing);
}

CORBA::Long Echo::CallbackAdd(CORBA::Long prmA, CORBA::Long prmB, CORBA::Environment& prmEnvironment) {
    CORBA::Long result = 0;
    call(
        this, "CallbackAdd", prmEnvironment, false, false, [&](CORBA::Request& r) { r << prmA << prmB; },
        [&](CORBA::Request& r) { r >> result; });
    return result;
}

void Echo::Null(CORBA::Environment& prmEnvironment) {
    // Empty in both directions, yet two-way: it still waits for the reply, so it takes one bare
    // round trip.
    call(this, "Null", prmEnvironment, false, false, kNothing, kNothing);
}

}  // namespace OrbTest
