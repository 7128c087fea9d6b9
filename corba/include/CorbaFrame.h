#pragma once
// The frame of every remote call: one process-wide lock serialises the calls;
// a CORBA failure is reported on standard error and turned into an event for the
// process-wide event callback, or thrown as RKEvent when none is registered.
#include <cstdint>

#include "APIResultCodes.h"
#include "TCCriticalSection.h"
#include "idl/ObjSrv.h"

// The lock around every remote call of the process; a holder may enter it again.
// It lives until the process ends, after every object that could take it.
TCCriticalSection& CorbaCallLock();

enum class CorbaFailure { kNone, kCommunication, kSystem, kServer };

// Report, event and delivery of one failure. Each either returns (the callback
// took the event) or throws the event.
void ReportCommunicationFailure(const CORBA::SystemException& prmException);
void ReportSystemFailure(const CORBA::SystemException& prmException);
void ReportServerException(const ObjSrv::TCException& prmException);
// Any other user exception (one the operation does not declare, or one that came
// on an attribute read) is reported like an unexpected system exception.
void ReportUnexpectedUserException(const CORBA::UserException& prmException);

// Runs prmBody and reports a CORBA failure that leaves it. Any other exception
// passes through unchanged. For the few remote calls made without the call lock.
template <class Body>
CorbaFailure RunReported(Body&& prmBody) {
    try {
        prmBody();
        return CorbaFailure::kNone;
    } catch (const CORBA::COMM_FAILURE& prmException) {
        ReportCommunicationFailure(prmException);
        return CorbaFailure::kCommunication;
    } catch (const CORBA::SystemException& prmException) {
        ReportSystemFailure(prmException);
        return CorbaFailure::kSystem;
    } catch (const ObjSrv::TCException& prmException) {
        ReportServerException(prmException);
        return CorbaFailure::kServer;
    } catch (const CORBA::UserException& prmException) {
        ReportUnexpectedUserException(prmException);
        return CorbaFailure::kSystem;
    }
}

// Runs prmBody under the call lock. A CORBA failure leaves the body; the lock is
// left before it is reported. Any other exception passes through unchanged.
template <class Body>
CorbaFailure RunFramed(Body&& prmBody) {
    return RunReported([&prmBody] {
        TCScopedLock lock(CorbaCallLock());
        prmBody();
    });
}

// The status of an operation: its own result, or -5 / -2 after a reported failure.
inline int32_t StatusAfter(CorbaFailure prmFailure, int32_t prmResult) {
    switch (prmFailure) {
        case CorbaFailure::kNone: return prmResult;
        case CorbaFailure::kSystem: return APIResult::kUndefinedError;
        default: return APIResult::kRemoteFailure;
    }
}
