// Objects, links and batches of a transaction over the server protocol: single
// objects got, found and made, objects deleted by condition, links made and
// removed one by one, and batches of records and of links saved in one request,
// with or without progress reports.
#include <string>

#include "APICondition.h"
#include "APIDBObject_CORBA.h"
#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "ProgressWait.h"
#include "Progress_i.h"
#include "TCException.h"
#include "ValueConversion.h"
#include "platform/DebugOutput.h"

namespace {

const char* TextOrEmpty(const char* prmTextP) { return prmTextP != nullptr ? prmTextP : ""; }

// The object once published; its status, from the object alone. An object that was
// not made, or whose transaction closed its contents meanwhile, goes here.
int32_t Published(TCPtr<APIDBObject>& prmObjectOut, const TCPtr<APIDBObject_CORBA>& prmObject) {
    prmObjectOut.Release();
    if (prmObject->GetHandle() == 0 || !APIDBObject::Publish(prmObject)) return APIResult::kUndefinedError;
    prmObjectOut = prmObject.Get();
    return 0;
}

// The serialised text of a condition; false when it has none (too large to write).
bool SerialisedText(const TCPtr<APICondition>& prmCondition, TCString& prmTextOut) {
    try {
        prmTextOut = prmCondition->GetSerialisedText();
        return true;
    } catch (const TCException&) {
        return false;
    }
}

// The texts of the conditions, as a sequence with room for one more; false when a
// condition is missing or has no text.
bool ConditionTexts(const std::vector<TCPtr<APICondition>>& prmConditions, ObjSrv::StringSeq& prmTextsOut) {
    const auto count = static_cast<CORBA::ULong>(prmConditions.size());
    prmTextsOut = ObjSrv::StringSeq(count + 1);
    prmTextsOut.length(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
        TCString text;
        if (!prmConditions[i] || !SerialisedText(prmConditions[i], text)) return false;
        prmTextsOut[i] = text.CStr();
    }
    return true;
}

}  // namespace

// ---- Single objects ---------------------------------------------------------------------

int32_t APITransaction_CORBA::GetNewObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP) {
    return Published(prmObjectOut, new APIDBObject_CORBA(TCPtr<APITransaction>(this), TextOrEmpty(prmTableNameP)));
}

int32_t APITransaction_CORBA::FindObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP,
                                         const TCPtr<APICondition>& prmCondition) {
    const TCPtr<APIDBObject_CORBA> object(
        new APIDBObject_CORBA(TCPtr<APITransaction>(this), TextOrEmpty(prmTableNameP), prmCondition));
    // Used up, found or not.
    if (prmCondition) prmCondition->Release();
    return Published(prmObjectOut, object);
}

int32_t APITransaction_CORBA::GetObject(TCPtr<APIDBObject>& prmObjectOut, int32_t prmRecordId) {
    return Published(prmObjectOut, new APIDBObject_CORBA(TCPtr<APITransaction>(this), "", prmRecordId, false));
}

int32_t APITransaction_CORBA::DestroyAll(uint32_t& prmCountOut, const char* prmTableNameP,
                                         const TCPtr<APICondition>& prmCondition) {
    int32_t result = APIResult::kInvalidHandle;
    const CorbaFailure failure = RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        TCString text;  // empty: every object of the table
        if (prmCondition && !SerialisedText(prmCondition, text)) {
            result = APIResult::kUndefinedError;  // nothing can be sent; the condition stays
            return;
        }
        CORBA::ULong count = 0;
        result = itsTransactionRef->DeleteAllObjects(TextOrEmpty(prmTableNameP), text.CStr(), count);
        prmCountOut = count;
        if (prmCondition) prmCondition->Release();
    });
    return StatusAfter(failure, result);
}

// ---- Links ------------------------------------------------------------------------------

namespace {

// CreateNewLink or DestroyLink of the server transaction.
using LinkOperation = CORBA::Long (ObjSrv::Transaction::*)(CORBA::Long, const char*, CORBA::Long, CORBA::Environment&);

// One link request under the server's call lock; -3 when the transaction has ended.
int32_t SendLinkRequest(const ServerCallFrame& prmFrame, const ObjSrv::Transaction_var& prmRef,
                        LinkOperation prmOperation, int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) {
    int32_t result = APIResult::kInvalidHandle;
    const CorbaFailure failure = prmFrame.RunFramed([&] {
        if (!prmRef.isNil())
            result = (prmRef.in()->*prmOperation)(prmLeftId, TextOrEmpty(prmIndexNameP), prmRightId,
                                                  CORBA::IT_chooseDefaultEnv());
    });
    return StatusAfter(failure, result);
}

}  // namespace

int32_t APITransaction_CORBA::CreateNewLink(int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) {
    return SendLinkRequest(*this, itsTransactionRef, &ObjSrv::Transaction::CreateNewLink, prmLeftId, prmIndexNameP,
                           prmRightId);
}

int32_t APITransaction_CORBA::DestroyLink(int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) {
    return SendLinkRequest(*this, itsTransactionRef, &ObjSrv::Transaction::DestroyLink, prmLeftId, prmIndexNameP,
                           prmRightId);
}

int32_t APITransaction_CORBA::DestroyAllLinks(const char* prmTableNameP, const char* prmIndexNameP) {
    int32_t result = APIResult::kInvalidHandle;
    const CorbaFailure failure = RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        // The session's reference of the table; a table it does not know goes as nil.
        const TCPtr<APISession> session = GetSession();
        const auto* sessionP = dynamic_cast<const APISession_CORBA*>(session.Get());
        if (sessionP == nullptr) return;  // the session has gone: nothing to name the table by
        ObjSrv::Table* tableRef = sessionP->FindTableRef(TextOrEmpty(prmTableNameP));
        result = itsTransactionRef->DestroyAllLinks(tableRef, TextOrEmpty(prmIndexNameP));
    });
    return StatusAfter(failure, result);
}

int32_t APITransaction_CORBA::CreateNewLinksWithIds(int32_t& prmExtraOut, const char*, const char* prmIndexNameP,
                                                    int32_t, const std::vector<int32_t>& prmLeftIds,
                                                    const std::vector<int32_t>& prmRightIds) {
    prmExtraOut = 0;
    rk::platform::writeStandardError("Warn: CreateNewLinks with IDs is not batch optimised!\n");
    int32_t result = 0;
    for (size_t i = 0; i < prmLeftIds.size() && i < prmRightIds.size() && result == 0; ++i) {
        result = CreateNewLink(prmLeftIds[i], prmIndexNameP, prmRightIds[i]);
        if (result == 0) ++prmExtraOut;
    }
    return result;
}

// ---- Batches ----------------------------------------------------------------------------

namespace {

// Serves the reports of a batch job on the calling thread, which holds no call
// lock, until the final one; a lost server or a silent one ends the wait as a
// communication failure, and so does the release of the batch's transaction by
// another thread or a callback. The servant is released in every case.
void WaitForBatch(Progress_i*& prmServantP, uint32_t prmOwner, int32_t& prmResultOut, int32_t& prmExtraOut) {
    ProgressWaitEnd end;
    try {
        end = WaitForFinalReport(*prmServantP, [prmOwner] { return !APITransaction::IsRegistered(prmOwner); });
    } catch (...) {
        ReleaseProgressServant(prmServantP);  // what a callback let escape
        throw;
    }
    if (end != ProgressWaitEnd::kFinished) {
        ReleaseProgressServant(prmServantP);
        ThrowProgressWaitFailure(end);
    }
    prmResultOut = prmServantP->GetResult();
    prmExtraOut = prmServantP->GetExtra();
    ReleaseProgressServant(prmServantP);
}

// Releases a servant that a failed call left behind.
class ServantGuard {
public:
    explicit ServantGuard(Progress_i*& prmServantP) : itsServantP(prmServantP) {}
    ~ServantGuard() { ReleaseProgressServant(itsServantP); }
    ServantGuard(const ServantGuard&) = delete;
    ServantGuard& operator=(const ServantGuard&) = delete;

private:
    Progress_i*& itsServantP;
};

// One batch request under the server's call lock. Without a callback prmDirect sends
// it and gives the status and the second result; with one, prmSend sends it with the
// reference of a new progress servant (the transaction's handle goes to the callback)
// and the calling thread then serves the reports until the final one, without the
// call lock. prmAfter runs when the server answered. After a reported failure the
// second result is not written.
template <class Direct, class Send, class After>
int32_t SaveBatch(const ServerCallFrame& prmFrame, RKProgressCallback prmCallback, uint32_t prmOwner,
                  int32_t& prmExtraOut, Direct&& prmDirect, Send&& prmSend, After&& prmAfter) {
    int32_t result = APIResult::kUndefinedError;
    int32_t extra = 0;
    Progress_i* servantP = nullptr;
    ServantGuard guard(servantP);
    CorbaFailure failure = prmFrame.RunFramed([&] {
        if (prmCallback == nullptr) {
            result = prmDirect(extra);
        } else {
            servantP = new Progress_i(prmCallback, prmOwner);
            prmSend(servantP->GetTIERef());
            servantP->FollowChannel(CORBA::Channel::ofLastSentRequest());
        }
    });
    if (failure == CorbaFailure::kNone && servantP != nullptr)
        failure = RunReported([&] { WaitForBatch(servantP, prmOwner, result, extra); });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, result);
    prmAfter();
    prmExtraOut = extra;
    return result;
}

}  // namespace

int32_t APITransaction_CORBA::SaveBatchObjects(const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                                               const std::vector<std::vector<RecordField>>& prmRecords,
                                               const std::vector<uint8_t>& prmUpdateIfExists,
                                               RKProgressCallback prmCallback, int32_t& prmExtraOut) {
    // A reference of its own: a callback that ends the transaction during the wait
    // does not take the proxy away from under it.
    ObjSrv::Transaction_var ref = DuplicateRef();
    if (ref.isNil()) return APIResult::kInvalidHandle;

    // Converted before the call lock is taken.
    const auto fieldCount = static_cast<CORBA::ULong>(prmFieldNames.size());
    ObjSrv::StringSeq names(fieldCount + 1);
    names.length(fieldCount);
    for (CORBA::ULong i = 0; i < fieldCount; ++i) names[i] = prmFieldNames[i].CStr();
    const auto recordCount = static_cast<CORBA::ULong>(prmRecords.size());
    // Every value in one block, each row referring to its part of it: the block
    // outlives the rows.
    size_t valueCount = 0;
    for (const std::vector<RecordField>& record : prmRecords) valueCount += record.size();
    std::vector<ObjSrv::Value> cells(valueCount);
    ObjSrv::ValueSeqSeq rows(recordCount + 1);
    ObjSrv::BooleanSeq flags(recordCount + 1);
    rows.length(recordCount);
    flags.length(recordCount);
    // A value that cannot be sent refuses the whole batch: nothing is sent and no
    // condition is used up. Texts are sent from the records, which outlive the call.
    ConditionCollector conditions;
    size_t at = 0;
    for (CORBA::ULong i = 0; i < recordCount; ++i) {
        const std::vector<RecordField>& record = prmRecords[i];
        ObjSrv::ValueSeq& row = rows[i];
        const auto length = static_cast<CORBA::ULong>(record.size());
        row.replace(length, length, cells.data() + at, 0);
        at += length;
        for (CORBA::ULong j = 0; j < row.length(); ++j) {
            if (!ToIDLValue(row[j], record[j].valueType, record[j].value, &conditions, TextUse::Refer))
                return APIResult::kUndefinedError;
        }
        flags[i] = i < prmUpdateIfExists.size() && prmUpdateIfExists[i] != 0;
    }

    return SaveBatch(
        *this, prmCallback, GetHandle(), prmExtraOut,
        [&](int32_t& prmExtra) {
            CORBA::Long sent = 0;
            const int32_t status = ref->AddNewObjects(TextOrEmpty(prmTableNameP), names, rows, flags, sent);
            prmExtra = sent;
            return status;
        },
        [&](Notif::Progress* prmProgress) {
            ref->AddNewObjectsEx(TextOrEmpty(prmTableNameP), names, rows, flags, prmProgress);
        },
        [&] { ReleaseCollectedConditions(conditions); });
}

int32_t APITransaction_CORBA::SaveBatchLinks(int32_t& prmExtraOut, const char* prmLeftTableP, const char* prmIndexNameP,
                                             const char* prmRightTableP,
                                             const std::vector<TCPtr<APICondition>>& prmLeft,
                                             const std::vector<TCPtr<APICondition>>& prmRight, bool prmSearchIfExists,
                                             RKProgressCallback prmCallback) {
    ObjSrv::Transaction_var ref = DuplicateRef();
    if (ref.isNil()) return APIResult::kInvalidHandle;
    prmExtraOut = 0;
    // Every link needs both ends, each with a text to send.
    ObjSrv::StringSeq leftTexts;
    ObjSrv::StringSeq rightTexts;
    if (prmLeft.size() != prmRight.size() || !ConditionTexts(prmLeft, leftTexts) ||
        !ConditionTexts(prmRight, rightTexts))
        return APIResult::kUndefinedError;

    return SaveBatch(
        *this, prmCallback, GetHandle(), prmExtraOut,
        [&](int32_t& prmExtra) {
            CORBA::ULong made = 0;
            const int32_t status = ref->AddNewLinks(leftTexts, TextOrEmpty(prmLeftTableP), TextOrEmpty(prmIndexNameP),
                                                    TextOrEmpty(prmRightTableP), rightTexts, prmSearchIfExists, made);
            prmExtra = static_cast<int32_t>(made);
            return status;
        },
        [&](Notif::Progress* prmProgress) {
            ref->AddNewLinksEx(leftTexts, TextOrEmpty(prmLeftTableP), TextOrEmpty(prmIndexNameP),
                               TextOrEmpty(prmRightTableP), rightTexts, prmSearchIfExists, prmProgress);
        },
        [] {});
}
