/*
 * Declares the operations of a cursor and keeps what it was opened with: transaction, table, field
 * names, index and sort handle. Moving, counting and changing records are pure virtual, so a
 * derived class does that work; stepping with a record returned and fetching the current object
 * have a base version that it may override. The registry base files the cursor under a handle.
 */
#pragma once
// An ordered, filtered walk over the records of a table inside a transaction.
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APITransaction;
class APIDBObject;
class APICondition;

class APICursor : public APIRegistered<APICursor, rk::platform::HandleSeries::Key> {
public:
    APICursor(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
              const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP, APIHandle prmSortHdl);
    ~APICursor() override;

    // Virtual operations, in slot order after the destructor.
    virtual bool IsValid() const { return handle != 0; }
    // Inserting or reordering virtual methods shifts the vtable slots, so everything built against
    // this header must then be rebuilt together.
    virtual int32_t GotoFirst() = 0;
    virtual int32_t GotoPrevious() = 0;
    virtual int32_t GotoNext() = 0;
    virtual int32_t GotoLast() = 0;
    virtual int32_t Goto(int32_t prmPosition) = 0;
    virtual int32_t GotoFirstMatch(const TCPtr<APICondition>& prmCondition) = 0;
    virtual int32_t GotoRecordID(int32_t prmRecordId) = 0;
    virtual int32_t GetCount(int32_t& prmCountOut) = 0;
    virtual int32_t GetCurrentRecordID(int32_t& prmRecordIdOut) = 0;
    virtual int32_t GetCurrentRecordPos() = 0;
    virtual int32_t GetCurrentValues(RKRecord& prmRecordOut) = 0;
    virtual int32_t SetCurrentValues(const std::vector<RecordFieldEx>& prmValues) = 0;
    virtual void GetCurrentObjectPtr(TCPtr<APIDBObject>& prmObjectOut);
    virtual int32_t GetNextRecord(RKRecord& prmRecordOut);
    virtual int32_t GetPreviousRecord(RKRecord& prmRecordOut);
    virtual int32_t CursorIDCompare(int32_t prmFirstId, int32_t prmSecondId) = 0;
    virtual int32_t DeleteCurrentRecord() = 0;
    virtual int32_t InsertNewRecord(int32_t& prmNewIdOut, const std::vector<RecordFieldEx>& prmValues,
                                    const char* prmObjectTypeP) = 0;
    virtual int32_t SetFetchBuffer(int32_t prmBlockSize) = 0;

    void Release();

    void GetTransaction(TCPtr<APITransaction>& prmTrnOut) const { prmTrnOut = itsTransaction; }
    // Refers to the cursor's own member; a caller that may outlive the cursor takes the counted
    // copy from the overload above.
    const TCPtr<APITransaction>& GetTransaction() const { return itsTransaction; }
    const TCString& GetTableName() const { return itsTableName; }
    const std::vector<TCString>& GetFieldNames() const { return itsFieldNames; }
    const TCString& GetIndexName() const { return itsIndexName; }
    APIHandle GetSortHandle() const { return itsSortHdl; }

private:
    // Lets the registry base reach the private JoinOwner.
    friend Registered;
    // Joins its transaction's list of cursors.
    bool JoinOwner();

    // Counted, so the transaction lives at least as long as this cursor.
    TCPtr<APITransaction> itsTransaction;
    TCString itsTableName;
    std::vector<TCString> itsFieldNames;
    TCString itsIndexName;
    // A bare handle, which by itself does not keep the sort object alive.
    APIHandle itsSortHdl;
};
