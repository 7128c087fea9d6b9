/*
 * Registers proxy factories by marker and turns a bind into a proxy. ProxyFactory::bind passes its
 * own marker to FactoryTable::New, which reads the server and host texts, builds an IIOP reference
 * from them and asks Runtime for the proxy. The tables work through the one Runtime instance, so
 * factories and implementation records are shared by the whole process. ObjectFactoryClass
 * supplies defaults that create nothing, for derived factories to replace.
 */
#include <cstdlib>

#include "Internal.h"

namespace CORBA {

FactoryTable Factory;
ImplTable IT_implTable;

using rk::orb::Runtime;

// Runtime gets the pointer while only this base part is built; a virtual call made on it at this
// moment would not reach a derived factory.
ProxyFactory::ProxyFactory(const char* prmMarker, unsigned char) : itsMarker(prmMarker ? prmMarker : "") {
    Runtime::instance().addFactory(itsMarker, this);
}

ProxyFactory::~ProxyFactory() { Runtime::instance().removeFactory(this); }

// The sequence is lengthened first, because the new element's index is valid only after that.
void ProxyFactory::add(_IDL_SEQUENCE_string& prmList, const char* prmMarker) {
    const ULong at = prmList.length();
    prmList.length(at + 1);
    prmList[at] = prmMarker;
}

void* ProxyFactory::bind(const char* prmMarkerServer, const char* prmHost, Environment& prmEnvironment) {
    Context context;
    return Factory.New(prmMarkerServer, prmEnvironment, context, prmHost, itsMarker.c_str(), itsMarker.c_str());
}

void* ObjectFactoryClass::NewProxyFromReference(const ObjectReferenceImpl*, Environment&) { return nullptr; }
void* ObjectFactoryClass::NewProxyFromString(const char*, Environment&) { return nullptr; }
void* ObjectFactoryClass::NewEmptyProxy() { return nullptr; }
Object* ObjectFactoryClass::NewObjectFromReference(const ObjectReferenceImpl*, Environment&) { return nullptr; }
Object* ObjectFactoryClass::NewObjectFromString(const char*, Environment&) { return nullptr; }
Object* ObjectFactoryClass::NewEmptyObject() { return nullptr; }

// The result is an Object pointer held as void*, so it must be cast back to Object* and not to a
// derived type. An unknown interface name gives null without setting an exception.
void* ObjectFactoryClass::IT_castUp(Object* prmObject, const char* prmInterfaceName, Environment&) {
    if (prmObject == nullptr) return nullptr;
    if (_interfaceCmp(prmInterfaceName, "Object") == 0 || _interfaceCmp(prmInterfaceName, "CORBA::Object") == 0)
        return prmObject;
    return nullptr;
}

PPTR* ObjectFactoryClass::_pptr(void*) { return nullptr; }

void ObjectFactoryClass::baseInterfaces(_IDL_SEQUENCE_string& prmList) { ProxyFactory::add(prmList, "CORBA::Object"); }

void ObjectFactoryClass::DeleteProxy(void*) {}

void* FactoryTable::New(const char* prmMarkerServer, Environment& prmEnvironment, Context&, const char* prmHost,
                        const char* prmMarker, const char*) {
    if (prmMarkerServer == nullptr && prmHost == nullptr) return nullptr;  // no server of this process is bound
    // "marker:server": the server name is the object key.
    std::string key = prmMarkerServer ? prmMarkerServer : "";
    // Only the first colon divides: "Acct:bank:1" gives the key "bank:1". Text without a colon is
    // the key as a whole.
    const size_t colon = key.find(':');
    if (colon != std::string::npos) key.erase(0, colon + 1);
    // "host" or "host:port"; an empty host is this machine.
    std::string host = prmHost ? prmHost : "";
    ULong port = ORB::DEFAULT_PORT;
    const size_t portAt = host.rfind(':');
    // Only a single colon introduces a port: "box:2000" is split, whereas an IPv6 address such as
    // "::1" stays whole and gets the default port.
    if (portAt != std::string::npos && host.find(':') == portAt) {
        const std::string portText = host.substr(portAt + 1);
        char* end = nullptr;
        const unsigned long value = std::strtoul(portText.c_str(), &end, 10);
        // "box:", "box:20x", "box:0" and "box:70000" all end here. A number too large for strtoul
        // comes back as ULONG_MAX and fails the range check too.
        if (portText.empty() || *end != '\0' || value == 0 || value > 65535) {
            // The environment takes ownership of the exception and deletes it later.
            prmEnvironment = new BAD_PARAM(0, COMPLETED_NO);
            return nullptr;
        }
        port = static_cast<ULong>(value);
        host.erase(portAt);
    }
    // Comes after the port is cut off, so that ":2000" also means this machine, on port 2000.
    if (host.empty()) host = "localhost";
    const std::string repoId = Runtime::instance().repoIdOf(prmMarker ? prmMarker : "");
    const ObjectReferenceImpl reference = ObjectReferenceImpl::makeIiop(repoId, host, static_cast<UShort>(port), key);
    return Runtime::instance().proxyFor(reference, prmMarker, prmEnvironment);
}

ObjectFactoryClass* FactoryTable::find(const char* prmMarker) const {
    return Runtime::instance().factory(prmMarker ? prmMarker : "");
}

// The result is 1 in every case and says nothing about what was recorded.
int ImplTable::record(const char* prmMarker, const char* prmRepositoryId) {
    Runtime::instance().recordImpl(prmMarker ? prmMarker : "", prmRepositoryId ? prmRepositoryId : "");
    return 1;
}

std::string ImplTable::repositoryId(const char* prmMarker) const {
    return Runtime::instance().repoIdOf(prmMarker ? prmMarker : "");
}

std::string ImplTable::marker(const char* prmRepositoryId) const {
    return Runtime::instance().markerOf(prmRepositoryId ? prmRepositoryId : "");
}

}  // namespace CORBA
