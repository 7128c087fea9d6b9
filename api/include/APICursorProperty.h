#pragma once
// A sort handle: the direction of a cursor's index, sort fields, distinct fields
// and one filter condition. The binding copies what it needs when a cursor is
// made, so later changes do not touch cursors already made.
#include <vector>

#include "APIRegistry.h"
#include "TCString.h"

class APICondition;
class TCCondition;

class APICursorProperty : public APIRegistered<APICursorProperty, rk::platform::HandleSeries::Sort> {
public:
    struct SortField {
        TCString fieldName;
        int32_t direction = 0;  // sent as true when not 0
    };

    APICursorProperty();
    ~APICursorProperty() override;

    static void Create(TCPtr<APICursorProperty>& prmSortOut);
    void Release();

    void AddSortField(const char* prmFieldNameP, int32_t prmDirection);
    // Compiles the condition, keeps a copy as the filter and releases the condition
    // with everything combined into it. An empty pointer changes nothing.
    void SetFilterCondition(const TCPtr<APICondition>& prmCondition);
    // The filter's serialised text.
    void GetFilterConditionText(TCString& prmTextOut) const;
    const TCCondition& GetFilter() const { return *itsFilter; }

    int32_t itsIndexSortDirection = 0;
    std::vector<TCString> itsDistinctFieldsV;
    std::vector<SortField> itsSortFieldsV;

private:
    TCPtr<TCCondition> itsFilter;
};
