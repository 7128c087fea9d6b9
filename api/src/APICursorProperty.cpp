/*
 * Holds the sort fields and the filter of a cursor under a handle of its own; the filter is a
 * compiled copy, independent of the condition it came from.
 */
#include "APICursorProperty.h"

#include "APICondition.h"
#include "APIManager.h"
#include "TCCondition.h"

APICursorProperty::APICursorProperty() : Registered(NextHandle()), itsFilter(new TCCondition) {}

APICursorProperty::~APICursorProperty() = default;

void APICursorProperty::Create(TCPtr<APICursorProperty>& prmSortOut) {
    prmSortOut = new APICursorProperty;
    Publish(prmSortOut);
}

void APICursorProperty::Release() {
    TCPtr<APICursorProperty> keepAlive(this);
    UnregisterSelf();
}

void APICursorProperty::AddSortField(const char* prmFieldNameP, int32_t prmDirection) {
    itsSortFieldsV.push_back({TCString(prmFieldNameP), prmDirection});
}

void APICursorProperty::SetFilterCondition(const TCPtr<APICondition>& prmCondition) {
    if (!prmCondition) return;
    *itsFilter = prmCondition->Compile();
    // The condition is used up: once its compiled form is copied, it is unregistered together with
    // its operands.
    prmCondition->Release();
}

void APICursorProperty::GetFilterConditionText(TCString& prmTextOut) const { prmTextOut = itsFilter->ToString(true); }
