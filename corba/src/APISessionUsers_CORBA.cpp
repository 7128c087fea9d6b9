// Sessions: connected users, transactions found by name, messages, subscriptions
// and the signal lists.
#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "ValueConversion.h"

namespace {
// The CORBA mapping does not allow a null pointer as a string argument, so null is sent as an
// empty text.
const char* TextOrEmpty(const char* prmTextP) { return prmTextP != nullptr ? prmTextP : ""; }
}  // namespace

// Fills two lists that belong together by position: host i is the one of user i. They are cleared
// first, and the result is true just when at least one user was received, so a successful request
// that finds nobody gives false as well.
bool APISession_CORBA::LoadConnectedUsers(std::vector<TCString>& prmUsersOut, std::vector<TCString>& prmHostsOut,
                                          bool prmIncludeSelf) {
    prmUsersOut.clear();
    prmHostsOut.clear();
    const CorbaFailure failure = RunFramed([&] {
        rk::idl::Var<ObjSrv::UserInfoSeq> users;
        if (itsSessionRef->GetConnectedUsers(users.out(), prmIncludeSelf ? 1 : 0) != 0 || users.isNil()) return;
        const ObjSrv::UserInfoSeq& list = *users.in();
        for (CORBA::ULong i = 0; i < list.length(); ++i) {
            prmUsersOut.emplace_back(TextOrEmpty(list[i].name.in()));
            prmHostsOut.emplace_back(TextOrEmpty(list[i].detail.in()));
        }
    });
    return failure == CorbaFailure::kNone && !prmUsersOut.empty();
}

// Returns the wrapper already known for the server's transaction, or makes and publishes a new
// one. The result is null if nothing is found, the request fails or the registry refuses the
// wrapper.
TCPtr<APITransaction> APISession_CORBA::FindTransaction(const char* prmTrnNameP) {
    TCPtr<APITransaction> result;
    RunFramed([&] {
        ObjSrv::Transaction_var found;
        itsSessionRef->FindTransaction(TextOrEmpty(prmTrnNameP), found.out());
        if (found.in() == nullptr || found->_isNull()) return;
        // Searching by reference first avoids a second wrapper for the same server transaction.
        if (TCPtr<APITransaction_CORBA> known = APITransaction_CORBA::FindByRef(found.in())) {
            result = known;
            return;  // the wrapper keeps its own reference; this one goes with its holder
        }
        // Owned by the registry alone: no session or parent transaction holds it.
        TCPtr<APITransaction_CORBA> wrapper(
            new APITransaction_CORBA(*this, APITransaction_CORBA::NextTransactionHandle(), nullptr));
        // _retn passes the reference on without releasing it. It is set before Publish because a
        // registered transaction without a reference counts as ended.
        wrapper->SetTransactionRef(found._retn());
        if (APITransaction::Publish(wrapper)) result = wrapper;
    });
    return result;
}

int32_t APISession_CORBA::SubscribeToTableTriggers(const char* prmTableNameP, int32_t prmNotifMask, bool prmFlag) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        result = itsSessionRef->SubscribeToClassNotification(TextOrEmpty(prmTableNameP), prmNotifMask, prmFlag ? 1 : 0);
    });
    // If the request did not return, result is still kUndefinedError when it gets here.
    return StatusAfter(failure, result);
}

int32_t APISession_CORBA::SubscribeToOperNotification(const char* prmNameP, int32_t prmValue) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed(
        [&] { result = itsSessionRef->SubscribeToOperNotification(TextOrEmpty(prmNameP), prmValue); });
    return StatusAfter(failure, result);
}

void APISession_CORBA::PostMessage(int32_t prmMessageId, const std::vector<RecordField>& prmArgs,
                                   const char* prmUserNameP) {
    // The constructor argument only reserves room; the sequence has no elements until length() is
    // called. Three arguments need both: room for 3, then a length of 3.
    ObjSrv::ValueSeq arguments(static_cast<CORBA::ULong>(prmArgs.size()));
    arguments.length(static_cast<CORBA::ULong>(prmArgs.size()));
    // An argument that cannot be sent (a list of IDs, an unknown type) keeps the
    // sequence element's initial value.
    for (CORBA::ULong i = 0; i < arguments.length(); ++i)
        ToIDLValue(arguments[i], prmArgs[i].valueType, prmArgs[i].value, nullptr);
    // The arguments were converted before the frame, so just the request runs in it. The method
    // has no result, so a failure is not returned to the caller.
    RunFramed([&] { itsSessionRef->PostMessage(TextOrEmpty(prmUserNameP), prmMessageId, arguments); });
}
