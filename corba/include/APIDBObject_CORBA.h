#pragma once
// One record of a table over the server's ObjSrv::TObject. The server object is
// asked for only when needed: a new object creates its record on first use, an
// object of a cursor's record answers reads of the cursor's fields from its copy
// of that record, and the record ID and the table name are asked once.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "APIDBObject.h"
#include "CorbaFrame.h"
#include "TCString.h"
#include "ValueConversion.h"
#include "idl/ObjSrv.h"

class APICondition;
class APITransaction_CORBA;

class APIDBObject_CORBA : public APIDBObject, public ServerCallFrame {
public:
    // A new object of the table: a handle at once, nothing is sent.
    APIDBObject_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP);
    // The object of a record ID. Outside a cursor the server object is fetched now
    // and the object gets a handle only when the server has it; for a cursor's
    // record nothing is sent and the object gets a handle when the ID is not -1.
    APIDBObject_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP, int32_t prmRecordId,
                      bool prmInCursor);
    // The first object of the table that matches the condition (sent in its
    // serialised form); a handle when the server found one. The condition is not
    // released here.
    APIDBObject_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                      const TCPtr<APICondition>& prmCondition);
    // Lets the server object go (ReleaseObject) and frees every value handed out.
    ~APIDBObject_CORBA() override;

    const char* GetObjectTable() override;
    int32_t GetRecordID() override;
    int32_t DestroyObject() override;
    // A text value stays valid until the next GetValue of the same field on this
    // object, or the object's destruction; reading an unchanged text again hands out
    // the same block.
    int32_t GetValue(const char* prmFieldNameP, RecordField& prmValueOut) override;
    int32_t SetValue(const char* prmFieldNameP, const RecordField& prmValue) override;
    // The array has one entry per name asked plus a spare one, zero-filled where no
    // value arrived; it and its texts stay valid until the next GetValues on this
    // object, or the object's destruction.
    int32_t GetValues(RecordField*& prmValuesOut, const std::vector<TCString>& prmFieldNames) override;
    int32_t SetValues(const std::vector<RecordFieldEx>& prmValues) override;

    // For the cursor that made this object for its current record: reads of the
    // named fields are answered from a copy of the record until the object writes.
    void BorrowCursorRecord(const std::vector<TCString>& prmFieldNames, const ObjSrv::Record& prmRecord);

    // The text blocks this object holds for values it handed out.
    size_t GetHandedOutTextCount() const;

private:
    // The owning transaction's server reference, not duplicated; null when it has none.
    // The caller holds the call lock.
    ObjSrv::Transaction* TransactionRef() const;
    bool HasServerObject() const;
    // Gives the object its server object when it has none: by record ID when the ID
    // is known, else, with prmCreate, as a new empty record. Takes the call lock.
    void EnsureServerObject(bool prmCreate);
    // The status of a slot that needs the server object and has none.
    int32_t NoServerObjectStatus() const;
    // 0 when the borrowed record gave the value (a text is appended to prmTexts),
    // -2 when it cannot.
    int32_t GetCachedValue(const char* prmFieldNameP, RecordField& prmValueOut, HandedOutStrings& prmTexts);
    void FreeHandedOutValues();

    ObjSrv::TObject_var itsObjectRef;
    int32_t itsRecordID = -1;
    std::unique_ptr<ObjSrv::Record> itsBorrowedRecord;
    std::vector<TCString> itsCursorFieldNamesV;
    // The text last handed out per field by GetValue.
    std::map<std::string, char*> itsValueTexts;
    // The texts of the array last handed out by GetValues.
    HandedOutStrings itsHandedOutStringsV;
    RecordField* itsHandedOutValues = nullptr;
};
