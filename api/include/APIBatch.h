#pragma once
// Batches: many new records of one table (APIBatchDBObject) or many new links
// between records of two tables (APIBatchLink), collected on the client and
// saved through their transaction in one go. Every save empties the batch,
// whatever its result. Both kinds share one map and one handle counter; the
// typed lookups keep a handle of one kind from being used as the other.
#include <memory>
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APICondition;
class APIBatchLink;

class APIBatchDBObject : public APIRegistered<APIBatchDBObject, rk::platform::HandleSeries::Batch> {
public:
    APIBatchDBObject(APIHandle prmTrnHdl, const char* prmTableNameP);
    ~APIBatchDBObject() override;

    virtual int32_t Save(int32_t& prmExtraOut);

    static void Create(TCPtr<APIBatchDBObject>& prmBatchOut, APIHandle prmTrnHdl, const char* prmTableNameP);
    // Any batch under the handle.
    // Only a batch of records; a batch of links under the handle is not found.
    static TCPtr<APIBatchDBObject> FindRecordBatch(APIHandle prmHandle);
    // Only a batch of links; a batch of records under the handle is not found.
    static TCPtr<APIBatchLink> FindLinkBatch(APIHandle prmHandle);
    virtual bool IsLinkBatch() const { return false; }
    void Release();

    APIHandle GetTransactionHandle() const { return itsTrnHdl; }
    const TCString& GetTableName() const { return itsTableName; }

    int32_t SetProgressCallback(RKProgressCallback prmCallback);
    RKProgressCallback GetProgressCallback() const { return itsProgressCallback; }
    void SetFieldNames(std::vector<TCString> prmFieldNames) { itsFieldNamesV = std::move(prmFieldNames); }
    const std::vector<TCString>& GetFieldNames() const { return itsFieldNamesV; }

    // Copies the values (and the texts of string values); -2 without field names or
    // with a count that differs from their number.
    int32_t AddRecord(const RecordField* prmValuesP, int32_t prmCount, bool prmUpdateIfExists);
    void ClearRecords();
    size_t GetRecordCount() const { return itsRecordsV.size(); }
    const std::vector<std::vector<RecordField>>& GetRecords() const { return itsRecordsV; }

private:
    // The texts of the records, copied into a few large blocks that go together.
    class TextStore {
    public:
        // A copy that lives until Clear; null stays null.
        const char* Copy(const char* prmTextP);
        void Clear();

    private:
        std::vector<std::unique_ptr<char[]>> itsBlocks;
        char* itsNextP = nullptr;
        size_t itsFree = 0;
    };

    APIHandle itsTrnHdl;
    TCString itsTableName;
    RKProgressCallback itsProgressCallback = nullptr;
    std::vector<TCString> itsFieldNamesV;
    std::vector<std::vector<RecordField>> itsRecordsV;
    // Emptied records kept for the next ones, so that refilling a batch allocates nothing.
    std::vector<std::vector<RecordField>> itsSpareRecordsV;
    std::vector<uint8_t> itsUpdateIfExistsV;
    TextStore itsTexts;
};

class APIBatchLink : public APIBatchDBObject {
public:
    struct NNBatchElement {
        int32_t recordId = -1;  // -1 for an end given by a condition
        TCPtr<APICondition> condition;
    };

    APIBatchLink(APIHandle prmTrnHdl, const char* prmLeftTableP, const char* prmIndexNameP, const char* prmRightTableP,
                 bool prmSearchIfExists);
    ~APIBatchLink() override;

    static void Create(TCPtr<APIBatchLink>& prmBatchOut, APIHandle prmTrnHdl, const char* prmLeftTableP,
                       const char* prmIndexNameP, const char* prmRightTableP, bool prmSearchIfExists);
    bool IsLinkBatch() const override { return true; }

    // A link by record identifiers: -6 when either is -1. Switches to saving by identifier.
    int32_t AddLink(int32_t prmLeftId, int32_t prmRightId);
    // A link by search conditions, held until the next save. Switches to saving by condition.
    int32_t AddLinkWithFind(const TCPtr<APICondition>& prmLeft, const TCPtr<APICondition>& prmRight);
    int32_t Save(int32_t& prmExtraOut) override;

    size_t GetLinkCount() const { return itsLeftEndsV.size(); }
    bool IsByCondition() const { return itsByCondition; }
    const TCString& GetRightTableName() const { return itsRightTableName; }
    const TCString& GetIndexName() const { return itsIndexName; }
    bool GetSearchIfExists() const { return itsSearchIfExists; }

private:
    TCString itsRightTableName;
    TCString itsIndexName;
    bool itsByCondition = false;
    bool itsSearchIfExists;
    std::vector<NNBatchElement> itsLeftEndsV;
    std::vector<NNBatchElement> itsRightEndsV;
};
