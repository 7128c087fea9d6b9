// Proxy constructors, the proxy factories of the eleven interfaces, the recording of markers and
// repository identifiers, and the non-template parts of the shared stub procedure.
#include <cstring>
#include <memory>

#include "idl/ObjSrv.h"

namespace rk::idl {

// Answers true only when both marks agree: the minor code for a connection closed before the
// write, and a completion status of COMPLETED_NO. A user exception or a system exception with
// another minor code answers false.
bool neverDelivered(const CORBA::Environment& prmEnv) {
    const CORBA::SystemException* failure = CORBA::SystemException::_narrow(prmEnv.exception());
    return failure != nullptr && failure->minor() == CORBA::MINOR_CLOSED_BEFORE_WRITE &&
           failure->completed() == CORBA::COMPLETED_NO;
}

// Swaps the user exception found in prmEnv for a typed TCException whose members are read from the
// reply. With any other exception identifier it returns before reading, so prmEnv and the stream
// stay as they were.
void decodeServerException(CORBA::Request& prmRequest, CORBA::Environment& prmEnv) {
    if (CORBA::UserException::_narrow(prmEnv.exception()) == nullptr) return;
    const char* id = prmEnv.exception_id();
    if (id == nullptr || std::strcmp(id, "ObjSrv::TCException") != 0) return;
    auto decoded = std::make_unique<ObjSrv::TCException>();
    decoded->decodeOp(prmRequest);
    // A separate environment takes the decoding result, so prmEnv keeps its exception until the
    // members are known to have decoded. On the early return the unique_ptr frees the half-filled
    // object.
    CORBA::Environment probe;
    if (prmRequest.isException(probe)) {
        prmRequest.checkEnv(prmEnv);  // the exception's members did not decode: MARSHAL
        return;
    }
    prmEnv = decoded.release();
}

// Throws only for a caller that used the default environment, recognised by its address and not by
// its contents. An environment of the caller's own keeps its exception for the caller to test.
void raiseDefault(CORBA::Environment& prmEnv) {
    if (!prmEnv || &prmEnv != &CORBA::IT_chooseDefaultEnv()) return;
    // Taking the exception out first leaves the default environment empty for the next call. The
    // unique_ptr frees the original while the throw unwinds, which works because _raise throws a
    // copy, as TCException's does.
    std::unique_ptr<CORBA::Exception> failure(prmEnv._retn());
    failure->_raise();
}

// Drops just the BAD_PARAM that carries the narrow-failure minor code; other failures stay in
// prmEnv. The null test comes first so that strcmp runs only when a system exception is present.
void clearNarrowFailureOf(CORBA::Environment& prmEnv) {
    const CORBA::SystemException* failure = CORBA::SystemException::_narrow(prmEnv.exception());
    if (failure != nullptr && std::strcmp(prmEnv.exception_id(), "CORBA::StExcep::BAD_PARAM") == 0 &&
        failure->minor() == CORBA::MINOR_NARROW_FAILED)
        prmEnv.exception_free();
}

}  // namespace rk::idl

// Token pasting picks the dispatch class: NAME given as Cursor creates a Cursor_dispatch, which
// must already be declared.
#define RK_IDL_PROXY_CONSTRUCTORS(SCOPE, NAME)                                             \
    SCOPE::NAME::NAME(const CORBA::ObjectReferenceImpl* prmReference) : CORBA::Object(0) { \
        new NAME##_dispatch(prmReference, this, this);                                     \
    }                                                                                      \
    SCOPE::NAME::NAME(const char* prmReferenceText) : CORBA::Object(0) {                   \
        new NAME##_dispatch(prmReferenceText, this, this);                                 \
    }

namespace Notif {
RK_IDL_PROXY_CONSTRUCTORS(Notif, NotificationAgent)
RK_IDL_PROXY_CONSTRUCTORS(Notif, Progress)
}  // namespace Notif

namespace ObjSrv {
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, DatabaseManager)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, Database)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, Session)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, Transaction)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, Table)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, Cursor)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, TObject)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, Service)
RK_IDL_PROXY_CONSTRUCTORS(ObjSrv, SignalInstance)
}  // namespace ObjSrv
#undef RK_IDL_PROXY_CONSTRUCTORS

namespace {

// The unit's run-time object and one factory per interface, built at load in this order and
// destroyed at unload in the reverse order.
[[maybe_unused]] CORBA::px theUnitPx;
Notif::NotificationAgentProxyFactoryClass theNotificationAgentFactory(1);
Notif::ProgressProxyFactoryClass theProgressFactory(1);
ObjSrv::DatabaseManagerProxyFactoryClass theDatabaseManagerFactory(1);
ObjSrv::DatabaseProxyFactoryClass theDatabaseFactory(1);
ObjSrv::SessionProxyFactoryClass theSessionFactory(1);
ObjSrv::TransactionProxyFactoryClass theTransactionFactory(1);
ObjSrv::TableProxyFactoryClass theTableFactory(1);
ObjSrv::CursorProxyFactoryClass theCursorFactory(1);
ObjSrv::TObjectProxyFactoryClass theTObjectFactory(1);
ObjSrv::ServiceProxyFactoryClass theServiceFactory(1);
ObjSrv::SignalInstanceProxyFactoryClass theSignalInstanceFactory(1);

// Returns a value so that the calls can initialise theRecords, which is what makes them run at
// load.
template <class I>
int recordInterface() {
    return CORBA::IT_implTable.record(I::IT_marker, I::IT_repositoryId);
}

// Marker and repository identifier of the exception and of each interface, in this order.
[[maybe_unused]] const int theRecords[] = {
    CORBA::IT_implTable.record("ObjSrv_TCException", "IDL:ObjSrv/TCException:1.0"),
    recordInterface<ObjSrv::DatabaseManager>(),
    recordInterface<ObjSrv::Database>(),
    recordInterface<ObjSrv::Session>(),
    recordInterface<ObjSrv::Transaction>(),
    recordInterface<ObjSrv::Table>(),
    recordInterface<ObjSrv::Cursor>(),
    recordInterface<ObjSrv::TObject>(),
    recordInterface<ObjSrv::Service>(),
    recordInterface<ObjSrv::SignalInstance>(),
    recordInterface<Notif::NotificationAgent>(),
    recordInterface<Notif::Progress>(),
};

}  // namespace
