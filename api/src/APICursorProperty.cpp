#include "APICursorProperty.h"

#include "APICondition.h"
#include "APIManager.h"
#include "TCCondition.h"

APICursorProperty::APICursorProperty() : handle(APIManager::NextSortHandle()), itsFilter(new TCCondition) {}

APICursorProperty::~APICursorProperty() = default;

void APICursorProperty::Create(TCPtr<APICursorProperty>& prmSortOut) {
    prmSortOut = new APICursorProperty;
    if (APIManager* managerP = GetAPIManager()) managerP->itsSortHandles.Insert(prmSortOut->handle, prmSortOut);
}

TCPtr<APICursorProperty> APICursorProperty::FindByHandle(APIHandle prmHandle) {
    APIManager* managerP = GetAPIManager();
    return managerP != nullptr ? managerP->itsSortHandles.Find(prmHandle) : TCPtr<APICursorProperty>();
}

void APICursorProperty::Release() {
    TCPtr<APICursorProperty> keepAlive(this);
    if (APIManager* managerP = GetAPIManager()) managerP->itsSortHandles.RemoveIfSame(handle, this);
}

void APICursorProperty::AddSortField(const char* prmFieldNameP, int32_t prmDirection) {
    itsSortFieldsV.push_back({TCString(prmFieldNameP), prmDirection});
}

void APICursorProperty::SetFilterCondition(const TCPtr<APICondition>& prmCondition) {
    if (!prmCondition) return;
    *itsFilter = prmCondition->Compile();
    prmCondition->Release();
}

void APICursorProperty::GetFilterConditionText(TCString& prmTextOut) const { prmTextOut = itsFilter->ToString(true); }
