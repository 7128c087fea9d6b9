/* The main road through the library: connect, open a session, list the tables and
 * a table's fields, read a sorted and filtered cursor in blocks, create a product
 * in a sub-transaction, commit it with a progress callback, receive the server's
 * notification of the insert, and release everything.
 *
 *   main_road <host[:port]> <server-name>
 */
#define _POSIX_C_SOURCE 200809L
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "RavikAPI.h"

/* The notification, copied by the event callback (it runs on the library's event
 * thread) and printed by the main thread. */
static char theNotification[200];
static atomic_int theNotified;

static void OnEvent(RKEvent* prmEventP, intptr_t prmUserData) {
    (void)prmUserData;
    if (prmEventP->kind != RK_EVENT_NOTIFICATION || atomic_load(&theNotified)) return;
    size_t used = (size_t)snprintf(theNotification, sizeof theNotification, "type %d:", (int)prmEventP->code);
    for (int32_t i = 0; i < prmEventP->count && used < sizeof theNotification; ++i) {
        const RecordField* valueP = &prmEventP->values[i];
        if (valueP->valueType == RK_TYPE_STRING)
            used += (size_t)snprintf(theNotification + used, sizeof theNotification - used, " %s",
                                     valueP->value.stringVal);
    }
    atomic_store(&theNotified, 1);
}

static void OnProgress(int16_t prmPercent, const char* prmMessageP, int prmFinished, RKTRN_HDL prmTrn) {
    (void)prmTrn;
    printf("  progress %3d%%%s %s\n", (int)prmPercent, prmFinished ? " (final)" : "", prmMessageP ? prmMessageP : "");
}

static void PrintNames(const char* prmTitleP, const char** prmNamesP, int32_t prmCount) {
    printf("%s (%d):", prmTitleP, (int)prmCount);
    for (int32_t i = 0; prmNamesP != NULL && i < prmCount; ++i) printf("%s %s", i ? "," : "", prmNamesP[i]);
    printf("\n");
}

static int SetField(RKOBJECT_HDL prmObject, const char* prmNameP, RKValueType prmType, double prmNumber,
                    const char* prmTextP) {
    RecordField value;
    memset(&value, 0, sizeof value);
    value.valueType = prmType;
    if (prmType == RK_TYPE_STRING)
        value.value.stringVal = prmTextP;
    else if (prmType == RK_TYPE_DOUBLE)
        value.value.doubleVal = prmNumber;
    else
        value.value.longVal = (int32_t)prmNumber;
    return RKSetValue(prmObject, prmNameP, &value);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <host[:port]> <server-name>\n", argv[0]);
        return 2;
    }
    /* Before the first remote call: without a process-wide callback a remote failure
     * would leave the library as a C++ exception and end this program. */
    RKRegisterEventCallback(0, OnEvent, 0);
    RKSERVER_HDL server = RKConnectServer(argv[1], argv[2]);
    if (server == 0) {
        fprintf(stderr, "Cannot connect to \"%s\" on \"%s\" (code %d)\n", argv[2], argv[1], RKGetLastConnectError());
        return 1;
    }
    printf("Connected to \"%s\" on %s.\n", argv[2], argv[1]);

    RKSESSION_HDL session = RKCreateSession(server, "admin", "secret", "Demo", "");
    if (session == 0) {
        fprintf(stderr, "No session (code %d)\n", RKGetLastSessionError());
        RKDisconnectServer(server);
        return 1;
    }
    printf("Session on database Demo as admin.\n");
    RKTRN_HDL root = RKGetRootTrn(session);

    int32_t count = 0;
    const char** tablesP = RKGetTableNames(session, &count);
    PrintNames("Tables", tablesP, count);
    const FieldInfo* fieldsP = RKGetFields(session, "Product", &count);
    const char* fieldNames[32];
    for (int32_t i = 0; fieldsP != NULL && i < count && i < 32; ++i) fieldNames[i] = fieldsP[i].name;
    PrintNames("Fields of Product", fieldNames, fieldsP != NULL ? (count < 32 ? count : 32) : 0);
    RKSubscribeToTableTriggers(session, "Product", 1, 0); /* inserts */

    /* Products with a stock below 100, the most expensive first, read 10 at a time. */
    RKSORT_HDL sort = RKGetNewSortHandle();
    RKAddSortField(sort, "Price", 1);
    RecordField limit;
    memset(&limit, 0, sizeof limit);
    limit.valueType = RK_TYPE_INTEGER;
    limit.value.longVal = 100;
    RKSetFilterCondition(sort, RKMakeNewCondition("Stock", RK_OPR_LESS, &limit, 0));
    const char* columns[] = {"Name", "Price", "Stock"};
    RKCURSOR_HDL cursor = RKCreateCursor(root, "Product", columns, 3, "", sort);
    RKReleaseSortHandle(sort);
    RKSetFetchBuffer(cursor, 10);
    printf("Products with stock below 100, by price, highest first (%d):\n", (int)RKGetCount(cursor));
    RKRecord record;
    memset(&record, 0, sizeof record);
    if (RKGotoFirst(cursor) == 0 && RKGetCurrentValues(cursor, &record) == 0) {
        do
            printf("  %-10s %7.2f %5d\n", record.values[0].value.stringVal, record.values[1].value.doubleVal,
                   (int)record.values[2].value.longVal);
        while (RKGetNextRecord(cursor, &record) == 0);
    }
    RKReleaseCursor(cursor);

    RKTRN_HDL trn = RKStartTransaction(root, 0, "main-road");
    printf("Sub-transaction \"%s\" started.\n", RKGetTransactionName(trn));
    RKOBJECT_HDL kite = RKGetNewObject(trn, "Product");
    int status = SetField(kite, "Name", RK_TYPE_STRING, 0, "Kite");
    if (status == 0) status = SetField(kite, "Price", RK_TYPE_DOUBLE, 14.5, NULL);
    if (status == 0) status = SetField(kite, "Stock", RK_TYPE_INTEGER, 25, NULL);
    printf("New product Kite: record %d (status %d).\n", (int)RKGetRecordID(kite), status);

    printf("Commit:\n");
    status = RKCommit(trn, 0, 0, OnProgress, 0);
    printf("Commit result: %d.\n", status);
    RKReleaseTransaction(trn);
    /* The sub-transaction's changes are in the session's root transaction; its
     * commit stores them in the database. */
    printf("Root commit result: %d.\n", RKCommit(root, 0, 0, NULL, 0));

    /* The server notifies the insert to the session subscribed to the table. */
    for (int waited = 0; waited < 500 && !atomic_load(&theNotified); ++waited) {
        const struct timespec tenth = {0, 10 * 1000 * 1000};
        nanosleep(&tenth, NULL);
    }
    if (atomic_load(&theNotified))
        printf("Notification %s\n", theNotification);
    else
        printf("No notification arrived.\n");

    RKReleaseSession(session);
    RKDisconnectServer(server);
    RKRegisterEventCallback(0, NULL, 0);
    printf("Disconnected.\n");
    return 0;
}
