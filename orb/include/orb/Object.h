#pragma once
// Object references: CORBA::Object (base of every proxy and TIE object), the dispatcher base
// PPTR and the reference record ObjectReferenceImpl.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "orb/Environment.h"

namespace CORBA {
class Object;
}
namespace rk::orb {
bool tryDuplicate(CORBA::Object* prmObject);
}

namespace CORBA {

class PPTR;
class Request;
class LoaderClass;

// One tagged profile of an IOR, kept as it arrived.
struct TaggedProfile {
    ULong tag = 0;
    std::vector<Octet> data;
};

// The run time's record of an object reference (an IOR).
class ObjectReferenceImpl {
public:
    static constexpr ULong TAG_INTERNET_IOP = 0;

    std::string typeId;  // repository identifier, "" for nil
    std::vector<TaggedProfile> profiles;
    // From the first IIOP profile (hasAddress false when there is none).
    bool hasAddress = false;
    Octet iiopMajor = 1;
    Octet iiopMinor = 0;
    std::string host;
    UShort port = 0;
    std::string objectKey;  // bytes

    bool isNil() const { return typeId.empty() && profiles.empty(); }
    // A reference with one IIOP 1.0 profile.
    static ObjectReferenceImpl makeIiop(const std::string& prmTypeId, const std::string& prmHost, UShort prmPort,
                                        const std::string& prmObjectKey);
    // "IOR:" and the hex of the reference's encapsulation.
    std::string toString() const;
    // Parses the "IOR:" form; false when malformed.
    static bool fromString(const char* prmText, ObjectReferenceImpl& prmResult);
};

class Object {
public:
    // The argument is the kind the constructing class gives (0 for proxies); it changes nothing.
    explicit Object(int prmKind = 0);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // The implementation behind the object: the servant of a TIE object, else the object itself.
    virtual void* _deref();

    // One more reference counted by the run time; answers this.
    Object* __duplicate(Environment& prmEnvironment = IT_chooseDefaultEnv());
    ULong _refCount() const { return itsRefs.load(std::memory_order_acquire); }

    // True when the object stands for no reference (no dispatcher, or a proxy without a reference).
    bool _isNull() const;
    // True for a proxy of a remote object, false for a servant of this process.
    bool _isRemote() const;
    // Whether a TIE object may delete its servant when it goes.
    bool _okToDeleteImpl() const { return true; }
    // Closes the run time's connection to this reference's server; the next call opens a new one.
    void _closeChannel(Environment& prmEnvironment = IT_chooseDefaultEnv());

    PPTR* _pptr() const { return itsPptr; }
    void _pptr(PPTR* prmPptr) { itsPptr = prmPptr; }

    // Marker of the object's interface ("ObjSrv_Database"); "" when unknown.
    const char* _interfaceMarker() const;
    // The stringified reference ("IOR:..."); servants get their reference on the first listener.
    std::string _object_to_string() const;

    // The object's part of the interface with the given marker, as that interface's pointer
    // (a void* to static_cast to I*), found through the marker's proxy factory; null, with
    // BAD_PARAM minor 10023 in the environment, when the object has no such part.
    static void* _castDown(Object* prmObject, const char* prmMarker, Environment& prmEnvironment);

private:
    friend void release(Object*);
    friend bool rk::orb::tryDuplicate(Object*);
    friend class PPTR;
    std::atomic<ULong> itsRefs{1};
    PPTR* itsPptr = nullptr;
};

// Null-safe reference operations.
inline bool is_nil(const Object* prmObject) { return prmObject == nullptr; }
// One reference less; the object is deleted with its last reference.
void release(Object* prmObject);

// Base of every dispatcher (proxy side and TIE side).
class PPTR {
public:
    // Dispatcher of a proxy built on a reference record (copied) or a stringified reference
    // ("IOR:..."; null gives an empty proxy). Links itself into prmObject.
    PPTR(const ObjectReferenceImpl* prmReference, void* prmProxy, Object* prmObject, unsigned char prmFlag = 1);
    PPTR(const char* prmReferenceText, void* prmProxy, Object* prmObject, unsigned char prmFlag = 1);
    // Dispatcher of a TIE object: registers prmObject as a servant of this process under a new
    // object key that is never reused. prmMarker, when not empty, is put in front of the key.
    PPTR(Object* prmObject, const char* prmMarker, LoaderClass* prmLoader, const char* prmInterfaceMarker,
         void* prmServant);
    PPTR(const PPTR&) = delete;
    PPTR& operator=(const PPTR&) = delete;
    virtual ~PPTR();

    // The skeleton: answers true when it handled the request. The default refuses it.
    virtual bool dispatch(Request& prmRequest, unsigned char prmFinalTarget, Object* prmTarget);

    bool isServant() const;
    Object* object() const;
    void* servant() const;
    // Proxy side: the reference record (null for an empty proxy).
    const ObjectReferenceImpl* reference() const;
    // Servant side: the object key.
    const std::string& objectKey() const;
    const char* interfaceMarker() const;
    void interfaceMarker(const char* prmMarker);

    struct State;

private:
    std::unique_ptr<State> itsState;
};

}  // namespace CORBA
