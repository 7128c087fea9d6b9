#pragma once
// A cursor of the object model over the server's ObjSrv::Cursor. The client keeps
// the position; in row mode (block size below 2) every move and read asks the
// server, in block mode moves and reads inside a cached block of records are
// answered here and the server is asked for the next block only when the position
// leaves the cached one.
//
// Handed-out records: the values array and the texts of the last RKRecord filled
// belong to the cursor and stay valid until the cursor hands out the next record
// (or tries to), or until it is destroyed. Moves, writes, inserts and deletes that
// empty the block cache do not end them: they are copies, never pointers into a
// cached block.
#include <memory>
#include <vector>

#include "APICursor.h"
#include "CorbaFrame.h"
#include "RavikAPI.h"
#include "ValueConversion.h"
#include "idl/ObjSrv.h"

class APICursorProperty;
class APISession_CORBA;
class APITransaction_CORBA;

class APICursor_CORBA : public APICursor, public ServerCallFrame {
public:
    // Opens a cursor on the server. Afterwards the cursor is valid (handle not 0, for
    // its creator to publish) or, when the server gave no cursor, not valid.
    APICursor_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                    const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP, APIHandle prmSortHdl);
    // Wraps a cursor the server has made already (a child cursor); adopts the
    // reference. Takes a handle when the reference is not nil.
    APICursor_CORBA(ObjSrv::Cursor* prmAdoptedRef, const TCPtr<APITransaction>& prmTrn,
                    const char* prmParentFieldOrIndexP, const char* prmTargetTableP,
                    const std::vector<TCString>& prmFieldNames, APIHandle prmSortHdl);
    // Destroys the server cursor of a valid cursor; frees the cache and the handed-out record.
    ~APICursor_CORBA() override;

    int32_t GotoFirst() override;
    int32_t GotoPrevious() override;
    int32_t GotoNext() override;
    int32_t GotoLast() override;
    int32_t Goto(int32_t prmPosition) override;
    int32_t GotoFirstMatch(const TCPtr<APICondition>& prmCondition) override;
    int32_t GotoRecordID(int32_t prmRecordId) override;
    int32_t GetCount(int32_t& prmCountOut) override;
    int32_t GetCurrentRecordID(int32_t& prmRecordIdOut) override;
    int32_t GetCurrentRecordPos() override { return itsPosition; }
    int32_t GetCurrentValues(RKRecord& prmRecordOut) override;
    int32_t SetCurrentValues(const std::vector<RecordFieldEx>& prmValues) override;
    void GetCurrentObjectPtr(TCPtr<APIDBObject>& prmObjectOut) override;
    int32_t GetNextRecord(RKRecord& prmRecordOut) override;
    int32_t GetPreviousRecord(RKRecord& prmRecordOut) override;
    int32_t CursorIDCompare(int32_t prmFirstId, int32_t prmSecondId) override;
    int32_t DeleteCurrentRecord() override;
    int32_t InsertNewRecord(int32_t& prmNewIdOut, const std::vector<RecordFieldEx>& prmValues,
                            const char* prmObjectTypeP) override;
    int32_t SetFetchBuffer(int32_t prmBlockSize) override;
    // The record ID and the class ID of the current record; the class is -1 when
    // it is not known (row mode).
    virtual int32_t GetCurrentRecordIDAndClass(int32_t& prmRecordIdOut, int32_t& prmClassIdOut);

    // The common part of a cursor definition: the field names and, with a sort
    // handle, its filter and distinct fields. False when the filter has no wire text.
    static bool FillDefinitionBase(ObjSrv::CursorDefinitionBase& prmBaseOut, const std::vector<TCString>& prmFieldNames,
                                   const APICursorProperty* prmSortP);
    // The sort handle's sort fields, directions sent as 0 or 1.
    static void FillSortFields(ObjSrv::CursorSortFieldSeq& prmOut, const APICursorProperty& prmSort);

    // The server cursor, not duplicated.
    ObjSrv::Cursor* GetCursorRef() const { return itsCursorRef.in(); }
    // Sets the record count a child cursor's creation reported.
    void SetRecordCount(uint32_t prmCount) { itsRecordCount = prmCount; }
    int32_t GetBlockSize() const { return itsBlockSize; }
    // The number of records in the block cache.
    size_t GetCachedCount() const { return itsCachedCount; }

private:
    bool IsBlockMode() const { return itsBlockSize >= 2; }
    void TakeHandleIfMade();
    // The server reference of the cursor's transaction; nil once it has ended.
    ObjSrv::Transaction* TransactionRef() const;
    TCPtr<APISession_CORBA> GetSession() const;

    // The position's offset in the cache; the position is cached when the offset
    // is at least 0 and below the number of cached records.
    int64_t CacheOffset() const { return static_cast<int64_t>(itsPosition) - itsFirstCachedPosition; }
    bool IsCurrentCached() const {
        const int64_t offset = CacheOffset();
        return offset >= 0 && offset < static_cast<int64_t>(itsCachedCount);
    }
    const ObjSrv::Record& Cached(size_t prmIndex) const { return (*itsBlock)[static_cast<CORBA::ULong>(prmIndex)]; }
    const ObjSrv::Record& CurrentCached() const { return Cached(static_cast<size_t>(CacheOffset())); }
    // Fills the cache when the position is not in it; optionally reads the
    // current record into prmRecordP. -4 for a negative position.
    int32_t EnsureCurrentCached(RKRecord* prmRecordP);
    int32_t FillCache();
    // The position of a cached record ID, -1 when it is not cached (always in row mode).
    int32_t FindCachedPosition(int32_t prmRecordId) const;
    void ClearCache();
    // Ends the life of the record handed out last.
    void FreeHandedOut();
    void RecordToAPI(RKRecord& prmRecordOut, const ObjSrv::Record& prmSource);
    // Names and values of the fields to write; conditions among the values are released.
    static void BuildRecordValues(ObjSrv::StringSeq& prmNamesOut, ObjSrv::ValueSeq& prmValuesOut,
                                  const std::vector<RecordFieldEx>& prmFields);
    // One row-mode move on the server; the position has been changed already.
    // prmReportedOut tells a failure the frame reported from the server's own status.
    template <class Call>
    int32_t MoveOnServer(Call&& prmCall, bool& prmReportedOut);
    // Moves by prmStep (row mode: GetNextRecord/GetPreviousRecord) and reads the record.
    int32_t StepAndRead(RKRecord& prmRecordOut, int32_t prmStep);
    // Puts the server's cursor on the client's position (block mode, before a write or delete).
    int32_t SyncServerPosition();

    ObjSrv::Cursor_var itsCursorRef;
    std::unique_ptr<RecordField[]> itsHandedOutValues;
    size_t itsHandedOutCapacity = 0;       // entries of the array, reused by the next record
    std::vector<char> itsHandedOutTextsV;  // the texts of the record handed out, one after another
    int32_t itsPosition = 0;
    uint32_t itsRecordCount = 0;  // 0: not known
    int32_t itsBlockSize = 1;
    // The block cache: the block as it arrived, of which the first itsCachedCount
    // records are used (never more than arrived).
    std::unique_ptr<ObjSrv::RecordSeq> itsBlock;
    size_t itsCachedCount = 0;
    int32_t itsFirstCachedPosition = 0;
};
