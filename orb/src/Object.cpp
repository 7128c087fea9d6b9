/*
 * Ties each object to its PPTR, which holds either a proxy's reference or a servant's key, and
 * runs both through one reference count. A PPTR constructor hooks itself into the object and
 * registers what it needs with the Runtime: a channel user for a proxy with an address, an object
 * key for a servant. Object's methods then answer from that PPTR. When release drops the last
 * reference, the object leaves the registries first and is deleted after, and its destructor
 * deletes the PPTR, which undoes its own registrations.
 */
#include "Internal.h"

namespace CORBA {

// A servant fills servantPointer and objectKey, a proxy fills proxy and reference. markerMutex
// guards interfaceMarker alone, the one field that changes after construction.
struct PPTR::State {
    Object* object = nullptr;
    void* proxy = nullptr;
    bool servant = false;
    void* servantPointer = nullptr;
    std::unique_ptr<ObjectReferenceImpl> reference;
    std::string objectKey;
    std::string interfaceMarker;
    std::mutex markerMutex;
};

Object::Object(int) {}

Object::~Object() {
    PPTR* pptr = itsPptr;
    // Cleared before the delete, so that ~PPTR finds itself already unhooked and leaves this
    // object alone.
    itsPptr = nullptr;
    delete pptr;
}

void* Object::_deref() { return this; }

Object* Object::__duplicate(Environment&) {
    // Relaxed is enough: the caller already holds a reference, so the count cannot reach 0
    // meanwhile.
    itsRefs.fetch_add(1, std::memory_order_relaxed);
    return this;
}

bool Object::_isNull() const {
    if (itsPptr == nullptr) return true;
    if (itsPptr->isServant()) return false;
    const ObjectReferenceImpl* reference = itsPptr->reference();
    return reference == nullptr || reference->isNil();
}

// A proxy whose reference text did not parse still counts as remote, although _isNull is true for
// it too.
bool Object::_isRemote() const { return itsPptr != nullptr && !itsPptr->isServant(); }

void Object::_closeChannel(Environment&) {
    if (itsPptr == nullptr || itsPptr->isServant()) return;
    const ObjectReferenceImpl* reference = itsPptr->reference();
    // A proxy held by others too (one proxy serves every holder of a reference) is in use.
    if (reference != nullptr && reference->hasAddress)
        rk::orb::Runtime::instance().closeChannel(reference->host, reference->port, _refCount() > 1);
}

const char* Object::_interfaceMarker() const { return itsPptr ? itsPptr->interfaceMarker() : ""; }

std::string Object::_object_to_string() const {
    if (itsPptr == nullptr) return ObjectReferenceImpl().toString();
    if (!itsPptr->isServant()) {
        const ObjectReferenceImpl* reference = itsPptr->reference();
        return reference ? reference->toString() : ObjectReferenceImpl().toString();
    }
    // A servant needs an address that others can call, so this may open the loopback listener; if
    // that fails, the text is that of a default reference.
    auto listener = rk::orb::Runtime::instance().listener("127.0.0.1");
    if (!listener) return ObjectReferenceImpl().toString();
    return ObjectReferenceImpl::makeIiop(rk::orb::Runtime::instance().repoIdOf(itsPptr->interfaceMarker()),
                                         listener->address(), listener->port(), itsPptr->objectKey())
        .toString();
}

void* Object::_castDown(Object* prmObject, const char* prmMarker, Environment& prmEnvironment) {
    if (prmObject == nullptr) return nullptr;
    void* part = nullptr;
    if (ObjectFactoryClass* factory = rk::orb::Runtime::instance().factory(prmMarker ? prmMarker : ""))
        part = factory->IT_castUp(prmObject, prmMarker, prmEnvironment);
    // Reached both without a factory for the marker and when the factory refuses; a null object
    // returned earlier without an exception.
    if (part == nullptr) prmEnvironment = new BAD_PARAM(MINOR_NARROW_FAILED, COMPLETED_NO);
    return part;
}

void release(Object* prmObject) {
    if (prmObject == nullptr) return;
    // fetch_sub answers the count before the subtraction: from 2 it answers 2 and the object
    // stays, from 1 it answers 1 and this thread destroys it.
    if (prmObject->itsRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    rk::orb::Runtime::instance().forgetProxy(prmObject);
    // Done before the delete, because ~PPTR would unregister only from within ~Object, when the
    // derived parts are already gone.
    if (prmObject->itsPptr != nullptr && prmObject->itsPptr->isServant())
        rk::orb::Runtime::instance().unregisterServant(prmObject->itsPptr->objectKey(), prmObject);
    delete prmObject;
}

namespace {
// A proxy uses the channel to its server's host:port for as long as it lives.
bool usesChannel(const std::unique_ptr<ObjectReferenceImpl>& prmReference) {
    return prmReference != nullptr && prmReference->hasAddress;
}
}  // namespace

PPTR::PPTR(const ObjectReferenceImpl* prmReference, void* prmProxy, Object* prmObject, unsigned char)
    : itsState(std::make_unique<State>()) {
    itsState->object = prmObject;
    itsState->proxy = prmProxy;
    if (prmReference != nullptr) itsState->reference = std::make_unique<ObjectReferenceImpl>(*prmReference);
    if (usesChannel(itsState->reference))
        rk::orb::Runtime::instance().addChannelUser(itsState->reference->host, itsState->reference->port);
    // From here on ~Object deletes this PPTR, so it must come from new.
    if (prmObject != nullptr) prmObject->itsPptr = this;
}

PPTR::PPTR(const char* prmReferenceText, void* prmProxy, Object* prmObject, unsigned char)
    : itsState(std::make_unique<State>()) {
    itsState->object = prmObject;
    itsState->proxy = prmProxy;
    ObjectReferenceImpl parsed;
    // Text that does not parse leaves reference null: the object is then null and no channel user
    // is counted.
    if (prmReferenceText != nullptr && ObjectReferenceImpl::fromString(prmReferenceText, parsed))
        itsState->reference = std::make_unique<ObjectReferenceImpl>(std::move(parsed));
    if (usesChannel(itsState->reference))
        rk::orb::Runtime::instance().addChannelUser(itsState->reference->host, itsState->reference->port);
    if (prmObject != nullptr) prmObject->itsPptr = this;
}

PPTR::PPTR(Object* prmObject, const char* prmMarker, LoaderClass*, const char* prmInterfaceMarker, void* prmServant)
    : itsState(std::make_unique<State>()) {
    itsState->object = prmObject;
    itsState->servant = true;
    itsState->servantPointer = prmServant;
    itsState->interfaceMarker = prmInterfaceMarker ? prmInterfaceMarker : "";
    itsState->objectKey = rk::orb::Runtime::instance().newObjectKey(prmMarker);
    if (prmObject != nullptr) {
        prmObject->itsPptr = this;
        // Last, since a lookup by key can find the object from now on and needs its marker, key
        // and PPTR in place.
        rk::orb::Runtime::instance().registerServant(itsState->objectKey, prmObject);
    }
}

PPTR::~PPTR() {
    if (itsState->servant) rk::orb::Runtime::instance().unregisterServant(itsState->objectKey, itsState->object);
    // Matches the addChannelUser of the constructor; the reference is not changed in between, so
    // host and port are the same.
    if (usesChannel(itsState->reference))
        rk::orb::Runtime::instance().removeChannelUser(itsState->reference->host, itsState->reference->port);
    if (itsState->object != nullptr && itsState->object->itsPptr == this) itsState->object->itsPptr = nullptr;
}

bool PPTR::dispatch(Request& prmRequest, unsigned char prmFinalTarget, Object*) {
    if (prmFinalTarget) prmRequest.makeRuntimeException2();
    return false;
}

bool PPTR::isServant() const { return itsState->servant; }
Object* PPTR::object() const { return itsState->object; }
void* PPTR::servant() const { return itsState->servantPointer; }
const ObjectReferenceImpl* PPTR::reference() const { return itsState->reference.get(); }
const std::string& PPTR::objectKey() const { return itsState->objectKey; }

const char* PPTR::interfaceMarker() const {
    std::lock_guard<std::mutex> guard(itsState->markerMutex);
    // Looked up on first use and again while it stays empty, so a type recorded later is still
    // found. The pointer returned is into the stored string and holds until the marker is set
    // again or the PPTR goes.
    if (itsState->interfaceMarker.empty() && itsState->reference)
        itsState->interfaceMarker = rk::orb::Runtime::instance().markerOf(itsState->reference->typeId);
    return itsState->interfaceMarker.c_str();
}

void PPTR::interfaceMarker(const char* prmMarker) {
    std::lock_guard<std::mutex> guard(itsState->markerMutex);
    itsState->interfaceMarker = prmMarker ? prmMarker : "";
}

}  // namespace CORBA

namespace rk::orb {

// A plain increment could raise 0 to 1 on an object that release is already deleting. Here a count
// of 1 becomes 2 and answers true, while 0 stays and answers false. A failed exchange reloads
// count, so the loop tests the new value. The caller must make sure that the object's memory still
// exists during the call.
bool tryDuplicate(CORBA::Object* prmObject) {
    CORBA::ULong count = prmObject->itsRefs.load(std::memory_order_acquire);
    while (count != 0) {
        if (prmObject->itsRefs.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

}  // namespace rk::orb
