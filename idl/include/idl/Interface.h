#pragma once
// What every interface of the protocol shares: the static reference operations, the dispatcher of
// an interface that this process only calls, the proxy factory, and the shared stub procedure.
#include <tuple>

#include "idl/IdlSupport.h"

namespace rk::idl {

// Static operations of interface I (I::IT_marker names it to the run time).
template <class I>
struct InterfaceStatics {
    static I* _nil(CORBA::Environment& = CORBA::IT_chooseDefaultEnv()) { return nullptr; }
    static I* _duplicate(I* prmRef, CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) {
        return duplicate(prmRef, prmEnv);
    }
    static void _release(I* prmRef, CORBA::Environment& = CORBA::IT_chooseDefaultEnv()) { release(prmRef); }

    // The object's part of interface I, duplicated; null (and no failure left behind) when the
    // object has none.
    static I* _narrow(CORBA::Object* prmObject, CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) {
        if (CORBA::is_nil(prmObject)) return nullptr;
        I* part = static_cast<I*>(CORBA::Object::_castDown(prmObject, I::IT_marker, prmEnv));
        if (part != nullptr) duplicate(part, prmEnv);
        clearNarrowFailure(prmEnv);
        return part;
    }

    static I* _bind(const char* prmMarkerServer, const char* prmHost, CORBA::Context& prmContext,
                    CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) {
        return static_cast<I*>(
            CORBA::Factory.New(prmMarkerServer, prmEnv, prmContext, prmHost, I::IT_marker, I::IT_marker));
    }
    static I* _bind(const char* prmMarkerServer, const char* prmHost,
                    CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) {
        CORBA::Context context("", nullptr);
        return _bind(prmMarkerServer, prmHost, context, prmEnv);
    }
    static I* _bind(CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) {
        return _bind(nullptr, nullptr, prmEnv);
    }

private:
    static void clearNarrowFailure(CORBA::Environment& prmEnv);
};

void clearNarrowFailureOf(CORBA::Environment& prmEnv);

template <class I>
void InterfaceStatics<I>::clearNarrowFailure(CORBA::Environment& prmEnv) {
    clearNarrowFailureOf(prmEnv);
}

// Dispatcher of a proxy whose interface this process does not serve: every incoming request is
// refused with the interface's text and reported as not handled.
template <class I>
class RefusingDispatch : public CORBA::PPTR {
public:
    RefusingDispatch(const CORBA::ObjectReferenceImpl* prmReference, I* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmReference, prmProxy, prmObject, 1) {}
    RefusingDispatch(const char* prmText, I* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmText, prmProxy, prmObject, 1) {}
    bool dispatch(CORBA::Request& prmRequest, unsigned char, CORBA::Object*) override {
        prmRequest.makeRuntimeException1(I::IT_text);
        return false;
    }
};

// The proxy factory of interface I: the run time makes every proxy of I through it.
template <class I>
class ProxyFactoryOf : public virtual CORBA::ObjectFactoryClass, public virtual CORBA::ProxyFactory {
public:
    explicit ProxyFactoryOf(unsigned char prmValue = 1)
        : CORBA::ObjectFactoryClass(0), CORBA::ProxyFactory(I::IT_marker, prmValue) {}

    void* NewProxyFromReference(const CORBA::ObjectReferenceImpl* prmReference, CORBA::Environment&) override {
        return new (std::nothrow) I(prmReference);
    }
    void* NewProxyFromString(const char* prmText, CORBA::Environment&) override {
        return new (std::nothrow) I(prmText);
    }
    void* NewEmptyProxy() override { return new (std::nothrow) I(static_cast<const char*>(nullptr)); }
    CORBA::Object* NewObjectFromReference(const CORBA::ObjectReferenceImpl* prmReference,
                                          CORBA::Environment& prmEnv) override {
        return asObject(NewProxyFromReference(prmReference, prmEnv));
    }
    CORBA::Object* NewObjectFromString(const char* prmText, CORBA::Environment& prmEnv) override {
        return asObject(NewProxyFromString(prmText, prmEnv));
    }
    CORBA::Object* NewEmptyObject() override { return asObject(NewEmptyProxy()); }
    void* IT_castUp(CORBA::Object* prmObject, const char* prmName, CORBA::Environment& prmEnv) override {
        if (prmObject == nullptr) return nullptr;
        if (CORBA::_interfaceCmp(prmName, I::IT_marker) == 0) return dynamic_cast<I*>(prmObject);
        return CORBA::ObjectFactoryClass::IT_castUp(prmObject, prmName, prmEnv);
    }
    CORBA::PPTR* _pptr(void* prmProxy) override {
        return prmProxy ? static_cast<CORBA::Object*>(static_cast<I*>(prmProxy))->_pptr() : nullptr;
    }
    void baseInterfaces(_IDL_SEQUENCE_string& prmList) override {
        CORBA::ProxyFactory::add(prmList, I::IT_marker);
        CORBA::ObjectFactoryClass::baseInterfaces(prmList);
    }
    void DeleteProxy(void* prmProxy) override {
        if (prmProxy != nullptr) delete static_cast<I*>(prmProxy);
    }

private:
    static CORBA::Object* asObject(void* prmProxy) {
        return prmProxy ? static_cast<CORBA::Object*>(static_cast<I*>(prmProxy)) : nullptr;
    }
};

// ------------------------------------------------------------------ the shared stub procedure

enum class StubKind {
    Raising,  // two-way operation that raises ObjSrv::TCException
    TwoWay,   // two-way operation without a raises clause
    Getter,   // attribute getter: result only, whatever the protocol
    Setter,   // attribute setter: value written once, no reply read
    Oneway    // no reply
};

// Result slot of an operation without result.
struct NoResult {
    template <class R>
    void decodeOp(R&) {}
};

// True when the failure in prmEnv says that the request never reached the server, so that one
// more attempt is safe: minor code 10601 with completion status NO.
bool neverDelivered(const CORBA::Environment& prmEnv);
// After a user-exception reply: decodes ObjSrv::TCException into the environment.
void decodeServerException(CORBA::Request& prmRequest, CORBA::Environment& prmEnv);
// When prmEnv is the thread's default environment and holds a failure, takes it out and throws
// it as an exception of its class (never from a destructor).
void raiseDefault(CORBA::Environment& prmEnv);

template <class R, class Result, class... Outs>
void readReply(R& prmRequest, bool prmResultOnly, Result& prmResult, Outs&... prmOuts) {
    if (prmResultOnly || prmRequest.targetProtocol() == 1) {
        get(prmRequest, prmResult);
        (get(prmRequest, prmOuts), ...);
    } else {
        (get(prmRequest, prmOuts), ...);
        get(prmRequest, prmResult);
    }
}

// Sends one operation and reads its reply into prmResult and prmOuts (fresh places that the stub
// hands to its caller only when this answers true). In-parameters come as a tuple of references.
// At most two attempts: the second only after a failure that says the first was never delivered.
template <class InTuple, class Result, class... Outs>
bool callStub(CORBA::Object* prmSelf, const char* prmOperation, StubKind prmKind, CORBA::Environment& prmEnv,
              const InTuple& prmIns, Result& prmResult, Outs&... prmOuts) {
    bool decoded = false;
    if (!prmEnv && prmSelf != nullptr && !prmSelf->_isNull()) {
        const bool oneway = prmKind == StubKind::Oneway;
        CORBA::Request request(prmSelf, prmOperation, prmEnv, 1, oneway ? 1 : 0);
        auto writeIns = [&] {
            if (!request.isException(prmEnv))
                std::apply([&](const auto&... prmValue) { putAll(request, prmValue...); }, prmIns);
        };
        if (prmKind == StubKind::Setter) writeIns();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (prmKind != StubKind::Setter) writeIns();
            request.invoke(CORBA::Flags(oneway ? CORBA::INV_NO_RESPONSE : 0), prmEnv);
            if (attempt == 1 || !neverDelivered(prmEnv)) break;
            request.reset(request.target(prmEnv), request.operation(prmEnv), prmEnv);
        }
        if (!request.isException(prmEnv)) {
            if (prmKind == StubKind::Setter || oneway) {
                decoded = true;
            } else {
                readReply(request, prmKind == StubKind::Getter, prmResult, prmOuts...);
                request.checkEnv(prmEnv);
                decoded = !prmEnv;
            }
        } else {
            if (prmKind == StubKind::Raising) decodeServerException(request, prmEnv);
            if (request.exceptionKind() == 2) request.checkEnv(prmEnv);
        }
    }
    raiseDefault(prmEnv);
    return decoded;
}

// Hands a fresh out-value over to the caller's variable.
template <class T>
void handOver(T& prmTarget, T& prmFresh) {
    prmTarget = prmFresh;
}
template <class T>
void handOver(T*& prmTarget, std::unique_ptr<T>& prmFresh) {
    prmTarget = prmFresh.release();
}
template <class I, class Tag>
void handOver(I*& prmTarget, ObjHolder<I, Tag>& prmFresh) {
    prmTarget = prmFresh._retn();
}
inline void handOver(char*& prmTarget, CORBA::String_mgr& prmFresh) { prmTarget = prmFresh._retn(); }

template <class... T>
std::tuple<const T&...> ins(const T&... prmValues) {
    return std::tuple<const T&...>(prmValues...);
}

}  // namespace rk::idl
