// Sessions: the schema as the server describes it, cached where it does not change.
#include <strings.h>

#include <cstring>
#include <mutex>

#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "CorbaFrame.h"
#include "ValueConversion.h"

namespace {

// Copies a text into a fixed field, cut to fit and always NUL-terminated.
template <size_t Size>
void CopyCut(char (&prmField)[Size], const char* prmTextP) {
    const char* textP = prmTextP != nullptr ? prmTextP : "";
    // Leaves room for the terminator: a field of 8 takes at most 7 bytes of text. strnlen also
    // stops reading there, however long the source is.
    const size_t length = strnlen(textP, Size - 1);
    std::memcpy(prmField, textP, length);
    prmField[length] = '\0';
}

// The pointer still belongs to prmText and lasts no longer than it does; a null text reads as
// empty.
const char* TextOf(const CORBA::String_mgr& prmText) { return prmText.in() != nullptr ? prmText.in() : ""; }

// Compares names without regard to case. A null other name counts as empty and so matches just an
// empty name.
bool SameName(const TCString& prmName, const char* prmOtherP) {
    return strcasecmp(prmName.CStr(), prmOtherP != nullptr ? prmOtherP : "") == 0;
}

FieldInfo DescribeField(const ObjSrv::FieldDescription& prmDescription) {
    // Zeroed first, so members not set below hold zero and not stray memory.
    FieldInfo info{};
    CopyCut(info.name, TextOf(prmDescription.name));
    info.valueType = MapFieldType(static_cast<int32_t>(prmDescription.type));
    info.required = prmDescription.required != 0 ? 1 : 0;
    info.rootAccess = static_cast<int32_t>(prmDescription.rootAccess);
    info.versionAccess = static_cast<int32_t>(prmDescription.versionAccess);
    info.nnLink = prmDescription.index.nnLink != 0 ? 1 : 0;
    CopyCut(info.refTableName, TextOf(prmDescription.referencedTable));
    CopyCut(info.secondName, TextOf(prmDescription.secondName));
    // Fields of other types get -1. LoadFields uses this ID as the key of itsValueLists, but for
    // enum fields alone.
    info.valueListId = prmDescription.type == ObjSrv::vtEnum ? prmDescription.valueListId : -1;
    info.enumValue = static_cast<int32_t>(prmDescription.auxKind);
    CopyCut(info.indexText, TextOf(prmDescription.index.text));
    info.shortValue = prmDescription.auxNumber;
    return info;
}

}  // namespace

// Turns the server's type code into the library's by its position in the table, so the order of
// the entries is the rule to keep. Code 0 gives RK_TYPE_RECORD_ID, 8 gives RK_TYPE_STRING and 12
// gives RK_TYPE_DOUBLE2; -1 and 13 fall outside the 13 entries and give RK_TYPE_NONE.
int32_t MapFieldType(int32_t prmServerType) {
    static constexpr int32_t kTypeCodes[] = {RK_TYPE_RECORD_ID, RK_TYPE_BOOLEAN,  RK_TYPE_INTEGER,     RK_TYPE_DURATION,
                                             RK_TYPE_DOUBLE,    RK_TYPE_DATETIME, RK_TYPE_ULONG,       RK_TYPE_LONG,
                                             RK_TYPE_STRING,    RK_TYPE_ENUM,     RK_TYPE_FOREIGN_KEY, RK_TYPE_ID_LIST,
                                             RK_TYPE_DOUBLE2};
    if (prmServerType < 0 || static_cast<size_t>(prmServerType) >= std::size(kTypeCodes)) return RK_TYPE_NONE;
    return kTypeCodes[prmServerType];
}

// Appends the table's fields to prmFieldsOut and, on the way, stores their value lists, indexes
// and default values in the session. An unknown table gives kUndefinedError; an answer without
// descriptions gives the server's own result and adds nothing.
int32_t APISession_CORBA::LoadFields(std::vector<FieldInfo>& prmFieldsOut, const char* prmTableNameP) {
    ObjSrv::Table* tableRef = FindTableRef(prmTableNameP);
    if (tableRef == nullptr) return APIResult::kUndefinedError;
    int32_t result = 0;
    rk::idl::Var<ObjSrv::FieldDescriptionSeq> descriptions;
    const CorbaFailure failure = RunFramed(
        [&] { result = tableRef->GetFieldDescriptions(itsSessionRef.in(), descriptions.out()); });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, result);
    if (descriptions.isNil()) return result;

    const ObjSrv::FieldDescriptionSeq& fields = *descriptions.in();
    prmFieldsOut.reserve(prmFieldsOut.size() + fields.length());
    // Looked up before itsSchemaLock is taken, and after the server request has ended, so the lock
    // is not held while waiting for the server.
    const int32_t tablePosition = FindTable(prmTableNameP);
    // What the fields tell about value lists, indexes and default values is kept
    // once, for every thread of the session.
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    for (CORBA::ULong i = 0; i < fields.length(); ++i) {
        const ObjSrv::FieldDescription& description = fields[i];
        const FieldInfo info = DescribeField(description);
        // The count must come before operator[], which creates the entry. Two enum fields that
        // share a list fill it once; without the test the second would append the same values
        // again.
        if (description.type == ObjSrv::vtEnum && itsValueLists.count(info.valueListId) == 0) {
            std::vector<int32_t>& values = itsValueLists[info.valueListId];
            for (CORBA::ULong k = 0; k < description.valueListItems.length(); ++k)
                values.push_back(description.valueListItems[k]);
        }
        if (tablePosition >= 0) {
            TableInfo& table = itsTableInfoV[static_cast<size_t>(tablePosition)];
            bool known = false;
            // An index of the field's name may already be there, from LoadTableInfo or an earlier
            // load of the fields. The comparison ignores case, so "Code" and "CODE" count as one
            // index.
            for (const IndexInfo& index : table.indexes) known = known || SameName(index.name, info.name);
            if (!known) {
                IndexInfo index;
                index.name = info.name;
                index.unique = description.index.unique != 0;
                for (CORBA::ULong k = 0; k < description.index.fieldNames.length(); ++k) {
                    const char* fieldP = description.index.fieldNames[k];
                    index.fieldNames.emplace_back(fieldP != nullptr ? fieldP : "");
                }
                table.indexes.push_back(std::move(index));
            }
            RecordField defaultValue{};
            // Set to null before the conversion, which works on the value in place.
            defaultValue.valueType = RK_TYPE_NULL;
            HandedOutStrings texts;
            ToAPIValue(&defaultValue, description.defaultValue, texts);
            table.SetDefaultValue(info.name, defaultValue);
            // The converted texts live until here, after the table has been given the value, so
            // SetDefaultValue must not hold on to pointers into them.
            FreeHandedOutStrings(texts);
        }
        prmFieldsOut.push_back(info);
    }
    return result;
}

// Looks among the indexes already stored and asks the server when the table or the index is not
// found there. An unknown table and a failed request both read as not unique.
bool APISession_CORBA::IsIndexUnique(const char* prmTableNameP, const char* prmIndexNameP) {
    const int32_t position = FindTable(prmTableNameP);
    if (position >= 0) {
        // The lock ends with this block, so it is not held during the request to the server below.
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        for (const IndexInfo& index : itsTableInfoV[static_cast<size_t>(position)].indexes)
            if (SameName(index.name, prmIndexNameP)) return index.unique;
    }
    ObjSrv::Table* tableRef = FindTableRef(prmTableNameP);
    if (tableRef == nullptr) return false;
    bool unique = false;
    RunFramed([&] { unique = tableRef->IsIndexUnique(prmIndexNameP) != 0; });
    return unique;
}

// False has three sources that the caller cannot tell apart: an unknown table, a failed request
// and the server's no.
bool APISession_CORBA::IsVirtualFieldValid(const char* prmTableNameP, const char* prmFieldNameP) {
    ObjSrv::Table* tableRef = FindTableRef(prmTableNameP);
    if (tableRef == nullptr) return false;
    bool valid = false;
    RunFramed([&] { valid = tableRef->IsFieldNameValid(prmFieldNameP) != 0; });
    return valid;
}

// A count of 0 may also mean that the table is unknown or the request failed.
uint32_t APISession_CORBA::GetRecordCount(const char* prmTableNameP) {
    ObjSrv::Table* tableRef = FindTableRef(prmTableNameP);
    if (tableRef == nullptr) return 0;
    uint32_t count = 0;
    RunFramed([&] { count = tableRef->GetActualRecordCount(); });
    return count;
}

// Gives -1 for an unknown table or a failed request.
int32_t APISession_CORBA::LoadClassID(const char* prmTableNameP) {
    int32_t classId = -1;
    RunFramed([&] {
        if (ObjSrv::Table* tableRef = FindTableRef(prmTableNameP)) classId = tableRef->classID();
    });
    return classId;
}

std::vector<TCString> APISession_CORBA::GetIndexFieldNames(const char* prmTableNameP, const char* prmIndexNameP,
                                                           bool prmLongFormat) {
    // The class is named so that the stored data is searched first; a plain call would come back
    // to this method. The server is asked when this finds no names.
    std::vector<TCString> names = APISession::GetIndexFieldNames(prmTableNameP, prmIndexNameP, prmLongFormat);
    if (!names.empty()) return names;
    ObjSrv::Table* tableRef = FindTableRef(prmTableNameP);
    if (tableRef == nullptr) return names;
    RunFramed([&] {
        rk::idl::Var<ObjSrv::StringSeq> fields;
        tableRef->GetIndexFields(prmIndexNameP, prmLongFormat ? 1 : 0, fields.out());
        if (fields.isNil()) return;
        const ObjSrv::StringSeq& list = *fields.in();
        names.reserve(list.length());
        // A null name still takes its place as an empty text, so the positions match the server's
        // list.
        for (CORBA::ULong i = 0; i < list.length(); ++i) names.emplace_back(list[i] != nullptr ? list[i] : "");
    });
    return names;
}

// Appends to the caller's list and does not clear it; a failed request or a missing answer adds
// nothing.
void APISession_CORBA::LoadHierTableNames(std::vector<TCString>& prmNamesOut) {
    RunFramed([&] {
        rk::idl::Var<ObjSrv::StringSeq> names;
        itsSessionRef->GetTablesHier(names.out());
        if (names.isNil()) return;
        const ObjSrv::StringSeq& list = *names.in();
        for (CORBA::ULong i = 0; i < list.length(); ++i) prmNamesOut.emplace_back(list[i] != nullptr ? list[i] : "");
    });
}

// Asks the server once and then returns the stored text. The lock is dropped during the request,
// so two threads may both ask, but the second to finish finds the text set and leaves it, which
// keeps the pointer given to the first valid. An empty answer is not kept as known, so the next
// call asks again.
const char* APISession_CORBA::GetDBVersion() {
    {
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        if (!itsMetaVersion.IsEmpty()) return itsMetaVersion.CStr();
    }
    TCString loaded;
    RunFramed([&] {
        CORBA::String_mgr version;
        version = itsDatabaseRef->metaVersion();
        loaded = TextOf(version);
    });
    // The first text kept stays for the session's life.
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    if (itsMetaVersion.IsEmpty()) itsMetaVersion = loaded;
    return itsMetaVersion.CStr();
}

// Converts in two steps: the database manager turns the native code into a server type, then
// MapFieldType turns that into the library's. No manager, a failed request or a result other than
// 0 gives RK_TYPE_NONE.
int32_t APISession_CORBA::ConvertNativeFieldType(int16_t prmNativeType) {
    int32_t type = RK_TYPE_NONE;
    RunFramed([&] {
        ObjSrv::DatabaseManager_var manager = GetDatabaseManager();
        if (manager.isNil()) return;
        ObjSrv::ValueType serverType = ObjSrv::vtRecId;
        if (manager->ConvertMTTypeToAPI(prmNativeType, serverType) == 0)
            type = MapFieldType(static_cast<int32_t>(serverType));
    });
    return type;
}

// The two flags are written once the server has answered, even with a result other than 0. If the
// request throws they keep the caller's values, so the result has to be looked at first.
int32_t APISession_CORBA::GetServiceAccess(const char* prmServiceNameP, int32_t& prmFirstOut, int32_t& prmSecondOut) {
    int32_t result = APIResult::kUndefinedError;
    RunFramed([&] {
        CORBA::Boolean first = 0;
        CORBA::Boolean second = 0;
        result = itsSessionRef->GetServiceAccess(prmServiceNameP, first, second);
        // Each flag goes out inverted: 1 for the server's false, 0 for its true.
        prmFirstOut = first ? 0 : 1;
        prmSecondOut = second ? 0 : 1;
    });
    // After any reported failure the result stays -2.
    return result;
}
