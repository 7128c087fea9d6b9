// Operations of transactions that are not reached over the protocol yet. Each
// answers as an operation does after a failure that the frame reported, without
// sending a request: status -2, no object, no flags, no text.
#include "APICondition.h"
#include "APICursor.h"
#include "APIDBObject.h"
#include "APIResultCodes.h"
#include "APITransaction_CORBA.h"

namespace {
constexpr int32_t kNotReached = APIResult::kUndefinedError;
}  // namespace

int32_t APITransaction_CORBA::GetNewObject(TCPtr<APIDBObject>&, const char*) { return kNotReached; }

int32_t APITransaction_CORBA::FindObject(TCPtr<APIDBObject>&, const char*, const TCPtr<APICondition>&) {
    return kNotReached;
}

int32_t APITransaction_CORBA::GetObject(TCPtr<APIDBObject>&, int32_t) { return kNotReached; }

int32_t APITransaction_CORBA::DestroyAll(uint32_t& prmCountOut, const char*, const TCPtr<APICondition>&) {
    prmCountOut = 0;
    return kNotReached;
}

int32_t APITransaction_CORBA::CreateNewLink(int32_t, const char*, int32_t) { return kNotReached; }

int32_t APITransaction_CORBA::DestroyLink(int32_t, const char*, int32_t) { return kNotReached; }

int32_t APITransaction_CORBA::DestroyAllLinks(const char*, const char*) { return kNotReached; }

int32_t APITransaction_CORBA::SaveBatchObjects(const char*, const std::vector<TCString>&,
                                               const std::vector<std::vector<RecordField>>&,
                                               const std::vector<uint8_t>&, RKProgressCallback, int32_t&) {
    return kNotReached;
}

int32_t APITransaction_CORBA::SaveBatchLinks(int32_t&, const char*, const char*, const char*,
                                             const std::vector<TCPtr<APICondition>>&,
                                             const std::vector<TCPtr<APICondition>>&, bool, RKProgressCallback) {
    return kNotReached;
}

int32_t APITransaction_CORBA::CreateNewLinksWithIds(int32_t&, const char*, const char*, int32_t,
                                                    const std::vector<int32_t>&, const std::vector<int32_t>&) {
    return kNotReached;
}

void APITransaction_CORBA::CreateChildCursor(TCPtr<APICursor>& prmCursorOut, int32_t, const char*, const char*,
                                             const std::vector<TCString>&, APIHandle) {
    prmCursorOut.Release();
}
