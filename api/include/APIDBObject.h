/*
 * Declares how one record is identified, read, changed and destroyed, and leaves that work to a
 * derived class through pure virtual methods. The base keeps the table name, the create result and
 * a counted pointer that keeps the transaction alive as long as the object. Its handles come from
 * the same series as those of cursors.
 */
#pragma once
// One record of a table, new or existing, inside a transaction.
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APITransaction;

class APIDBObject : public APIRegistered<APIDBObject, rk::platform::HandleSeries::Key> {
public:
    APIDBObject(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP);
    ~APIDBObject() override;

    // Virtual operations, in slot order after the destructor.
    virtual const char* GetObjectTable() { return itsTableName.CStr(); }
    virtual int32_t GetRecordID() = 0;
    virtual int32_t DestroyObject() = 0;
    virtual int32_t GetValue(const char* prmFieldNameP, RecordField& prmValueOut) = 0;
    virtual int32_t SetValue(const char* prmFieldNameP, const RecordField& prmValue) = 0;
    virtual int32_t GetValues(RecordField*& prmValuesOut, const std::vector<TCString>& prmFieldNames) = 0;
    virtual int32_t SetValues(const std::vector<RecordFieldEx>& prmValues) = 0;

    void Release();

    const TCPtr<APITransaction>& GetTransaction() const { return itsTransaction; }
    int32_t GetCreateResult() const { return itsCreateResult; }
    // The result stays 0 until it is set here.
    void SetCreateResult(int32_t prmResult) { itsCreateResult = prmResult; }

protected:
    // Replaces the text behind GetObjectTable, so a pointer obtained earlier must not be used
    // afterwards.
    void SetTableName(const char* prmTableNameP) { itsTableName = prmTableNameP; }

private:
    friend Registered;
    // Joins its transaction's list of objects.
    bool JoinOwner();

    TCString itsTableName;
    int32_t itsCreateResult = 0;
    TCPtr<APITransaction> itsTransaction;
};
