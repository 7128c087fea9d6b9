/* A C11 caller of the exported functions: the header compiles as C11 and the
 * unknown-handle results reach a C program as documented. */
#include <stdio.h>
#include <string.h>

#include "RavikAPI.h"

static int failures = 0;

/* Counts a failure and goes on, so one run reports every failed check. The exit code of main is 1
   if there was at least one. */
static void Check(int prmOk, const char* prmWhatP) {
    if (!prmOk) {
        fprintf(stderr, "failed: %s\n", prmWhatP);
        ++failures;
    }
}

int main(void) {
    const RKSERVER_HDL unknown = 0x7ffff8;
    int32_t count = 9;
    Check(RKDisconnectServer(unknown) == -3, "disconnect unknown");
    /* The marker 9 must survive, since an unknown server leaves the count untouched. */
    Check(RKGetAvailableDatabases(unknown, &count) == NULL && count == 9, "databases unknown");
    Check(strcmp(RKFormatMessage(unknown, -3, "en", 0), "Invalid handle.") == 0, "message text");
    Check(RKFormatMessage(unknown, -99, "en", 0)[0] == '\0', "no text");
    Check(RKServerGetUserData(unknown) == -1, "user data");
    /* This program makes no connect, so the stored result still has its initial 0. */
    Check(RKGetLastConnectError() == 0, "last connect");
    Check(RKSetIndexSortDirection(unknown, 1) == -3, "sort unknown");
    Check(RKCloneCondition(unknown) == 0, "clone unknown");
    Check(RKGetConditionAsString(unknown)[0] == '\0', "condition text unknown");
    /* These releases and the setter below return nothing that is checked; the test is that the
       program gets past them. */
    RKReleaseCondition(unknown);
    RKReleaseSortHandle(unknown);
    RKSignalSetUserData((RKSIGNAL_HDLS*)unknown, 1);
    {
        const char* fields[] = {"Name", "Price"};
        /* The values pointer starts as NULL and newId as 7, so the checks below notice if a failed
           call writes to either of them. */
        RKRecord record = {0, 0, NULL};
        int32_t newId = 7;
        Check(RKCreateCursor(unknown, "Product", fields, 2, "ByPrice", 0) == 0, "cursor of unknown transaction");
        Check(RKGetNextRecord(unknown, &record) == -3 && record.values == NULL, "cursor read unknown");
        Check(RKInsertNewRecord(unknown, NULL, 0, NULL, &newId) == -3 && newId == 7, "cursor insert unknown");
        Check(RKGetCurrentRecordPos(unknown) == -1, "cursor position unknown");
    }
    return failures == 0 ? 0 : 1;
}
