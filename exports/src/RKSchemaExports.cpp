// Exports of a session's schema: tables, fields, indexes, signal types and
// instances, connected users, and value lists.
#include "APIServer.h"
#include "APISession.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// What an export answers for an unknown session: the count is set to 0 or left alone.
enum class UnknownCount { kZero, kUntouched };

// Logs the line, looks the session up and runs the operation with it. A count
// pointer may be NULL; the operation's count is then not written.
template <class Result, class Operation>
Result WithSession(LogLine& prmLine, RKSESSION_HDL prmSession, Result prmUnknown, Operation prmOperation) {
    // The line is written before the lookup, so a call with an unknown handle is logged as well.
    // An export fills in the line but leaves Write() to this helper; calling it there too would
    // log the call twice.
    prmLine.Write();
    // This reference is held until the helper returns, so the session object outlasts the
    // operation that works on it.
    TCPtr<APISession> session = FindObject<APISession>(prmSession);
    // Result is deduced from prmUnknown alone, so that argument fixes the type handed back and the
    // operation's value is converted to it. A bare nullptr would deduce std::nullptr_t, to which
    // no ordinary pointer converts; callers therefore cast it to the wanted pointer type first.
    if (!session) return prmUnknown;
    return prmOperation(*session);
}

// The same for the exports that hand out an array and its count.
template <class Array, class Operation>
Array ArrayWithSession(LogLine& prmLine, RKSESSION_HDL prmSession, int32_t* prmCountP, UnknownCount prmUnknown,
                       Operation prmOperation) {
    // As in WithSession, logging comes before the lookup and is left to the helper.
    prmLine.Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSession);
    if (!session) {
        // Both modes return NULL for an unknown session and differ only in the caller's count.
        // With a count variable holding 5, kZero leaves 0 in it and kUntouched leaves the 5, so
        // callers of a kUntouched export must test the pointer before they trust the count.
        if (prmUnknown == UnknownCount::kZero && prmCountP != nullptr) *prmCountP = 0;
        return nullptr;
    }
    // The operation writes to this local, so it has a valid target even when the caller passed no
    // count pointer. If it sets 7 and prmCountP is NULL, the array is still returned and the 7 is
    // dropped; if it sets nothing, the caller reads 0.
    int32_t count = 0;
    Array result = prmOperation(*session, count);
    if (prmCountP != nullptr) *prmCountP = count;
    // The pointer is passed on without a copy, and the session reference ends here. An operation
    // must therefore never return an array that lives in its own locals.
    return result;
}

}  // namespace

extern "C" {

// The array type is named explicitly here because it appears in no parameter of ArrayWithSession
// and so cannot be deduced. The lambda captures nothing, since the session and the count are all
// it needs.
const char** RKGetTableNames(RKSESSION_HDL prmSession, int32_t* prmCountP) {
    LogLine line("RKGetTableNames");
    line.Handle("prmSession", prmSession);
    return ArrayWithSession<const char**>(line, prmSession, prmCountP, UnknownCount::kZero,
                                          [](APISession& prmObject, int32_t& prmCount) {
                                              return prmObject.GetTableNames(prmCount);
                                          });
}

const char** RKGetHierTableNames(RKSESSION_HDL prmSession, int32_t* prmCountP) {
    LogLine line("RKGetHierTableNames");
    line.Handle("prmSession", prmSession);
    return ArrayWithSession<const char**>(line, prmSession, prmCountP, UnknownCount::kZero,
                                          [](APISession& prmObject, int32_t& prmCount) {
                                              return prmObject.GetHierTableNames(prmCount);
                                          });
}

// The count parameter comes last in this export but first in the session's method, so the lambda
// reorders the arguments. The same holds for RKGetIndexFields and RKGetSignalArgsInfo, while
// RKGetFields and RKGetDescendents keep the count last on both sides.
const char** RKGetGlobalIndexes(RKSESSION_HDL prmSession, const char* prmTableNameP, int32_t* prmCountP) {
    LogLine line("RKGetGlobalIndexes");
    line.Handle("prmSession", prmSession).Text("prmTableNameP", prmTableNameP);
    // Capturing by reference is enough for these lambdas: the helper runs the operation before it
    // returns, while the export's parameters still exist. An operation that was stored for later
    // would need copies.
    return ArrayWithSession<const char**>(line, prmSession, prmCountP, UnknownCount::kZero,
                                          [&](APISession& prmObject, int32_t& prmCount) {
                                              return prmObject.GetGlobalIndexes(prmCount, TextOrEmpty(prmTableNameP));
                                          });
}

const char** RKGetIndexFields(RKSESSION_HDL prmSession, const char* prmTableNameP, const char* prmIndexP,
                              int bLongFormat, int32_t* prmCountP) {
    LogLine line("RKGetIndexFields");
    line.Handle("prmSession", prmSession)
        .Text("prmTableNameP", prmTableNameP)
        .Text("prmIndexP", prmIndexP)
        .Int("bLongFormat", bLongFormat);
    return ArrayWithSession<const char**>(line, prmSession, prmCountP, UnknownCount::kZero,
                                          [&](APISession& prmObject, int32_t& prmCount) {
                                              // The C interface has no bool, so flags arrive as
                                              // int. Comparing with 0 makes every other value
                                              // true: 1, 2 and -1 all ask for the long format.
                                              return prmObject.GetIndexFields(prmCount, TextOrEmpty(prmTableNameP),
                                                                              TextOrEmpty(prmIndexP), bLongFormat != 0);
                                          });
}

int RKIsIndexUnique(RKSESSION_HDL prmSession, const char* prmTableNameP, const char* prmIndexP) {
    LogLine line("RKIsIndexUnique");
    line.Handle("prmSession", prmSession).Text("prmTableNameP", prmTableNameP).Text("prmIndexP", prmIndexP);
    // The answer is 0 both for an unknown session and for an index that is not unique, so a caller
    // that must tell them apart has to check its session by another call.
    return WithSession(line, prmSession, 0, [&](APISession& prmObject) {
        return prmObject.IsIndexUnique(TextOrEmpty(prmTableNameP), TextOrEmpty(prmIndexP)) ? 1 : 0;
    });
}

int32_t RKGetRecordCount(RKSESSION_HDL prmSession, const char* prmTableNameP) {
    LogLine line("RKGetRecordCount");
    line.Handle("prmSession", prmSession).Text("prmTableNameP", prmTableNameP);
    // The type is spelled int32_t{0} so that Result is exactly the export's return type. A result
    // of 0 can mean an unknown session as well as a count of 0.
    return WithSession(line, prmSession, int32_t{0}, [&](APISession& prmObject) {
        // The count is brought to 32 bits here because that is the width the exported signature
        // offers.
        return static_cast<int32_t>(prmObject.GetRecordCount(TextOrEmpty(prmTableNameP)));
    });
}

const RecordField* RKGetFieldDefaultValue(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    LogLine line("RKGetFieldDefaultValue");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP).Text("prmFieldNameP", prmFieldNameP);
    // NULL is the answer for an unknown session. The record field is handed out as the session
    // returned it, and the const in the return type tells callers to read it only.
    return WithSession(line, prmSession, static_cast<const RecordField*>(nullptr), [&](APISession& prmObject) {
        return prmObject.GetFieldDefaultValue(TextOrEmpty(prmTableP), TextOrEmpty(prmFieldNameP));
    });
}

int RKGetClassVisibility(RKSESSION_HDL prmSession, const char* prmTableP) {
    LogLine line("RKGetClassVisibility");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    // The fallback differs between the class exports and is part of what callers see: 2 here, 0
    // for the flags, 1 for the two access exports and -1 for the class ID. Changing one changes
    // what a caller with an unknown session gets.
    return WithSession(line, prmSession, 2,
                       [&](APISession& prmObject) { return prmObject.GetClassVisibility(TextOrEmpty(prmTableP)); });
}

int32_t RKGetClassFlags(RKSESSION_HDL prmSession, const char* prmTableP) {
    LogLine line("RKGetClassFlags");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    return WithSession(line, prmSession, int32_t{0},
                       [&](APISession& prmObject) { return prmObject.GetClassFlags(TextOrEmpty(prmTableP)); });
}

int RKGetClassRootAccess(RKSESSION_HDL prmSession, const char* prmTableP) {
    LogLine line("RKGetClassRootAccess");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    // An unknown session answers 1, not 0, so a caller must not take 0 as the sign of a bad
    // handle. RKGetClassVersionAccess follows the same rule.
    return WithSession(line, prmSession, 1,
                       [&](APISession& prmObject) { return prmObject.GetClassRootAccess(TextOrEmpty(prmTableP)); });
}

int RKGetClassVersionAccess(RKSESSION_HDL prmSession, const char* prmTableP) {
    LogLine line("RKGetClassVersionAccess");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    return WithSession(line, prmSession, 1,
                       [&](APISession& prmObject) { return prmObject.GetClassVersionAccess(TextOrEmpty(prmTableP)); });
}

const FieldInfo* RKGetFields(RKSESSION_HDL prmSession, const char* prmTableNameP, int32_t* prmCountP) {
    LogLine line("RKGetFields");
    line.Handle("prmSession", prmSession).Text("prmTableNameP", prmTableNameP);
    // The count is left alone for an unknown session, unlike in RKGetTableNames. A caller that
    // loops up to its count has to set it to 0 beforehand or test for NULL first.
    return ArrayWithSession<const FieldInfo*>(line, prmSession, prmCountP, UnknownCount::kUntouched,
                                              [&](APISession& prmObject, int32_t& prmCount) {
                                                  return prmObject.GetFields(TextOrEmpty(prmTableNameP), prmCount);
                                              });
}

const char* RKGetBaseClass(RKSESSION_HDL prmSession, const char* prmTableP) {
    LogLine line("RKGetBaseClass");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    // The fallback is an empty text and not NULL, so a caller may read the result as a string even
    // when the session is unknown. The literal decays to const char*, which becomes Result, and it
    // has static storage, so the pointer stays valid.
    return WithSession(line, prmSession, "",
                       [&](APISession& prmObject) { return prmObject.GetBaseClass(TextOrEmpty(prmTableP)); });
}

int32_t RKGetClassID(RKSESSION_HDL prmSession, const char* prmTableP) {
    LogLine line("RKGetClassID");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    // An unknown session gives -1, which keeps 0 free as a class ID that callers need not treat as
    // a failure of the lookup.
    return WithSession(line, prmSession, int32_t{-1},
                       [&](APISession& prmObject) { return prmObject.GetClassID(TextOrEmpty(prmTableP)); });
}

const char* RKGetClassName(RKSESSION_HDL prmSession, int prmClassID) {
    LogLine line("RKGetClassName");
    line.Handle("prmSession", prmSession).Int("prmClassID", prmClassID);
    const int32_t classId = prmClassID;
    // Unlike RKGetBaseClass, this answers NULL for an unknown session, so the pointer must be
    // tested before it is read.
    return WithSession(line, prmSession, static_cast<const char*>(nullptr),
                       [&](APISession& prmObject) { return prmObject.GetClassName(classId); });
}

const char** RKGetDescendents(RKSESSION_HDL prmSession, const char* prmTableP, int32_t* prmCountP) {
    LogLine line("RKGetDescendents");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP);
    // Same rule as RKGetFields: NULL for an unknown session, with the caller's count left as it
    // was.
    return ArrayWithSession<const char**>(line, prmSession, prmCountP, UnknownCount::kUntouched,
                                          [&](APISession& prmObject, int32_t& prmCount) {
                                              return prmObject.GetDescendents(TextOrEmpty(prmTableP), prmCount);
                                          });
}

int RKIsVirtualFieldValid(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    LogLine line("RKIsVirtualFieldValid");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP).Text("prmFieldNameP", prmFieldNameP);
    // The bool is turned into exactly 1 or 0. The 0 also stands for an unknown session, here and
    // in RKIsDescendentOf.
    return WithSession(line, prmSession, 0, [&](APISession& prmObject) {
        return prmObject.IsVirtualFieldValid(TextOrEmpty(prmTableP), TextOrEmpty(prmFieldNameP)) ? 1 : 0;
    });
}

int RKIsDescendentOf(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmBaseClassNameP) {
    LogLine line("RKIsDescendentOf");
    line.Handle("prmSession", prmSession).Text("prmTableP", prmTableP).Text("prmBaseClassNameP", prmBaseClassNameP);
    return WithSession(line, prmSession, 0, [&](APISession& prmObject) {
        return prmObject.IsDescendentOf(TextOrEmpty(prmTableP), TextOrEmpty(prmBaseClassNameP)) ? 1 : 0;
    });
}

const char** RKGetAvailableSignals(RKSESSION_HDL prmSession, int32_t* prmCountP) {
    LogLine line("RKGetAvailableSignals");
    line.Handle("prmSession", prmSession);
    return ArrayWithSession<const char**>(line, prmSession, prmCountP, UnknownCount::kZero,
                                          [](APISession& prmObject, int32_t& prmCount) {
                                              return prmObject.GetAvailableSignals(prmCount);
                                          });
}

const SigArgInfo* RKGetSignalArgsInfo(RKSESSION_HDL prmSession, const char* prmSignalNameP, int32_t* prmCountP) {
    LogLine line("RKGetSignalArgsInfo");
    line.Handle("prmSession", prmSession).Text("prmSignalNameP", prmSignalNameP);
    // Here an unknown session does reset the count, so a caller that looks only at the count sees
    // 0 and reads no elements.
    return ArrayWithSession<const SigArgInfo*>(line, prmSession, prmCountP, UnknownCount::kZero,
                                               [&](APISession& prmObject, int32_t& prmCount) {
                                                   return prmObject.GetSignalArgsInfo(prmCount,
                                                                                      TextOrEmpty(prmSignalNameP));
                                               });
}

RKSIGNAL_HDLS** RKGetInstanciatedSignals(RKSESSION_HDL prmSessH, int32_t* prmCountP, RKTRN_HDL prmVersionTrn) {
    LogLine line("RKGetInstanciatedSignals");
    line.Handle("prmSessH", prmSessH);
    return ArrayWithSession<RKSIGNAL_HDLS**>(line, prmSessH, prmCountP, UnknownCount::kZero,
                                             [&](APISession& prmObject, int32_t& prmCount) {
                                                 // The transaction handle is not looked up here;
                                                 // ToKey converts it and the session's method
                                                 // receives the key. Only an unknown session is
                                                 // therefore caught by this export itself.
                                                 return prmObject.GetInstanciatedSignals(prmCount,
                                                                                         ToKey(prmVersionTrn));
                                             });
}

const char** RKGetConnectedUsers(RKSESSION_HDL prmSessH, int bIncludeSelf, int prmWithHost, int32_t* prmCountP) {
    LogLine line("RKGetConnectedUsers");
    line.Handle("prmSessH", prmSessH).Int("bIncludeSelf", bIncludeSelf);
    return ArrayWithSession<const char**>(line, prmSessH, prmCountP, UnknownCount::kZero,
                                          [&](APISession& prmObject, int32_t& prmCount) {
                                              // Both int flags are reduced to bool, any value
                                              // other than 0 counting as true.
                                              return prmObject.GetConnectedUsers(bIncludeSelf != 0, prmWithHost != 0,
                                                                                 prmCount);
                                          });
}

const int32_t* RKGetValueList(RKSESSION_HDL prmSession, int prmValueListId, int32_t* prmCountP) {
    LogLine line("RKGetValueList");
    line.Handle("prmSession", prmSession).Int("prmValueListId", prmValueListId);
    // The third export that leaves the count alone for an unknown session, along with RKGetFields
    // and RKGetDescendents.
    return ArrayWithSession<const int32_t*>(line, prmSession, prmCountP, UnknownCount::kUntouched,
                                            [&](APISession& prmObject, int32_t& prmCount) {
                                                return prmObject.GetValueList(prmValueListId, prmCount);
                                            });
}

const char* RKGetValueListText(RKSERVER_HDL prmServer, int prmVLID, int prmVLSequence, const char* prmLanguageCodeP) {
    // This export takes a server handle and not a session handle, so neither helper fits: it
    // writes its log line and does its lookup itself, in the same order as they do.
    LogLine("RKGetValueListText")
        .Handle("prmServer", prmServer)
        .Int("prmVLID", prmVLID)
        .Int("prmVLSequence", prmVLSequence)
        .Text("prmLanguageCodeP", prmLanguageCodeP)
        .Write();
    TCPtr<APIServer> server = FindObject<APIServer>(prmServer);
    // NULL stands for an unknown server here.
    if (!server) return nullptr;
    return server->GetValueListText(prmVLID, prmVLSequence, TextOrEmpty(prmLanguageCodeP)).CStr();
}

}  // extern "C"
