#pragma once
// Proxy factories, the factory table (binding by marker and host) and the implementation table
// (marker <-> repository identifier).
#include <string>

#include "orb/Request.h"

namespace CORBA {

// Registers a factory under an interface marker for its lifetime; the run time makes the proxies
// of that interface through the first registered factory that is still alive.
class ProxyFactory {
public:
    ProxyFactory(const char* prmMarker, unsigned char prmFlag = 1);
    ProxyFactory(const ProxyFactory&) = delete;
    ProxyFactory& operator=(const ProxyFactory&) = delete;
    virtual ~ProxyFactory();

    const char* marker() const { return itsMarker.c_str(); }
    // Appends prmMarker to prmList.
    static void add(_IDL_SEQUENCE_string& prmList, const char* prmMarker);
    // Binds a reference of this factory's interface (FactoryTable::New with this marker).
    virtual void* bind(const char* prmMarkerServer, const char* prmHost, Environment& prmEnvironment);

private:
    std::string itsMarker;
};

// The operations through which the run time makes proxies. A generated factory derives from both
// this class and ProxyFactory and overrides the operations below.
class ObjectFactoryClass {
public:
    explicit ObjectFactoryClass(int prmValue = 0) { (void)prmValue; }
    virtual ~ObjectFactoryClass() = default;

    // New proxy as the interface's pointer (void* of I*).
    virtual void* NewProxyFromReference(const ObjectReferenceImpl* prmReference, Environment& prmEnvironment);
    virtual void* NewProxyFromString(const char* prmReferenceText, Environment& prmEnvironment);
    virtual void* NewEmptyProxy();
    // The same, as the proxy's CORBA::Object part (null stays null).
    virtual Object* NewObjectFromReference(const ObjectReferenceImpl* prmReference, Environment& prmEnvironment);
    virtual Object* NewObjectFromString(const char* prmReferenceText, Environment& prmEnvironment);
    virtual Object* NewEmptyObject();
    // The object's part of the named interface as that interface's pointer, or null. The base
    // answers the object itself for "Object" / "CORBA::Object", null otherwise.
    virtual void* IT_castUp(Object* prmObject, const char* prmInterfaceName, Environment& prmEnvironment);
    // The dispatcher of a proxy given as its interface pointer; the base answers null.
    virtual PPTR* _pptr(void* prmProxy);
    // Appends the names of the base interfaces; the base appends "CORBA::Object".
    virtual void baseInterfaces(_IDL_SEQUENCE_string& prmList);
    // Deletes a proxy given as its interface pointer; null is ignored.
    virtual void DeleteProxy(void* prmProxy);
};

class FactoryTable {
public:
    constexpr FactoryTable() = default;
    // Binds by marker and host: prmMarkerServer is "marker:server" (the object key is the server
    // name, or the whole text when there is no ':'); prmHost is "host" or "host:port" (port 1570
    // by default). Sends nothing. Answers the proxy (interface pointer of prmMarker, owned by the
    // caller; the same proxy for the same reference) or null, with the failure in prmEnvironment.
    // A null marker-server text and host ask for an object of this process: null, nothing bound.
    void* New(const char* prmMarkerServer, Environment& prmEnvironment, Context& prmContext, const char* prmHost,
              const char* prmMarker, const char* prmInterfaceMarker);
    // The live factory registered under prmMarker, or null.
    ObjectFactoryClass* find(const char* prmMarker) const;
};
extern FactoryTable Factory;

class ImplTable {
public:
    constexpr ImplTable() = default;
    // Records marker <-> repository identifier; answers 1.
    int record(const char* prmMarker, const char* prmRepositoryId);
    // "" when unknown.
    std::string repositoryId(const char* prmMarker) const;
    std::string marker(const char* prmRepositoryId) const;
};
extern ImplTable IT_implTable;

// One per unit that holds generated code; carries nothing.
class px {
public:
    px() = default;
};

}  // namespace CORBA
