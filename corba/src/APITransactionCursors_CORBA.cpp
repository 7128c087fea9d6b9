// Child cursors of a transaction: the records linked to one parent record.
#include "APICursorProperty.h"
#include "APICursor_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"

// Asks the server transaction for a cursor over the records linked to one parent record and wraps
// the reference it returns. The definition is filled before the call lock is taken; the request
// and the wrapping share one frame. The output is cleared first and set only after publishing, so
// it stays empty whenever a step fails.
void APITransaction_CORBA::CreateChildCursor(TCPtr<APICursor>& prmCursorOut, int32_t prmParentId,
                                             const char* prmParentFieldOrIndexP, const char* prmTargetTableP,
                                             const std::vector<TCString>& prmFieldNames, APIHandle prmSortHdl) {
    prmCursorOut.Release();
    TCPtr<APICursorProperty> sort;
    if (prmSortHdl != 0) sort = APICursorProperty::FindByHandle(prmSortHdl);
    ObjSrv::ChildCursorDefinition definition;
    if (!APICursor_CORBA::FillDefinitionBase(definition.base, prmFieldNames, sort.Get())) return;
    // Without a sort property, the definition goes out with no sort fields filled in here.
    if (sort) APICursor_CORBA::FillSortFields(definition.sortFields, *sort);
    if (prmTargetTableP != nullptr && *prmTargetTableP != '\0') definition.targetTable = prmTargetTableP;
    TCPtr<APICursor_CORBA> cursor;
    RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        CORBA::ULong count = 0;
        ObjSrv::Cursor_var cursorRef;
        itsTransactionRef->CreateChildCursor(prmParentId,
                                             prmParentFieldOrIndexP != nullptr ? prmParentFieldOrIndexP : "",
                                             definition, count, cursorRef.out());
        if (cursorRef.isNil()) return;
        // The new cursor takes over the server reference and is given a counted pointer to this
        // transaction.
        cursor = new APICursor_CORBA(cursorRef._retn(), TCPtr<APITransaction>(this), prmParentFieldOrIndexP,
                                     prmTargetTableP, prmFieldNames, prmSortHdl);
        cursor->SetRecordCount(count);
    });
    if (cursor && APICursor::Publish(cursor)) prmCursorOut = cursor.Get();
}
