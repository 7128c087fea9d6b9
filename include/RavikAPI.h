/*
 * RavikAPI11 - client library of the remote object database server.
 *
 * Public C interface: value records, event and progress records, handle types.
 * This header compiles as C11 and as C++.
 *
 * Handles are opaque values of pointer width whose value always fits in 32 bits;
 * a caller may keep a handle in a 32-bit integer without loss. A handle is only
 * meaningful together with its kind: a sort handle 1 and a condition 1 may exist
 * at the same time. 0 never names an object. A released handle does not come back
 * while unused ones remain: only once a kind's whole range has been handed out
 * (months of a busy process) does numbering start again, skipping every handle
 * still in use, so that a live handle never names two objects.
 *
 * Ownership of what the records point to:
 *  - records the caller passes in (values of a condition or of a batch record,
 *    RecordFieldEx arrays, SvcArgVal arrays) are read during the call only; a batch
 *    keeps its own copies of values and texts. A comparison may rewrite the value
 *    record it is given (a foreign key -1 or a date-time 0 becomes the text "NULL").
 *  - records the library hands out (values read from an object or a cursor, default
 *    values, service return values, RKErrorInfo arrays, event values) and everything
 *    they point to belong to the library; they stay valid until the next call of the
 *    same kind on the same object, or until that object is released. Never free them.
 *  - a condition value (RK_TYPE_CONDITION) is used up by the call that sends it: the
 *    condition and every condition combined into it are released.
 *
 * Threads: servers, sessions and transactions may be used by any number of threads
 * at once, and any thread may create and release handles of every kind. A handle
 * released on one thread, by itself or with its parent as each release says (or used
 * up), is unknown to every call that begins after the release has returned: that call
 * gives its unknown-handle result. A call already under way that reaches the server
 * after the release has ended its object there (a session's release ends the session's
 * transactions, objects and cursors) gives the result of an ended transaction (-3 for a
 * status) and raises no event. One thread at a time must use a cursor with the
 * records it hands out, a database object with its values, a batch, a condition with
 * every condition combined into it, and a sort handle (which also must not change
 * while another thread opens a cursor with it). Texts and arrays that a function
 * calls the calling thread's (RKFormatMessage, RKGetConditionAsString, the QA texts,
 * the values of a failure event, ...) are kept per thread; everything else handed out
 * belongs to its object as documented and ends with the object's release, also one on
 * another thread, so no thread may release an object (or its server, session or
 * transaction) while another still reads what it handed out. The last results
 * (RKGetLastConnectError, RKGetLastSessionError, RKGetLastSignalInstanciateError)
 * are the process's. Callbacks: a failure event (kinds 1, 2, 4) reaches the event
 * callback on the thread whose call failed, before that call returns; the failures
 * of the releases that a call makes on its way (of the objects, cursors and services
 * of a transaction that is rolled back, committed or released) reach it in the order
 * they happened, as soon as the step that made those releases is through. Notifications
 * (kinds 3, 5) and progress reports run on the library's event thread, or on an
 * application thread that waits inside the library (a synchronous RKCommit or a
 * batch save with a progress callback, RKAsyncCommitIsFinished), which then serves
 * what has arrived for any session of the process. A callback may call back into the
 * library, call any server, wait for another thread's call, release the transaction,
 * session or server it reports on, and disconnect: no callback runs while its thread
 * holds a lock of the library. While it runs, the callbacks that its thread would
 * serve wait.
 */
#ifndef RAVIKAPI_H
#define RAVIKAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* RKEvent is thrown by value to C++ callers; its type information must be visible. */
#define RK_VISIBLE_TYPE __attribute__((visibility("default")))
#define RK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define RK_VISIBLE_TYPE
#define RK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Handles ------------------------------------------------------------------ */

typedef uintptr_t RKSERVER_HDL;    /* connection to a server process */
typedef uintptr_t RKSESSION_HDL;   /* user session on one database */
typedef uintptr_t RKTRN_HDL;       /* transaction: 4, 8, 12, ... */
typedef uintptr_t RKCURSOR_HDL;    /* cursor over the records of a table */
typedef uintptr_t RKOBJECT_HDL;    /* one database object (record) */
typedef uintptr_t RKSORT_HDL;      /* sort handle: 1, 2, 3, ... */
typedef uintptr_t RKCONDITION_HDL; /* search condition: 1, 2, 3, ... */
typedef uintptr_t RKBATCH_HDL;     /* batch of records or of links: 1, 2, 3, ... */

/* Signal and service handles are typed pointers whose value is the integer handle;
 * they are never dereferenced. Signals are numbered 1, 2, 3, ... */
typedef struct RKSIGNAL_HDLS RKSIGNAL_HDLS;
typedef struct RKSERVICE_HDLS RKSERVICE_HDLS;

/* ---- Value types ---------------------------------------------------------------- */

typedef int32_t RKValueType;

enum {
    RK_TYPE_NONE = 0,         /* no mapped type (descriptions only) */
    RK_TYPE_RECORD_ID = 1,    /* int32 */
    RK_TYPE_BOOLEAN = 2,      /* int32, 0 false, other true */
    RK_TYPE_INTEGER = 3,      /* int32 */
    RK_TYPE_DURATION = 4,     /* int32 */
    RK_TYPE_DOUBLE = 5,       /* double */
    RK_TYPE_DATETIME = 6,     /* int32 seconds since 1970-01-01 00:00 UTC */
    RK_TYPE_ULONG = 7,        /* 32-bit unsigned value */
    RK_TYPE_LONG = 8,         /* int32 */
    RK_TYPE_STRING = 9,       /* NUL-terminated text */
    RK_TYPE_ENUM = 10,        /* int32, an entry of a value list */
    RK_TYPE_FOREIGN_KEY = 11, /* int32, -1 for no record */
    RK_TYPE_CONDITION = 12,   /* condition handle, used up when sent */
    RK_TYPE_NULL = 13,        /* no value */
    RK_TYPE_ID_LIST = 14,     /* SvcArgVal only: record IDs and their count */
    RK_TYPE_DOUBLE2 = 15      /* second floating-point kind, double */
};

/* The 8-byte value slot of a tagged value. 32-bit kinds use the first four bytes;
 * the other four are never read. */
typedef union RKValue {
    int32_t longVal;       /* types 1-4, 6-8, 10, 11 */
    uint32_t conditionHdl; /* type 12 */
    double doubleVal;      /* types 5, 15 */
    const char* stringVal; /* type 9 */
} RKValue;

/* A tagged value. */
typedef struct RecordField {
    RKValueType valueType;
    int32_t reserved; /* never read */
    RKValue value;
} RecordField;

/* Maximum length of a field name (without its NUL) in RecordFieldEx. */
#define RK_FIELD_NAME_SIZE 52

/* A named tagged value; the name holds at most 51 characters and a NUL. */
typedef struct RecordFieldEx {
    char fieldName[RK_FIELD_NAME_SIZE];
    RKValueType valueType;
    RKValue value;
} RecordFieldEx;

/* A start argument of a service or a signal. */
typedef struct SvcArgVal {
    RKValueType valueType;
    int32_t reserved; /* never read */
    RKValue value;
    int32_t* recordIds;  /* type 14: the record IDs */
    int32_t recordCount; /* type 14: their number (0 is a valid empty list) */
} SvcArgVal;

/* One error or warning of a transaction. */
typedef struct RKErrorInfo {
    int32_t errorCode;
    int16_t severity; /* 0 warning, other error */
    int16_t padding;  /* not written */
    int32_t argCount;
    const char** args; /* argCount message arguments */
    const char* text;  /* NULL when the server gave no text */
} RKErrorInfo;

/* Codes of the server that an application meets as a commit's result or as the
 * errorCode of an RKErrorInfo; the library passes them on as the server gave them. */
enum {
    RK_SERVER_COMMIT_FAILED = 1037,    /* commit refused, its changes discarded, the transaction ended */
    RK_SERVER_COMMIT_KEPT_OPEN = 1038, /* commit refused (restart on errors), the transaction kept open
                                          with its changes: roll it back, or put it right and commit again */
    RK_SERVER_DUPLICATE_KEY = 1202,    /* a write's result, or an error record of a commit: a key of a unique
                                          index that another record holds; the commit's record names the
                                          table, the index and the record ID of its transaction's record */
    RK_SERVER_WRITE_CONFLICT = 1206    /* error record: the transaction wrote (or deleted) a record that
                                          another commit changed since the transaction read it; arguments:
                                          the table and the record ID. Redo the work in a new transaction. */
};

/* One record as a cursor returns it; the values belong to the cursor. */
typedef struct RKRecord {
    int32_t recordId;
    int32_t count;
    RecordField* values;
} RKRecord;

/* Event kinds. */
enum {
    RK_EVENT_COMM_FAILURE = 1,     /* code: minor code; one text value */
    RK_EVENT_SYSTEM_FAILURE = 2,   /* code: minor code; one text value */
    RK_EVENT_NOTIFICATION = 3,     /* code: event type; one text value per argument */
    RK_EVENT_SERVER_EXCEPTION = 4, /* code 0; message and detail texts */
    RK_EVENT_NOTIFICATION_110 = 5  /* one integer value */
};

/* An event handed to the event callback, or thrown by value to a C++ caller when no
 * process-wide callback is registered. C callers must register a process-wide
 * callback. The values of a failure event (kinds 1, 2, 4) stay valid until the next
 * failure event of the same thread; those of a notification during the callback. */
typedef struct RK_VISIBLE_TYPE RKEvent {
    int32_t kind;
    int32_t code;
    int32_t info;
    int32_t count;
    RecordField* values;
} RKEvent;

/* Description of one field of a table. */
typedef struct FieldInfo {
    char name[52];
    int32_t valueType; /* RKValueType */
    int32_t required;
    int32_t rootAccess;
    int32_t versionAccess;
    int32_t nnLink;
    char refTableName[50];
    char secondName[50];
    int32_t valueListId; /* -1 when the field has no value list */
    int32_t enumValue;
    char indexText[50];
    char gap[2]; /* not written */
    int32_t shortValue;
} FieldInfo;

/* Description of one argument of a signal. */
typedef struct SigArgInfo {
    char name[76];     /* at most 75 characters and a NUL */
    int32_t valueType; /* RKValueType */
} SigArgInfo;

/* Description of one start argument of a service. */
typedef struct SvcArgDesc {
    char name[76];     /* at most 75 characters and a NUL */
    int32_t mandatory; /* 1 or 0 */
    int32_t valueType; /* RKValueType; 14 list of record IDs; 0 unmapped */
} SvcArgDesc;

/* ---- Callbacks ----------------------------------------------------------------- */

/* The event callback, called with the event and the user datum registered with it. */
typedef void (*RKEventCallback)(RKEvent* prmEventP, intptr_t prmUserData);

/* The progress callback of commits and batch saves: percentage, message text,
 * finished flag (0 or 1) and the handle of the transaction concerned. */
typedef void (*RKProgressCallback)(int16_t prmPercent, const char* prmMessageP, int prmFinished, RKTRN_HDL prmTrn);

/* ---- Layout checks ------------------------------------------------------------- */

RK_STATIC_ASSERT(sizeof(RKValue) == 8, "RKValue size");
RK_STATIC_ASSERT(sizeof(RecordField) == 16, "RecordField size");
RK_STATIC_ASSERT(offsetof(RecordField, valueType) == 0, "RecordField.valueType");
RK_STATIC_ASSERT(offsetof(RecordField, reserved) == 4, "RecordField.reserved");
RK_STATIC_ASSERT(offsetof(RecordField, value) == 8, "RecordField.value");

RK_STATIC_ASSERT(sizeof(RecordFieldEx) == 64, "RecordFieldEx size");
RK_STATIC_ASSERT(offsetof(RecordFieldEx, fieldName) == 0, "RecordFieldEx.fieldName");
RK_STATIC_ASSERT(offsetof(RecordFieldEx, valueType) == 52, "RecordFieldEx.valueType");
RK_STATIC_ASSERT(offsetof(RecordFieldEx, value) == 56, "RecordFieldEx.value");

RK_STATIC_ASSERT(sizeof(SvcArgVal) == 32, "SvcArgVal size");
RK_STATIC_ASSERT(offsetof(SvcArgVal, valueType) == 0, "SvcArgVal.valueType");
RK_STATIC_ASSERT(offsetof(SvcArgVal, reserved) == 4, "SvcArgVal.reserved");
RK_STATIC_ASSERT(offsetof(SvcArgVal, value) == 8, "SvcArgVal.value");
RK_STATIC_ASSERT(offsetof(SvcArgVal, recordIds) == 16, "SvcArgVal.recordIds");
RK_STATIC_ASSERT(offsetof(SvcArgVal, recordCount) == 24, "SvcArgVal.recordCount");

RK_STATIC_ASSERT(sizeof(RKErrorInfo) == 32, "RKErrorInfo size");
RK_STATIC_ASSERT(offsetof(RKErrorInfo, errorCode) == 0, "RKErrorInfo.errorCode");
RK_STATIC_ASSERT(offsetof(RKErrorInfo, severity) == 4, "RKErrorInfo.severity");
RK_STATIC_ASSERT(offsetof(RKErrorInfo, padding) == 6, "RKErrorInfo.padding");
RK_STATIC_ASSERT(offsetof(RKErrorInfo, argCount) == 8, "RKErrorInfo.argCount");
RK_STATIC_ASSERT(offsetof(RKErrorInfo, args) == 16, "RKErrorInfo.args");
RK_STATIC_ASSERT(offsetof(RKErrorInfo, text) == 24, "RKErrorInfo.text");

RK_STATIC_ASSERT(sizeof(RKRecord) == 16, "RKRecord size");
RK_STATIC_ASSERT(offsetof(RKRecord, recordId) == 0, "RKRecord.recordId");
RK_STATIC_ASSERT(offsetof(RKRecord, count) == 4, "RKRecord.count");
RK_STATIC_ASSERT(offsetof(RKRecord, values) == 8, "RKRecord.values");

RK_STATIC_ASSERT(sizeof(RKEvent) == 24, "RKEvent size");
RK_STATIC_ASSERT(offsetof(RKEvent, kind) == 0, "RKEvent.kind");
RK_STATIC_ASSERT(offsetof(RKEvent, code) == 4, "RKEvent.code");
RK_STATIC_ASSERT(offsetof(RKEvent, info) == 8, "RKEvent.info");
RK_STATIC_ASSERT(offsetof(RKEvent, count) == 12, "RKEvent.count");
RK_STATIC_ASSERT(offsetof(RKEvent, values) == 16, "RKEvent.values");

RK_STATIC_ASSERT(sizeof(FieldInfo) == 236, "FieldInfo size");
RK_STATIC_ASSERT(offsetof(FieldInfo, name) == 0, "FieldInfo.name");
RK_STATIC_ASSERT(offsetof(FieldInfo, valueType) == 52, "FieldInfo.valueType");
RK_STATIC_ASSERT(offsetof(FieldInfo, required) == 56, "FieldInfo.required");
RK_STATIC_ASSERT(offsetof(FieldInfo, rootAccess) == 60, "FieldInfo.rootAccess");
RK_STATIC_ASSERT(offsetof(FieldInfo, versionAccess) == 64, "FieldInfo.versionAccess");
RK_STATIC_ASSERT(offsetof(FieldInfo, nnLink) == 68, "FieldInfo.nnLink");
RK_STATIC_ASSERT(offsetof(FieldInfo, refTableName) == 72, "FieldInfo.refTableName");
RK_STATIC_ASSERT(offsetof(FieldInfo, secondName) == 122, "FieldInfo.secondName");
RK_STATIC_ASSERT(offsetof(FieldInfo, valueListId) == 172, "FieldInfo.valueListId");
RK_STATIC_ASSERT(offsetof(FieldInfo, enumValue) == 176, "FieldInfo.enumValue");
RK_STATIC_ASSERT(offsetof(FieldInfo, indexText) == 180, "FieldInfo.indexText");
RK_STATIC_ASSERT(offsetof(FieldInfo, gap) == 230, "FieldInfo.gap");
RK_STATIC_ASSERT(offsetof(FieldInfo, shortValue) == 232, "FieldInfo.shortValue");

RK_STATIC_ASSERT(sizeof(SigArgInfo) == 80, "SigArgInfo size");
RK_STATIC_ASSERT(offsetof(SigArgInfo, name) == 0, "SigArgInfo.name");
RK_STATIC_ASSERT(offsetof(SigArgInfo, valueType) == 76, "SigArgInfo.valueType");

RK_STATIC_ASSERT(sizeof(SvcArgDesc) == 84, "SvcArgDesc size");
RK_STATIC_ASSERT(offsetof(SvcArgDesc, name) == 0, "SvcArgDesc.name");
RK_STATIC_ASSERT(offsetof(SvcArgDesc, mandatory) == 76, "SvcArgDesc.mandatory");
RK_STATIC_ASSERT(offsetof(SvcArgDesc, valueType) == 80, "SvcArgDesc.valueType");

RK_STATIC_ASSERT(sizeof(RKSERVER_HDL) == sizeof(void*), "handles are pointer wide");
RK_STATIC_ASSERT(sizeof(RKSIGNAL_HDLS*) == sizeof(void*), "handles are pointer wide");

/* ---- Exported functions ---------------------------------------------------------
 *
 * Common rules:
 *  - A handle that is not (or no longer) registered, or whose value does not fit in
 *    32 bits, names no object: nothing is called and the function returns the
 *    "unknown handle" result given with it (status functions -3, "Invalid handle.").
 *  - Text parameters are NUL-terminated. NULL is accepted wherever a text is taken
 *    and is treated as the empty text unless stated otherwise.
 *  - Remote failures: with a process-wide event callback registered, the callback
 *    receives the event (kind 1, 2 or 4) and a status function returns -5 (communi-
 *    cation failure, server exception) or -2 (other system failure). Without one,
 *    the RKEvent is thrown by value to a C++ caller: C callers must register a
 *    process-wide event callback before their first remote call. The values of a
 *    failure event stay valid until the next failure event of the same thread.
 *  - When the environment variable RavikAPI_LogFile names a file at load, calls are
 *    logged into it; a later change of the variable has no effect. Passwords are
 *    never written to the log.
 *  - The time-outs of a connect, of a call and of the wait for a commit's final
 *    progress report are read at load from RavikAPI_ConnectTimeoutMs,
 *    RavikAPI_CallTimeoutMs and RavikAPI_FinalReportTimeoutMs (milliseconds; the
 *    README gives the defaults); a value that is not a plain number within a day is
 *    ignored. A call's time-out counts from the moment the application called the
 *    function and covers all it waits for on the server, its turn behind other
 *    threads' calls to the same server included: a call not done by then fails with
 *    a communication failure (kind 1, status -5), however many calls were queued
 *    ahead of it. The wait for a commit's final report is bounded by its own
 *    time-out instead.
 */

#if defined(__GNUC__)
#define RK_API __attribute__((visibility("default")))
#else
#define RK_API
#endif

/* -- Servers and databases -- */

/* Connects to the server process prmCorbaServerP on prmHostNameP ("host" or
 * "host:port"). Returns the new server handle, or 0 on failure; the cause is then
 * read with RKGetLastConnectError (-8 nothing reachable under that name, -7 the
 * server speaks another interface version). */
RK_API RKSERVER_HDL RKConnectServer(const char* prmHostNameP, const char* prmCorbaServerP);
/* Releases the server and every session the application left open on it.
 * 0; unknown handle: -3. When a request of the release fails with a time-out, that
 * failure is reported once and the rest of the release is local (no further request
 * to the server): the release ends within one call time-out. */
RK_API int RKDisconnectServer(RKSERVER_HDL prmServerHdl);
/* The result of the last failed connect of the process (-7 or -8), 0 while none
 * failed. A later successful connect does not reset it. */
RK_API int RKGetLastConnectError(void);
/* The names of the server's databases; *prmCountP receives their number (not
 * written when prmCountP is NULL). The array and its texts belong to the server
 * until the next RKGetAvailableDatabases on it or its release.
 * Unknown handle: NULL, *prmCountP untouched. */
RK_API const char** RKGetAvailableDatabases(RKSERVER_HDL prmServer, int32_t* prmCountP);
/* Database administration. Each returns the server's status (0 success), -2 for a
 * database that cannot be found (an empty name selects the server's default
 * database, except for shutting down and destroying), -5/-2 after a reported
 * failure; unknown handle: -3. */
RK_API int RKCreateEmptyDB(RKSERVER_HDL prmServer, const char* prmNewServerNameP);
RK_API int RKShutdownDB(RKSERVER_HDL prmServer, const char* prmDBNameP);
RK_API int RKDestroyDB(RKSERVER_HDL prmServer, const char* prmDBNameP);
RK_API int RKRestoreDBFromArchive(RKSERVER_HDL prmServer, const char* prmServerFileNameP);
RK_API int RKSaveDB(RKSERVER_HDL prmServer, const char* prmDBNameP);
RK_API int RKCloneDB(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmNewServerFileNameP);
RK_API int RKSaveDBToAsciiFile(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmScriptFileNameP);
RK_API int RKCreateDBFromAsciiFile(RKSERVER_HDL prmServer, const char* prmServerFileNameP,
                                   const char* prmScriptFileNameP);
RK_API int RKCreateDBFromRDBMS(RKSERVER_HDL prmServer, const char* prmJournalPathP, const char* prmConnectNameP,
                               const char* prmTargetServerFileNameP);
RK_API int RKEnableJournal(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmJournalPathP);
RK_API int RKDisableJournal(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmJournalPathP);
/* The names of the transactions open on a database (version transactions only when
 * prmVersionsOnly is not 0); *prmCountP receives their number. Owned by the server
 * until the next RKGetAvailableTransactions on it or its release.
 * Unknown handle: NULL, *prmCountP untouched. */
RK_API const char** RKGetAvailableTransactions(RKSERVER_HDL prmServer, const char* prmDBNameP, int prmVersionsOnly,
                                               int32_t* prmCountP);
/* The message text of a result code in a language; the library's own text for the
 * codes 0 to -10, else the server's (with the code's unique number when
 * prmAddUniqueCode is not 0). Never NULL. The text belongs to the library and stays
 * valid until the calling thread's next RKFormatMessage.
 * Unknown handle: the library's own text of the code ("" when it has none). */
RK_API const char* RKFormatMessage(RKSERVER_HDL prmServer, int prmRetCode, const char* prmLanguageCodeP,
                                   int prmAddUniqueCode);

/* -- Transactions --
 * A session's root transaction and a transaction found by name come from the
 * session functions. Transaction handles are 4, 8, 12, ... in the order the
 * transactions are made, never reused. */

/* Starts a sub-transaction of prmParentTrn on the server. Returns its handle, or 0
 * when the server refused it (the cause is then read with RKGetStartTransactionError
 * on the parent) or the parent is unknown. */
RK_API RKTRN_HDL RKStartTransaction(RKTRN_HDL prmParentTrn, int32_t prmFlags, const char* prmTrnNameP);
/* Commits the transaction.
 *  - prmAsync 0, no callback: the server commits and its result is returned.
 *  - prmAsync 0 with a callback: the calling thread waits until the commit has
 *    finished and returns its result. Every progress report reaches the callback
 *    (finished 1 only on the last), possibly on the calling thread; the wait holds
 *    up no other call, and the callback may call the library (this server too,
 *    or release it). A server that goes away (a server that closes the idle
 *    connection in order has not: the wait connects to it again and goes on),
 *    a final report that does not come within the library's limit, or the
 *    release of the transaction (with its session or server too) by another
 *    thread or a callback, ends the wait as a communication failure (-5 and an
 *    event of kind 1); a release once the
 *    final report has arrived leaves the result that the report gave, and the
 *    server is not asked about the released transaction.
 *  - prmAsync not 0: returns 0 at once; poll RKAsyncCommitIsFinished. With a
 *    callback, RKGetAsyncCommitReturnCode gives -2 until the poll has seen the final
 *    report, then the commit's result; meanwhile RKCommit on the transaction
 *    returns -10 ("Commit already in progress.").
 *    WITHOUT a callback the server never tells the library the commit's result:
 *    RKGetAsyncCommitReturnCode stays 0 whatever the commit did; read the commit's
 *    errors with RKGetLastErrors once the poll answers 1.
 * A commit whose result is 1038 keeps the transaction open with everything in it,
 * on the server too; any other result ends the transaction on the server and
 * releases what it holds, while its handle stays valid for RKGetLastErrors and the
 * getters (other functions then return -3). prmCommitOption is passed to the
 * server's asynchronous commit unchanged. Unknown handle: -3. */
RK_API int RKCommit(RKTRN_HDL prmTrn, int prmRestartOnErrors, int prmAsync, RKProgressCallback prmCallback,
                    int16_t prmCommitOption);
/* 1 when the transaction's asynchronous commit has finished, else 0. Serves the
 * progress reports that have arrived, on the calling thread: the progress callback
 * may run inside this call. Once finished, the commit's errors are loaded and,
 * unless the result is 1038, the transaction is ended as by RKCommit (a transaction
 * released meanwhile, by a callback or another thread, is not asked about). After a
 * reported failure (the server went away, the final report did not come within the
 * library's limit, or the transaction was released meanwhile before it came): 1,
 * and RKGetAsyncCommitReturnCode gives -5. A transaction
 * without an asynchronous commit under way (none started, or the last one already
 * seen finished): 1, and nothing is asked or ended. Unknown handle: 1. */
RK_API int RKAsyncCommitIsFinished(RKTRN_HDL prmTrnHdl);
/* The result of the transaction's last asynchronous commit: -2 while one with a
 * progress callback has not been seen finished; 0 before the first commit and for
 * a commit without callback (see RKCommit). Unknown handle: -3. */
RK_API int RKGetAsyncCommitReturnCode(RKTRN_HDL prmTrnHdl);
/* Rolls the transaction back on the server and releases it: its handle becomes
 * unknown at once, whatever the server answered. Unknown handle: nothing happens. */
RK_API void RKRollback(RKTRN_HDL prmTrnHdl);
/* The server's status (-3 once the transaction has ended). Unknown handle: -3. */
RK_API int RKSetDescription(RKTRN_HDL prmTrnHdl, const char* prmDescriptionP);
/* Runs the script in the transaction and returns the text it produced ("" when the
 * transaction has ended, never NULL for a known handle). The text belongs to the
 * library and stays valid until the calling thread's next RKExecuteScript.
 * Unknown handle: NULL. */
RK_API const char* RKExecuteScript(RKTRN_HDL prmTrnHdl, const char* prmScriptP);
/* The errors and warnings the server reports for the transaction (after a commit:
 * those of the commit, without asking the server again); *prmCountP receives their
 * number (not written when prmCountP is NULL). NULL when there are none. The array
 * belongs to the transaction until the next RKGetLastErrors, RKHasWarnings or
 * RKHasErrors on it, or its release. Unknown handle: NULL, *prmCountP set to 0. */
RK_API RKErrorInfo* RKGetLastErrors(RKTRN_HDL prmTrnHdl, int32_t* prmCountP);
/* The message text of one record of RKGetLastErrors in a language (the library's
 * own text for the codes 0 to -10). The text belongs to the library and stays
 * valid until the calling thread's next RKGetErrorText or RKFormatMessage.
 * NULL for a NULL record, or when the transaction, its session or its server is
 * not known. */
RK_API const char* RKGetErrorText(RKTRN_HDL prmTrnHdl, const RKErrorInfo* prmErrorToGetTextP,
                                  const char* prmLanguageCodeP, int prmAddUniqueCode);
/* 1 when RKGetLastErrors reports a warning (severity 0) / an error (severity not 0),
 * else 0. Both refresh the array of RKGetLastErrors. Unknown handle: 0. */
RK_API int RKHasWarnings(RKTRN_HDL prmTrnHdl);
RK_API int RKHasErrors(RKTRN_HDL prmTrnHdl);
/* The transaction's flags as the server keeps them; 0 once the transaction has
 * ended. Unknown handle: 0. */
RK_API int32_t RKGetFlags(RKTRN_HDL prmTrnHdl);
/* The transaction's name ("ROOT" for a root transaction the server does not name,
 * "" for none), valid while the transaction lives. Unknown handle: NULL. */
RK_API const char* RKGetTransactionName(RKTRN_HDL prmTrnHdl);
/* The handle of the transaction's session. Unknown handle: 0. */
RK_API RKSESSION_HDL RKGetTransactionSession(RKTRN_HDL prmTrnHdl);
/* Releases the transaction without committing or rolling back anything on the
 * server; a root transaction releases what it holds. 0; unknown handle: -3. A
 * time-out of one of its requests is reported once, and the rest of the release is
 * local, as for RKDisconnectServer. */
RK_API int RKReleaseTransaction(RKTRN_HDL prmTrnHdl);
/* The transaction's start result: 0 for a root transaction and a started one; on a
 * parent, the server's result of the last sub-transaction it refused (-3 when the
 * parent had ended). Unknown handle: -3. */
RK_API int RKGetStartTransactionError(RKTRN_HDL prmTrnHdl);

/* -- Cursors --
 * A cursor walks the records of a table (or the children of one record) inside a
 * transaction, in an order and with a filter fixed when it is opened. The client
 * keeps the position (0 for the first record). With a block size of 2 or more
 * (RKSetFetchBuffer) the cursor fetches that many records at a time and moves and
 * reads inside the fetched block without asking the server; with 1 or less every
 * move and read asks the server. One cursor must not be used by two threads at once.
 *
 * Records handed out (RKGetCurrentValues, RKGetNextRecord, RKGetPreviousRecord):
 * the values array (count + 1 entries, never NULL, the last one zeroed) and the
 * texts of its string values belong to the cursor. They stay valid until the next
 * of these three calls on the same cursor (whatever its result), the next
 * RKGotoFirstMatch on it, or the cursor's release; moves, writes, inserts and
 * deletes in between do not end them. Never free them. */

/* Opens a cursor on a table with the given fields (empty texts and NULL entries of
 * the array are left out), ordered by the sort handle's sort fields when it has
 * any, else by the index prmIdxNameP (in the sort handle's index direction);
 * filtered and made distinct by the sort handle. The sort handle is only read.
 * Returns the cursor handle, or 0 when the server refused the cursor or the
 * transaction is unknown. */
RK_API RKCURSOR_HDL RKCreateCursor(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char** prmFieldsV,
                                   int prmFieldsVCount, const char* prmIdxNameP, RKSORT_HDL prmSortHdl);
/* Opens a cursor on the records linked to a parent record through a link index or
 * a foreign-key field (prmParentFieldIndexP), in the target table (NULL or "": the
 * server's choice), with the sort handle's sort fields, filter and distinct fields.
 * Returns the cursor handle, or 0 when there is none or the transaction is unknown. */
RK_API RKCURSOR_HDL RKCreateChildCursor(int32_t prmParentRecordID, RKTRN_HDL prmTrnHdl,
                                        const char* prmParentFieldIndexP, const char* prmTargetTableP,
                                        const char** prmFieldsV, int32_t prmFieldsVCount, RKSORT_HDL prmSortHdl);
/* Releases the cursor and destroys it on the server. 0; unknown handle: -3. */
RK_API int RKReleaseCursor(RKCURSOR_HDL prmHdl);
/* Sets the block size (see above). 0; unknown handle: -3. */
RK_API int RKSetFetchBuffer(RKCURSOR_HDL prmCursorHdl, int prmMemBuf);
/* The number of records, asked of the server only while it is not known (after
 * an insert, a delete, or a write with a block size of 2 or more it is asked
 * again). Unknown handle: 0. */
RK_API int32_t RKGetCount(RKCURSOR_HDL prmCursorHdl);
/* Moves to the first, previous, next or last record, to a position or to a record
 * ID. Returns 0 or the server's status; previous, next, RKGoto and the next/previous
 * reads put the old position back when they fail. With a block size of 2 or more:
 * RKGotoNext returns 1011 without asking the server when the position would reach
 * the known record count, and a negative position gives -4. After a communication
 * failure taken by the event callback: -5 (other failures -2). Unknown handle: -3. */
RK_API int RKGotoFirst(RKCURSOR_HDL prmCursorHdl);
RK_API int RKGotoPrevious(RKCURSOR_HDL prmCursorHdl);
RK_API int RKGotoNext(RKCURSOR_HDL prmCursorHdl);
RK_API int RKGotoLast(RKCURSOR_HDL prmCursorHdl);
RK_API int RKGoto(RKCURSOR_HDL prmCursorHdl, int32_t prmNewPosition);
RK_API int RKGotoRecordID(RKCURSOR_HDL prmCursorHdl, int32_t prmNewId);
/* Moves to the first record that matches the condition. Uses up the condition (it
 * and every condition combined into it are released) once it was sent, whether a
 * record matched or not. Unknown condition: -6 (whatever the cursor); unknown
 * cursor: -3, and the condition stays usable. */
RK_API int RKGotoFirstMatch(RKCURSOR_HDL prmCursorHdl, RKCONDITION_HDL prmCond);
/* The client's position, without asking the server. Unknown handle: -1. */
RK_API int32_t RKGetCurrentRecordPos(RKCURSOR_HDL prmCursorHdl);
/* The current record's ID; -1 when there is none. Unknown handle: -1. */
RK_API int32_t RKGetCurrentRecordID(RKCURSOR_HDL prmCurHdl);
/* Fills *prmRecordP with the current record (see "Records handed out"). A status
 * other than 0 leaves the record unfilled; a NULL record gives -2. Unknown handle: -3. */
RK_API int RKGetCurrentValues(RKCURSOR_HDL prmCursorHdl, RKRecord* prmRecordP);
/* Moves to the next / previous record and fills *prmRecordP with it (no 1011
 * shortcut). Unknown handle: -3. */
RK_API int RKGetNextRecord(RKCURSOR_HDL prmCursorHdl, RKRecord* prmRecordP);
RK_API int RKGetPreviousRecord(RKCURSOR_HDL prmCursorHdl, RKRecord* prmRecordP);
/* Writes the fields (read during the call; condition values are used up) into the
 * current record; afterwards the cursor stands on the same record (by its ID, else
 * its position, else the first record). The server's status; unknown handle: -3. */
RK_API int RKSetCurrentValues(RKCURSOR_HDL prmCursorHdl, const RecordFieldEx* prmFieldsP, int prmFldCount);
/* Inserts a record with the fields, of the table theObjType (NULL or "": the
 * cursor's table), and moves to it. *prmNewIdP (when not NULL) receives the new
 * record's ID, -1 when there is none. -11 when the record was inserted but the
 * cursor could not move to it (it then stands on its first record). Unknown handle:
 * -3 and *prmNewIdP is not written. */
RK_API int RKInsertNewRecord(RKCURSOR_HDL prmCursorHdl, const RecordFieldEx* prmFieldsP, int prmFldCount,
                             const char* theObjType, int32_t* prmNewIdP);
/* Deletes the current record; the position does not change. The server's status;
 * unknown handle: -3. */
RK_API int RKDeleteCurrentRecord(RKCURSOR_HDL prmCursorHdl);
/* A new object for the current record on every call, listed by the cursor's
 * transaction and released with RKReleaseObject; 0 when there is no current record
 * or no object. Unknown handle: 0. */
RK_API RKOBJECT_HDL RKGetCurrentObjectPtr(RKCURSOR_HDL prmCursorHandle);
/* Compares two record IDs in the cursor's order: 1 the first comes before the
 * second, 2 both are the same record (also for two equal IDs, without asking the
 * server), 3 the first comes after; otherwise the server's answer. 0 after a
 * failure taken by the event callback. Unknown handle: 0. */
RK_API int RKCursorIDCompare(RKCURSOR_HDL prmCurHdl, int32_t prmID1, int32_t prmID2);
/* The handle of the cursor's transaction / of its session. Unknown handle: 0. */
RK_API RKTRN_HDL RKGetCursorTransactionHandle(RKCURSOR_HDL prmCursorHdl);
RK_API RKSESSION_HDL RKGetCursorSessionHandle(RKCURSOR_HDL prmCursorHdl);

/* -- Sessions, events and messages -- */

/* Registers the event callback and its user datum. With prmSession 0 it becomes the
 * process-wide callback (failure events, and notifications of sessions without a
 * callback of their own); a NULL callback removes it. With a session handle it
 * becomes that session's callback for the server's notifications, and also the
 * process-wide one while none is set. Unknown session handle: nothing happens.
 * A notification event and its values are valid only during the call. */
RK_API void RKRegisterEventCallback(RKSESSION_HDL prmSession, RKEventCallback prmCallback, intptr_t prmUserData);
/* Subscribes the session to the server's notifications of changes to a table
 * (NULL or "": every table), with the server's notification mask and flag (not 0:
 * true). Returns the server's status; unknown handle: -3. */
RK_API int RKSubscribeToTableTriggers(RKSESSION_HDL prmSessionHdl, const char* prmTableNameP, int prmNotifMask,
                                      int prmFlag);
/* Opens a session on a database of the server as a user. A NULL or empty database
 * name opens the server's first database. The password is sent scrambled and never
 * written to the call log. Returns the new session handle, or 0: the cause is then
 * read with RKGetLastSessionError, never 0 then (-9 no such database, -3 an unknown
 * server handle or a server disconnected meanwhile, -5 a request that failed at any
 * step, the search for the database included, with a communication failure or a
 * server exception, -2 one that failed otherwise or a server that gave no session;
 * a server session that existed is ended again; else the server's refusal). */
RK_API RKSESSION_HDL RKCreateSession(RKSERVER_HDL prmServer, const char* prmUserNameP, const char* prmPwdP,
                                     const char* prmDatabaseNameP, const char* prmDBVersion);
/* Releases the session with its root transaction and its signals, and ends it on
 * the server. 0; unknown handle: -3. A time-out of one of its requests is reported
 * once, and the rest of the release is local, as for RKDisconnectServer. */
RK_API int RKReleaseSession(RKSESSION_HDL prmSessionHdl);
/* The RKValueType code of a native field type number; 0 when the server does not
 * convert it. Unknown handle: 0. */
RK_API int RKConvertNativeFieldType(RKSESSION_HDL prmSessionHdl, int prmNativeNo);
/* The result of the last session opening (0 success), or of the last refresh of a
 * session's signals. */
RK_API int RKGetLastSessionError(void);
/* The handle of the session's root transaction. Unknown handle: 0. */
RK_API RKTRN_HDL RKGetRootTrn(RKSESSION_HDL prmSessionHdl);
/* The transaction of that name open on the server, wrapped under a transaction
 * handle on first use (the same handle afterwards); 0 when there is none.
 * Unknown handle: 0. */
RK_API RKTRN_HDL RKFindTransaction(RKSESSION_HDL prmSessionHdl, const char* prmTrnNameP);
/* The server handle the session was opened with (not checked for still being
 * registered). Unknown handle: 0. */
RK_API RKSERVER_HDL RKGetSessionServer(RKSESSION_HDL prmSessionHdl);
/* The database's version text, asked of the server once; it belongs to the session
 * until its release. Unknown handle: NULL. */
RK_API const char* RKGetDBVersion(RKSESSION_HDL prmSessionHdl);
/* Posts a message with prmArgsC arguments (read during the call; a condition
 * argument is used up) to every user of the database, or to prmUserNameP. Nothing
 * comes back. Unknown handle: nothing happens. */
RK_API void RKPostMessage(RKSESSION_HDL prmSessionHdl, int prmMessageId, RecordField* prmArgsP, int prmArgsC);
RK_API void RKPostMessageToUser(RKSESSION_HDL prmSessionHdl, int prmMessageId, RecordField* prmArgsP, int prmArgsC,
                                const char* prmUserNameP);

/* -- Schema of a session's database --
 * Arrays and records returned here belong to the session: the table names, the
 * descendants and a table's fields for the session's life, the others until the
 * calling thread's next call of the same function on the session (threads calling
 * at the same time each get their own). Never free them. A count pointer
 * may be NULL. Unknown session handle: the result given with each function; where
 * it says "count 0" *prmCountP is set to 0, else it is left as it was. */

/* Table names in the server's order. Unknown: NULL, count 0. */
RK_API const char** RKGetTableNames(RKSESSION_HDL prmSession, int32_t* prmCountP);
/* Table names in hierarchical order. Unknown: NULL, count 0. */
RK_API const char** RKGetHierTableNames(RKSESSION_HDL prmSession, int32_t* prmCountP);
/* Names of the table's global indexes. Unknown: NULL, count 0. */
RK_API const char** RKGetGlobalIndexes(RKSESSION_HDL prmSession, const char* prmTableNameP, int32_t* prmCountP);
/* Field names of an index (the server's long form when bLongFormat is not 0).
 * Unknown: NULL, count 0. */
RK_API const char** RKGetIndexFields(RKSESSION_HDL prmSession, const char* prmTableNameP, const char* prmIndexP,
                                     int bLongFormat, int32_t* prmCountP);
/* 1 when the index is unique. Unknown: 0. */
RK_API int RKIsIndexUnique(RKSESSION_HDL prmSession, const char* prmTableNameP, const char* prmIndexP);
/* The number of records of the table now (0 for an unknown table). Unknown: 0. */
RK_API int32_t RKGetRecordCount(RKSESSION_HDL prmSession, const char* prmTableNameP);
/* The field's default value, NULL when none. Unknown: NULL. */
RK_API const RecordField* RKGetFieldDefaultValue(RKSESSION_HDL prmSession, const char* prmTableP,
                                                 const char* prmFieldNameP);
/* Visibility (3 for an unknown table). Unknown session: 2. */
RK_API int RKGetClassVisibility(RKSESSION_HDL prmSession, const char* prmTableP);
/* Class flags, bits 1, 2 and 4 (0 for an unknown table). Unknown session: 0. */
RK_API int32_t RKGetClassFlags(RKSESSION_HDL prmSession, const char* prmTableP);
/* Access modes of the root and of versions (1 for an unknown table). Unknown: 1. */
RK_API int RKGetClassRootAccess(RKSESSION_HDL prmSession, const char* prmTableP);
RK_API int RKGetClassVersionAccess(RKSESSION_HDL prmSession, const char* prmTableP);
/* The table's field descriptions, loaded once. NULL and count 0 when loading failed.
 * Unknown: NULL, count untouched. */
RK_API const FieldInfo* RKGetFields(RKSESSION_HDL prmSession, const char* prmTableNameP, int32_t* prmCountP);
/* Name of the base class, "" for a root class or an unknown table. Unknown: "". */
RK_API const char* RKGetBaseClass(RKSESSION_HDL prmSession, const char* prmTableP);
/* The class ID. Unknown: -1. */
RK_API int32_t RKGetClassID(RKSESSION_HDL prmSession, const char* prmTableP);
/* Name of the table with that class ID, NULL when none. Unknown: NULL. */
RK_API const char* RKGetClassName(RKSESSION_HDL prmSession, int prmClassID);
/* Names of the tables derived directly from the table. Unknown: NULL, count untouched. */
RK_API const char** RKGetDescendents(RKSESSION_HDL prmSession, const char* prmTableP, int32_t* prmCountP);
/* 1 when the server knows the (possibly virtual) field of the table. Unknown: 0. */
RK_API int RKIsVirtualFieldValid(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP);
/* 1 when the table is the base class or derives from it. Unknown: 0. */
RK_API int RKIsDescendentOf(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmBaseClassNameP);
/* Names of the signals the session can instantiate, asked of the server until it
 * names one and then kept for the session's life. Unknown: NULL, count 0. */
RK_API const char** RKGetAvailableSignals(RKSESSION_HDL prmSession, int32_t* prmCountP);
/* Argument descriptions of a signal type, kept with the names above for the
 * session's life; NULL, count 0 for a type without arguments or not offered.
 * Unknown: NULL, count 0. */
RK_API const SigArgInfo* RKGetSignalArgsInfo(RKSESSION_HDL prmSession, const char* prmSignalNameP, int32_t* prmCountP);
/* The session's signals, brought in line with the server first (which sets the last
 * session result); only those of prmVersionTrn when it is not 0. The array belongs
 * to the session until the calling thread's next call of this function on it or the
 * session's release; threads calling at the same time each get their own. NULL for
 * none. Unknown: NULL, count 0. */
RK_API RKSIGNAL_HDLS** RKGetInstanciatedSignals(RKSESSION_HDL prmSessH, int32_t* prmCountP, RKTRN_HDL prmVersionTrn);
/* Users connected to the database ("name (host)" with prmWithHost not 0); the
 * session's own user only when bIncludeSelf is not 0. Unknown: NULL, count 0. */
RK_API const char** RKGetConnectedUsers(RKSESSION_HDL prmSessH, int bIncludeSelf, int prmWithHost, int32_t* prmCountP);

/* -- Value lists -- */

/* The values of a value list that the session learnt while reading the fields of a
 * table; NULL and count 0 for a list it does not know. The array belongs to the
 * session until the calling thread's next RKGetValueList on it or its release.
 * Unknown: NULL, count untouched. */
RK_API const int32_t* RKGetValueList(RKSESSION_HDL prmSession, int prmValueListId, int32_t* prmCountP);
/* The text of an entry of a value list in a language, asked of the server until it
 * gives a non-empty text. Never NULL for a known server; the text stays valid until
 * the calling thread's next RKGetValueListText. Unknown server: NULL. */
RK_API const char* RKGetValueListText(RKSERVER_HDL prmServer, int prmVLID, int prmVLSequence,
                                      const char* prmLanguageCodeP);

/* -- Database objects, values and links --
 * An object is one record of a table inside a transaction. Object handles are
 * valid until RKReleaseObject, a successful RKDestroyObject, or the end of the
 * transaction's contents (a rollback, a commit that does not keep the transaction
 * open, the release of a root transaction). Every call that gives an object makes
 * a new one with a handle of its own. */

/* A new object of the table. Nothing is sent yet: its record is created on the
 * server when it is first used (reading its record ID or values, writing one value
 * or deleting it creates an empty record first; RKSetValues creates it with the
 * values given). Releasing it before creates nothing. Unknown handle: 0. */
RK_API RKOBJECT_HDL RKGetNewObject(RKTRN_HDL prmTrnHdl, const char* prmTableP);
/* The object of the record ID; 0 when the server has no such record, or after a
 * reported failure. Unknown handle: 0. */
RK_API RKOBJECT_HDL RKGetObject(RKTRN_HDL prmTrnHdl, int32_t prmRecId);
/* The first object of the table that matches the condition; 0 when none does, and
 * after a reported failure (a condition that the server refuses is one: an event of
 * kind 4, not an object that is not there). Uses up the condition (it and every
 * condition combined into it are released), found or not. Unknown transaction or
 * condition: 0, nothing is used up. */
RK_API RKOBJECT_HDL RKFindObject(RKTRN_HDL prmTrnHdl, const char* prmTableP, RKCONDITION_HDL prmSearchCond);
/* Deletes the objects of the table that match the condition (every object when
 * prmOptSearchCond is 0) and writes their number into *prmDeletedCountP (when not
 * NULL; 0 unless the server answered). Returns the server's status. A condition is
 * used up when the server answered; after a reported failure, or when it is too
 * large to write (-2), it stays registered. A condition handle that names no
 * condition: -6, nothing is deleted. Unknown transaction: -3, count 0. */
RK_API int RKDestroyAll(RKTRN_HDL prmTrnHdl, const char* prmTable, RKCONDITION_HDL prmOptSearchCond,
                        uint32_t* prmDeletedCountP);
/* Releases the object's handle; nothing is deleted in the database. 0; unknown
 * handle: -3. */
RK_API int RKReleaseObject(RKOBJECT_HDL prmHdl);
/* The object's table name (asked of the server once for an object got by record
 * ID). The text belongs to the object until its release. Never NULL; unknown
 * handle: "". */
RK_API const char* RKGetObjectTable(RKOBJECT_HDL prmHdl);
/* The object's record ID (a new object creates its record first). -1 when the
 * server gave none; unknown handle: -1. */
RK_API int32_t RKGetRecordID(RKOBJECT_HDL prmObjHdl);
/* Reads one field into *prmValueP. A text value belongs to the object and stays
 * valid until the next RKGetValue of the same field on the object, or the object's
 * release; reading an unchanged text again gives the same pointer. NULL value
 * pointer: -2. Unknown handle: -3. */
RK_API int RKGetValue(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, RecordField* prmValueP);
/* Writes one field. A condition value is used up, whatever the result; a value
 * that cannot be sent (type 14, an unknown type, a condition handle that names no
 * condition) gives -2 and sends nothing. NULL value pointer: -2. Unknown handle: -3. */
RK_API int RKSetValue(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, const RecordField* prmValueP);
/* Reads the fields named by the first prmFldCnt texts that are not empty (NULL
 * entries count as empty) and writes into *prmValuesP (when not NULL) an array with
 * one entry per name read, in order, and one spare entry; entries for which no
 * value arrived are zero (type 0). The array and its texts belong to the object
 * until its next RKGetValues or its release. -2 when the server reports success
 * with another number of values. Unknown handle: -3, *prmValuesP untouched. */
RK_API int RKGetValues(RKOBJECT_HDL prmObjHdl, const char* const* prmFldNamesP, int prmFldCnt,
                       RecordField** prmValuesP);
/* Writes prmFldCount named values (names read up to 52 bytes); a new object's
 * record is created with them in one call. Condition values are used up when the
 * server answered; after a reported failure they stay registered. A value that
 * cannot be sent gives -2: nothing is sent, nothing is used up.
 * Unknown handle: -3. */
RK_API int RKSetValues(RKOBJECT_HDL prmObjHdl, const RecordFieldEx* prmFieldsP, int prmFldCount);
/* Deletes the object's record (a new object creates it first) and, when the server
 * answered 0, releases the handle as RKReleaseObject does. Returns the server's
 * status; with another status the handle stays valid. Unknown handle: -3. */
RK_API int RKDestroyObject(RKOBJECT_HDL prmObjHdl);
/* Link indexes: a link joins two records, given by their record IDs, under an
 * index name. Each returns the server's status; -3 once the transaction has ended.
 * Unknown handle: -3. */
RK_API int RKCreateNewLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2);
RK_API int RKDestroyLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2);
/* Removes every link of the index of the table; a table the session does not know
 * is sent as no table, and the server decides what that means. */
RK_API int RKDestroyAllLinks(RKTRN_HDL prmTrnHdl, const char* prmTableNameP, const char* prmIndexNameP);

/* -- Batches --
 * A batch collects new records of one table, or new links, and saves them in one
 * request. Batch handles are 1, 2, 3, ... for both kinds, never reused. A batch
 * keeps its transaction's handle, not the transaction: it is not released with it,
 * and saving a batch whose transaction is gone returns -3 and empties it. Every
 * save empties the batch, whatever its result, unless the failure event was thrown
 * (no process-wide callback): then the batch keeps what it held. */

/* A batch of records of the table with the first prmFldCount field names that are
 * not empty (NULL entries count as empty); 0 when none is left (its number is used
 * up). The transaction is not checked. */
RK_API RKBATCH_HDL RKBatchPrepare(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* const* prmFieldNamesP,
                                  int prmFldCount);
/* The progress callback of the batch's next saves (NULL: none). With one, a save
 * waits on the calling thread for the server's final report, delivering every
 * report to the callback with the transaction's handle; the wait holds up no other
 * call. A server that goes away during the wait (not one that closes the idle
 * connection in order: the wait connects again), or the release of the
 * transaction (with its session or server too) by another thread or a callback
 * before the final report, ends it with -5; after the final report, the save
 * gives what the report said. 0; unknown handle: -3. */
RK_API int RKBatchSetProgressCallback(RKBATCH_HDL prmBatchHdl, RKProgressCallback prmCallback);
/* Adds one record: prmFldCount values, one per prepared field, copied (texts too).
 * A condition value (type 12) stays registered until the save, which uses it up
 * when the server answered. 0; -2 for another count or a batch of links.
 * Unknown handle: -3. */
RK_API int RKBatchNewObject(RKBATCH_HDL prmBatchHdl, const RecordField* prmValuesP, int prmFldCount,
                            int prmUpdateIfExists);
/* Saves the batch as its own kind (records or links) and writes the server's
 * second result into *prmExtraP when not NULL. A record whose value cannot be sent
 * refuses the whole save (-2, nothing sent). Returns the status of the save.
 * Unknown handle: -3, *prmExtraP untouched. */
RK_API int RKBatchSaveRecords(RKBATCH_HDL prmBatchHdl, int32_t* prmExtraP);
/* A batch of links from records of the left table to records of the right table
 * under the index. The transaction is not checked. */
RK_API RKBATCH_HDL RKBatchPrepareLinks(RKTRN_HDL prmTrnHdl, const char* prmLeftTableP, const char* prmIndexNameP,
                                       const char* prmRightTableP, int prmSearchIfExists);
/* Adds a link by record IDs; the batch then saves its links by ID (one request per
 * link, stopping at the first failure; the second result is the number made).
 * 0; -6 when an ID is -1. Unknown handle or a batch of records: -3. */
RK_API int RKBatchNewLink(RKBATCH_HDL prmBatchHdl, int32_t prmLeft, int32_t prmRight);
/* Adds a link between the records the two conditions find; the batch then saves
 * its links by condition (one request). The conditions stay registered until the
 * save, which uses them up whatever its result. 0; unknown batch, a batch of
 * records, or an unknown condition: -3, nothing is added or used up. Links of the
 * other kind added before are not saved by that save; their conditions stay
 * registered. */
RK_API int RKBatchNewLinkWFind(RKBATCH_HDL prmBatchHdl, RKCONDITION_HDL prmLeft, RKCONDITION_HDL prmRight);
/* The same as RKBatchSaveRecords. */
RK_API int RKBatchSaveLinks(RKBATCH_HDL prmBatchHdl, int32_t* prmExtraP);
/* Releases the batch with what it holds unsaved (conditions of unsaved links stay
 * registered). 0; unknown handle: -3. */
RK_API int RKReleaseBatch(RKBATCH_HDL prmBatchHdl);

/* -- Sort handles (no server involved) -- */

/* A new empty sort handle: 1, 2, 3, ... */
RK_API RKSORT_HDL RKGetNewSortHandle(void);
/* Stores the index sort direction (0 ascending, other descending). 0; unknown: -3. */
RK_API int RKSetIndexSortDirection(RKSORT_HDL prmSortHdl, int prmSortDir);
/* Appends a sort field (NULL: empty name). 0; unknown: -3. */
RK_API int RKAddSortField(RKSORT_HDL prmSortHdl, const char* prmFldNameP, int prmSortDir);
/* Makes the condition the sort handle's filter. Uses up the condition: it and every
 * condition combined into it are released. 0; either handle unknown: -3, nothing
 * changes and nothing is used up. */
RK_API int RKSetFilterCondition(RKSORT_HDL prmSortHdl, RKCONDITION_HDL prmCondHdl);
/* Releases the sort handle; cursors made with it keep their order and filter.
 * Unknown handle: nothing happens. */
RK_API void RKReleaseSortHandle(RKSORT_HDL prmExistingHdl);
/* Appends a distinct field (NULL: empty name). 0; unknown: -3. */
RK_API int RKAddDistinctField(RKSORT_HDL prmSortHdl, const char* prmDistinctFieldNameP);

/* -- Conditions (no server involved) -- */

/* Operators of RKMakeNewCondition. */
enum {
    RK_OPR_LESS = 0,
    RK_OPR_LESS_EQUAL = 1,
    RK_OPR_EQUAL = 2,
    RK_OPR_NOT_EQUAL = 3,
    RK_OPR_GREATER_EQUAL = 4,
    RK_OPR_GREATER = 5
};
/* A new condition "field operator value". With bIsRegExpString not 0 and the
 * operators equal / not equal, the value's text is a regular-expression pattern.
 * The value is read during the call; a foreign key -1 or a date-time 0 is rewritten
 * in the caller's record to the text "NULL". Always returns a new handle. */
RK_API RKCONDITION_HDL RKMakeNewCondition(const char* prmFldNameP, int prmOpr, RecordField* prmValueP,
                                          int bIsRegExpString);
/* AND / OR of two conditions. The left condition is extended in place and returned
 * when it has no operands of the other kind; otherwise a new condition holding both
 * is returned. Both stay registered and are released with the result.
 * Unknown handle, the same handle twice, or a combination that would contain
 * itself: 0, nothing changes.
 * A condition may be an operand of several others (shared). Combining, copying and
 * releasing visit each distinct condition once, but the texts write a shared
 * operand once for every place it stands in: a condition whose text would hold more
 * than 1,048,576 parts (each comparison and each group counts) has no text:
 * RKGetConditionAsString gives "" and a record value that carries it is refused as
 * one with an unknown condition handle. */
RK_API RKCONDITION_HDL RKMakeANDConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond);
RK_API RKCONDITION_HDL RKMakeORConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond);
/* The readable text of the condition. The text belongs to the library and stays
 * valid until the calling thread's next RKGetConditionAsString. Unknown, or too
 * large to write (see RKMakeANDConditions): "". */
RK_API const char* RKGetConditionAsString(RKCONDITION_HDL prmCondH);
/* A new condition read from a readable text, or from a serialised text that starts
 * with "@@". A readable text is comparisons "field operator value" (operators = != <
 * <= > >=, % and /= for patterns; a value with blanks in double quotes) joined by AND
 * or OR, any part in parentheses. It must be understood whole: a word, operator or
 * parenthesis that does not fit (a lone word, an unknown operator, unbalanced
 * parentheses or quotes, AND / OR without a part on each side, two parts with no AND
 * / OR between them, text after a complete condition) gives 0, never a condition
 * that matches more than the text says. 0 also for NULL, for a serialised text that
 * does not parse, and when parentheses or serialised operands nest more than 256
 * levels deep (a text's AND / OR chain of any length is no nesting). The empty text
 * (or blanks only) gives the empty condition, which matches every record.
 * What goes to the server means the same but may nest otherwise: a run of one
 * operator (a OR b OR c ...) goes balanced, as deep as the logarithm of its length,
 * while each change between AND and OR nests one level (a AND b OR c reads as
 * a AND (b OR c)). A server refuses a condition nested deeper than it takes (the
 * reference server: 65 levels): a find then ends as a reported failure
 * (RKFindObject), the calls that return a status return the server's. */
RK_API RKCONDITION_HDL RKMakeNewConditionFromString(const char* prmValidConditionString);
/* A deep copy with new handles throughout; the source is unchanged. Unknown: 0. */
RK_API RKCONDITION_HDL RKCloneCondition(RKCONDITION_HDL prmSourceCondH);
/* Releases the condition and every condition combined into it.
 * Unknown handle: nothing happens. */
RK_API void RKReleaseCondition(RKCONDITION_HDL prmCondH);

/* -- Services: named jobs of the server, instantiated in a transaction --
 *
 * A service handle is valid from RKCreateServiceInstance until RKReleaseService or
 * until its transaction releases its contents (commit with a result other than 1038,
 * rollback, release of a root transaction). Start arguments (SvcArgVal) are read
 * during the call only; a list of record IDs (type 14) is sent as a list, every
 * other argument as one value of its type. Remote failures: see the common rules;
 * the flags and numbers below are then 0. */

/* The names of the services the server offers (without the private ones when
 * prmSkipPrivate is not 0); *prmCountP receives their number, 0 first. The array
 * and its texts belong to the server until the next RKGetAvailableServices on it or
 * its release. Unknown handle: NULL, *prmCountP 0. */
RK_API const char** RKGetAvailableServices(RKSERVER_HDL prmServerHdl, int32_t* prmCountP, int prmSkipPrivate);
/* Creates an instance of the named service in the transaction; *prmSvcOutP receives
 * its handle (NULL first). Returns 0 with a handle, else the server's refusal, or 0
 * with a NULL handle after a reported remote failure: test the handle. A transaction
 * already committed or rolled back answers -3. With prmSvcOutP NULL the instance is
 * created and let go at once. Unknown handle: -3. */
RK_API int RKCreateServiceInstance(RKTRN_HDL prmTrnHdl, const char* prmSvcNameP, RKSERVICE_HDLS** prmSvcOutP);
/* The descriptions of the service's start arguments, in order; *prmCountP receives
 * their number. Asked of the server once and kept: the array belongs to the service
 * until it is released. NULL with count 0 for a service without arguments.
 * Unknown handle: NULL, *prmCountP untouched. */
RK_API const SvcArgDesc* RKGetServiceArgsDesc(RKSERVICE_HDLS* prmSvc, int32_t* prmCountP);
/* Starts the service with prmArgCnt arguments (none when 0 or less); returns the
 * server's status. Condition arguments (type 12) are used up, whatever the result.
 * -2 without sending anything or using anything up when an argument cannot be sent:
 * prmArgs NULL with a positive count, a type outside 1 to 15, a list with a negative
 * count or without its IDs, an unknown condition. Unknown handle: -3. */
RK_API int RKStartService(RKSERVICE_HDLS* prmSvc, const SvcArgVal* prmArgs, int prmArgCnt);
/* Releases the handle; the server is told to destroy the instance. 0; unknown: -3. */
RK_API int RKReleaseService(RKSERVICE_HDLS* prmSvc);
/* The service's status as the server numbers it. Unknown handle: -3. */
RK_API int32_t RKGetServiceStatus(RKSERVICE_HDLS* prmSvc);
/* The percentage completed (asked of the server at every call). Unknown: 0. */
RK_API int16_t RKGetCompletionPercentage(RKSERVICE_HDLS* prmSvc);
/* The server's progress text (asked at every call). It belongs to the library and
 * stays valid until the calling thread's next RKGetLastCompletionText; after a
 * reported remote failure it is the text of that thread's previous call.
 * Unknown handle: NULL. */
RK_API const char* RKGetLastCompletionText(RKSERVICE_HDLS* prmSvc);
/* The service's return value, asked of the server at every call. The record and its
 * text belong to the service: the same record is overwritten by the next successful
 * call and lives until the service is released. Type 0 until a value was received;
 * a value the server cannot express here leaves the record as it was.
 * Unknown handle: NULL. */
RK_API RecordField* RKGetServiceReturnValue(RKSERVICE_HDLS* prmSvc);
/* The lock status text; *prmLockStatusP (when not NULL) receives the lock status,
 * 0 to 3 (other server values give 0). The text belongs to the library and stays
 * valid until the calling thread's next RKGetLockStatusInfo. Unknown handle: "" and
 * *prmLockStatusP 0, or NULL when prmLockStatusP is NULL. */
RK_API const char* RKGetLockStatusInfo(RKSERVICE_HDLS* prmSvcH, int32_t* prmLockStatusP);
/* Asks the server to stop the service (nothing comes back). 0; unknown: -3. */
RK_API int RKKillService(RKSERVICE_HDLS* prmSvc);
/* The RKValueType of the service's return value; 0 when the server does not say or
 * has no counterpart. Unknown handle: 0. */
RK_API int32_t RKGetServiceReturnType(RKSERVICE_HDLS* prmSvc);
/* Flags of the service as the server reports them, 0 or 1. Unknown handle: 0. */
RK_API int RKIsServiceBlockingMode(RKSERVICE_HDLS* prmSvc);
RK_API int RKIsServiceHasReturns(RKSERVICE_HDLS* prmSvc);
RK_API int RKIsServicePrivate(RKSERVICE_HDLS* prmSvc);
RK_API int RKCanExecuteService(RKSERVICE_HDLS* prmSvc);
/* The session user's access to the named service: the server's status, and two
 * flags, each 1 when the server's matching answer is false. A NULL flag pointer is
 * not written. Unknown handle: -3, flags untouched. */
RK_API int RKGetServiceAccess(RKSESSION_HDL prmSession, const char* prmSvcNameP, int* prmFirstP, int* prmSecondP);

/* -- Signals: watches of the server, instantiated for a session --
 *
 * A signal handle (1, 2, 3, ...) is valid from RKInstanciateSignal, or from its
 * listing by the session, until RKReleaseSignal, a successful RKDeleteSignal or the
 * release of its session. Releasing the handle leaves the instance on the server.
 * A raised signal that sends events reaches the session's event callback as an
 * event of kind 5 (info and the one integer value: the signal's ID). The check
 * interval is passed to the server unchanged, in the server's unit. */

/* Instantiates the named signal with its start arguments (read during the call;
 * conditions are used up), check interval and version transaction (0: the session's
 * root transaction). Returns the new handle, or NULL: the cause is then read with
 * RKGetLastSignalInstanciateError (the server's refusal, 0 after a reported remote
 * failure, -2 for an argument that cannot be sent: a list of record IDs, a type
 * outside 1 to 15 or an unknown condition; then nothing is sent or used up).
 * Unknown session or version transaction, or prmArgs NULL with a positive count:
 * NULL, the last result unchanged. */
RK_API RKSIGNAL_HDLS* RKInstanciateSignal(RKSESSION_HDL prmSessE, const char* prmSignalNameP, const SvcArgVal* prmArgs,
                                          int prmArgCnt, int32_t prmCheckInterval, RKTRN_HDL prmVersionH);
/* Releases the handle (the instance stays on the server). 0; unknown: -3. */
RK_API int RKReleaseSignal(RKSIGNAL_HDLS* prmSignal);
/* Deletes the instance on the server and, when the server answers 0, releases the
 * handle. The server's status; unknown: -3. */
RK_API int RKDeleteSignal(RKSIGNAL_HDLS* prmSignal);
/* Suspends or resumes the instance: the server's status; unknown: -3. */
RK_API int RKSuspendSignal(RKSIGNAL_HDLS* prmSignal);
RK_API int RKResumeSignal(RKSIGNAL_HDLS* prmSignal);
/* 1 when the server reports the instance suspended / raised, else 0; unknown: 0. */
RK_API int RKIsSignalSuspended(RKSIGNAL_HDLS* prmSignal);
RK_API int RKIsSignalRaised(RKSIGNAL_HDLS* prmSignal);
/* Asks the server to evaluate the instance now; nothing is waited for. */
RK_API void RKEvaluateSignalNow(RKSIGNAL_HDLS* prmSignal);
/* The signal's name; it belongs to the signal until its handle is released.
 * Unknown handle: NULL. */
RK_API const char* RKGetSignalName(RKSIGNAL_HDLS* prmSignal);
/* The instance's ID on the server. Unknown handle: -1. */
RK_API int32_t RKGetSignalID(RKSIGNAL_HDLS* prmSignal);
/* The check interval the signal keeps. Unknown handle: 0. */
RK_API int32_t RKGetSignalCheckInterval(RKSIGNAL_HDLS* prmSignal);
/* Records the new check interval and sends it; 0 whatever the server did.
 * Unknown handle: -3. */
RK_API int RKSetSignalCheckInterval(RKSIGNAL_HDLS* prmSignal, int32_t prmNewDuration);
/* The handle of the signal's version transaction. Unknown handle: 0. */
RK_API RKTRN_HDL RKGetSignalRootTransaction(RKSIGNAL_HDLS* prmSignal);
/* The instance's start arguments, fetched once and then kept (RKChangeSignalArguments
 * does not refresh them); *prmCountP receives their number, 0 first. The array and
 * its texts belong to the signal until its handle is released. NULL with count 0
 * while the server gives none. Unknown handle: NULL, count 0. */
RK_API RecordField* RKGetSignalArguments(RKSIGNAL_HDLS* prmSignal, int32_t* prmCountP);
/* Sends new start arguments (conditions are used up); the server's status. -2 as for
 * RKInstanciateSignal when an argument cannot be sent, or prmArgs is NULL with a
 * positive count. Unknown handle: -3. */
RK_API int RKChangeSignalArguments(RKSIGNAL_HDLS* prmSignal, const SvcArgVal* prmArgs, int prmArgCnt);
/* Whether a raised signal sends the session an event (prmNewBoolVal not 0: yes).
 * 0 whatever the server did; unknown: -3. */
RK_API int RKSetSignalSendEvent(RKSIGNAL_HDLS* prmSignal, int prmNewBoolVal);
/* 1 when the server reports that the signal sends events, else 0; unknown: 0. */
RK_API int RKDoesSignalSendEvent(RKSIGNAL_HDLS* prmSignal);
/* The result of the process's last instantiation (see RKInstanciateSignal). Shared
 * by all threads: another thread's instantiation replaces it. */
RK_API int32_t RKGetLastSignalInstanciateError(void);

/* -- User data: one datum per object, 0 when the object is made, never read by the
 * library. Setters of an unknown handle do nothing; getters return -1. -- */

RK_API void RKServerSetUserData(RKSERVER_HDL prmHdl, intptr_t prmUserData);
RK_API intptr_t RKServerGetUserData(RKSERVER_HDL prmHdl);
RK_API void RKSessionSetUserData(RKSESSION_HDL prmHdl, intptr_t prmUserData);
RK_API intptr_t RKSessionGetUserData(RKSESSION_HDL prmHdl);
RK_API void RKServiceSetUserData(RKSERVICE_HDLS* prmHdl, intptr_t prmUserData);
RK_API intptr_t RKServiceGetUserData(RKSERVICE_HDLS* prmHdl);
RK_API void RKTransactionSetUserData(RKTRN_HDL prmHdl, intptr_t prmUserData);
RK_API intptr_t RKTransactionGetUserData(RKTRN_HDL prmHdl);
RK_API void RKCursorSetUserData(RKCURSOR_HDL prmHdl, intptr_t prmUserData);
RK_API intptr_t RKCursorGetUserData(RKCURSOR_HDL prmHdl);
RK_API void RKSignalSetUserData(RKSIGNAL_HDLS* prmHdl, intptr_t prmUserData);
RK_API intptr_t RKSignalGetUserData(RKSIGNAL_HDLS* prmHdl);
RK_API void RKObjectSetUserData(RKOBJECT_HDL prmHdl, intptr_t prmUserData);
RK_API intptr_t RKObjectGetUserData(RKOBJECT_HDL prmHdl);
RK_API void RKBatchSetUserData(RKBATCH_HDL prmHdl, intptr_t prmUserData);
RK_API intptr_t RKBatchGetUserData(RKBATCH_HDL prmHdl);

/* ---- QA family: the interface through scalars and texts ---------------------------
 *
 * For callers that pass and receive only numbers, handles and texts. A QA function
 * writes no call-log line of its own (except the staging functions); the RK
 * functions it calls write theirs.
 *
 * Texts built by a QA function (the tab-joined lists, QAGetValueAsString) belong to
 * the library and stay valid until the calling thread's next call of the same
 * function; each thread has its own. */

/* -- Plain forwards: QAx behaves exactly as RKx (same arguments, results, unknown-
 * handle results, ownership and log lines). -- */

RK_API RKSERVER_HDL QAConnectServer(const char* prmHostNameP, const char* prmCorbaServerP);
RK_API int QADisconnectServer(RKSERVER_HDL prmServerHdl);
RK_API int QACreateEmptyDB(RKSERVER_HDL prmServer, const char* prmNewServerNameP);
RK_API int QADestroyDB(RKSERVER_HDL prmServer, const char* prmDBNameP);
RK_API int QAShutdownDB(RKSERVER_HDL prmServer, const char* prmDBNameP);
RK_API int QARestoreDBFromArchive(RKSERVER_HDL prmServer, const char* prmServerFileNameP);
RK_API int QASaveDB(RKSERVER_HDL prmServer, const char* prmDBNameP);
RK_API int QACloneDB(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmNewServerFileNameP);
RK_API const char* QAFormatMessage(RKSERVER_HDL prmServer, int prmRetCode, const char* prmLanguageCodeP,
                                   int prmAddUniqueCode);
RK_API int QAGetLastConnectError(void);

RK_API RKSESSION_HDL QACreateSession(RKSERVER_HDL prmServer, const char* prmUserNameP, const char* prmPwdP,
                                     const char* prmDatabaseNameP, const char* prmDBVersion);
RK_API RKTRN_HDL QAGetRootTrn(RKSESSION_HDL prmSessionHdl);
RK_API RKTRN_HDL QAFindTransaction(RKSESSION_HDL prmSessionHdl, const char* prmTrnNameP);
RK_API RKSERVER_HDL QAGetSessionServer(RKSESSION_HDL prmSessionHdl);
RK_API int QAReleaseSession(RKSESSION_HDL prmSessionHdl);
RK_API int QAGetLastSessionError(void);

RK_API int QAGetClassVisibility(RKSESSION_HDL prmSession, const char* prmTableP);
RK_API const char* QAGetBaseClass(RKSESSION_HDL prmSession, const char* prmTableP);
RK_API int32_t QAGetClassID(RKSESSION_HDL prmSession, const char* prmTableP);
RK_API int QAIsVirtualFieldValid(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP);
RK_API int QAIsDescendentOf(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmBaseClassNameP);

RK_API const char* QAExecuteScript(RKTRN_HDL prmTrnHdl, const char* prmScriptP);
RK_API RKTRN_HDL QAStartTransaction(RKTRN_HDL prmParentTrn, int32_t prmFlags, const char* prmTrnNameP);
RK_API void QARollback(RKTRN_HDL prmTrnHdl);
RK_API int QASetDescription(RKTRN_HDL prmTrnHdl, const char* prmDescriptionP);
RK_API const char* QAGetTransactionName(RKTRN_HDL prmTrnHdl);
RK_API int QAReleaseTransaction(RKTRN_HDL prmTrnHdl);

RK_API const char* QAGetValueListText(RKSERVER_HDL prmServer, int prmVLID, int prmVLSequence,
                                      const char* prmLanguageCodeP);

RK_API RKSORT_HDL QAGetNewSortHandle(void);
RK_API int QASetIndexSortDirection(RKSORT_HDL prmSortHdl, int prmSortDir);
RK_API int QAAddSortField(RKSORT_HDL prmSortHdl, const char* prmFldNameP, int prmSortDir);
RK_API int QASetFilterCondition(RKSORT_HDL prmSortHdl, RKCONDITION_HDL prmCondHdl);
RK_API int QAAddDistinctField(RKSORT_HDL prmSortHdl, const char* prmDistinctFieldNameP);
RK_API void QAReleaseSortHandle(RKSORT_HDL prmExistingHdl);

RK_API RKCONDITION_HDL QAMakeNewConditionFromString(const char* prmValidConditionString);
RK_API RKCONDITION_HDL QAMakeANDConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond);
RK_API RKCONDITION_HDL QAMakeORConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond);
RK_API const char* QAGetConditionAsString(RKCONDITION_HDL prmCondH);

/* -- Transactions -- */

/* RKCommit without progress: synchronous, no callback, commit option 0. */
RK_API int QACommit(RKTRN_HDL prmTrn, int prmRestartOnErrors);
/* Fetches the transaction's errors and warnings as RKGetLastErrors does (after a
 * commit: those of the commit) and returns their number; QAGetLastErrorsText and
 * QAGetLastErrorCode then read them by index. Unknown handle: 0. */
RK_API int32_t QAGetLastErrorsCount(RKTRN_HDL prmTrn);
/* The message text (as RKGetErrorText gives it) / the error code of the record at
 * prmIndex of the list that the last QAGetLastErrorsCount or RKGetLastErrors fetched;
 * the server is not asked. Both replace the array that RKGetLastErrors handed out.
 * An index outside 0 to count - 1, no list fetched yet, or an unknown handle: NULL /
 * -2. */
RK_API const char* QAGetLastErrorsText(RKTRN_HDL prmTrn, int32_t prmIndex, const char* prmLanguageCodeP,
                                       int prmAddUniqueCode);          /* [NULL] */
RK_API int32_t QAGetLastErrorCode(RKTRN_HDL prmTrn, int32_t prmIndex); /* [-2] */

/* -- Lists as one text: the names of the RK function's array joined by single tabs
 * ("a\tb\tc"). Empty entries before the first name add nothing; an empty entry after
 * it adds its tab. Never NULL: an unknown handle or an empty list gives "". -- */

RK_API const char* QAGetAvailableDatabases(RKSERVER_HDL prmServer); /* [""] */
RK_API const char* QAGetAvailableTransactions(RKSERVER_HDL prmServer, const char* prmDBNameP,
                                              int prmVersionsOnly);                         /* [""] */
RK_API const char* QAGetTableNames(RKSESSION_HDL prmSession);                               /* [""] */
RK_API const char* QAGetGlobalIndexes(RKSESSION_HDL prmSession, const char* prmTableNameP); /* [""] */
RK_API const char* QAGetIndexFields(RKSESSION_HDL prmSession, const char* prmTableNameP, const char* prmIndexP,
                                    int bLongFormat);                                 /* [""] */
RK_API const char* QAGetDescendents(RKSESSION_HDL prmSession, const char* prmTableP); /* [""] */
/* The names of the table's fields (RKGetFields). */
RK_API const char* QAGetFields(RKSESSION_HDL prmSession, const char* prmTableNameP); /* [""] */

/* -- One attribute of a table's field, the field found by name ignoring case among
 * RKGetFields. A field that does not exist, or an unknown handle, gives the value in
 * brackets. -- */

RK_API RKValueType QAGetFieldType(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP); /* [0] */
RK_API int QAIsFieldRequired(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP);      /* [0] */
RK_API int QAGetFieldRootAccess(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP);   /* [1] */
RK_API int QAGetFieldVersionAccess(RKSESSION_HDL prmSession, const char* prmTableP,
                                   const char* prmFieldNameP);                                          /* [1] */
RK_API int QAIsFieldNNLink(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP); /* [0] */
/* The referenced table's name inside the field's description; it belongs to the
 * session for its life. [NULL] */
RK_API const char* QAGetIndexFieldReferencedTable(RKSESSION_HDL prmSession, const char* prmTableP,
                                                  const char* prmFieldNameP);
/* The field's value-list ID, -1 for a field without a value list. [0] */
RK_API int32_t QAGetEnumFieldValueListID(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP);

/* -- Conditions from typed values: RKMakeNewCondition with a value of the type named
 * (string 9, integer 3, double 5, date-time 6, duration 4; a record ID as a foreign-
 * key ID, type 11). QAMakeNewRegExpCondition takes the text as a regular-expression
 * pattern. Always a new condition handle. -- */

RK_API RKCONDITION_HDL QAMakeNewStringCondition(const char* prmFldNameP, int prmOpr, const char* prmValueP);
RK_API RKCONDITION_HDL QAMakeNewRegExpCondition(const char* prmFldNameP, int prmOpr, const char* prmPatternP);
RK_API RKCONDITION_HDL QAMakeNewIntCondition(const char* prmFldNameP, int prmOpr, int prmValue);
RK_API RKCONDITION_HDL QAMakeNewDoubleCondition(const char* prmFldNameP, int prmOpr, double prmValue);
/* prmValue: seconds since 1970-01-01 00:00 UTC; 0 compares with "NULL". */
RK_API RKCONDITION_HDL QAMakeNewDateTimeCondition(const char* prmFldNameP, int prmOpr, int32_t prmValue);
RK_API RKCONDITION_HDL QAMakeNewDurationCondition(const char* prmFldNameP, int prmOpr, int32_t prmValue);
/* -1 compares with "NULL". */
RK_API RKCONDITION_HDL QAMakeNewRECIDCondition(const char* prmFldNameP, int prmOpr, int32_t prmRecordId);

/* -- Objects, links and services: plain forwards as above. -- */

RK_API int QACreateNewLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2);
RK_API int QADestroyLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2);
RK_API RKOBJECT_HDL QAGetNewObject(RKTRN_HDL prmTrnHdl, const char* prmTableP);
RK_API RKOBJECT_HDL QAGetObject(RKTRN_HDL prmTrnHdl, int32_t prmRecId);
RK_API int QAReleaseObject(RKOBJECT_HDL prmHdl);
RK_API const char* QAGetObjectTable(RKOBJECT_HDL prmHdl);
RK_API int32_t QAGetRecordID(RKOBJECT_HDL prmObjHdl);
RK_API int QADestroyObject(RKOBJECT_HDL prmObjHdl);

RK_API int QAIsServiceBlockingMode(RKSERVICE_HDLS* prmSvc);
RK_API int QAIsServiceHasReturns(RKSERVICE_HDLS* prmSvc);
RK_API int32_t QAGetServiceStatus(RKSERVICE_HDLS* prmSvc);
RK_API int16_t QAGetCompletionPercentage(RKSERVICE_HDLS* prmSvc);
RK_API const char* QAGetLastCompletionText(RKSERVICE_HDLS* prmSvc);
RK_API int QAReleaseService(RKSERVICE_HDLS* prmSvc);
RK_API int QAKillService(RKSERVICE_HDLS* prmSvc);
RK_API int32_t QAGetServiceReturnType(RKSERVICE_HDLS* prmSvc);

/* -- Objects found and deleted by a condition text (as RKMakeNewConditionFromString
 * reads it: NULL and a text that is not understood whole give no condition, nothing
 * is sent; the empty text gives the condition that matches every record). The
 * condition made from the text is released by the call, found or not, also for an
 * unknown transaction. -- */

/* The first object of the table that matches; a text that gives no condition finds
 * nothing. 0 when none, after a reported failure (as RKFindObject), or for an unknown
 * transaction. */
RK_API RKOBJECT_HDL QAFindObject(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* prmConditionP);
/* Deletes the objects that match: RKDestroyAll's status. A text that gives no
 * condition deletes nothing: -6, whatever the transaction. Unknown transaction: -3. */
RK_API int QADestroyAll(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* prmConditionP);

/* -- Typed values of an object's field (RKGetValue / RKSetValue). The getters do not
 * look at the value's type: asked for another kind they give its raw bits (the
 * first 32-bit word, or the 8 bytes as a double). When the value cannot be read
 * (an unknown handle, an unknown field) they give the value in brackets. -- */

/* The value as text: whole numbers in decimal, doubles as "%.15g", date-times as
 * local "%Y/%m/%d %H:%M:%S" ("" outside 1970 to 2038), a text as the object's own
 * text (valid as RKGetValue says). Other text belongs to the library until the
 * calling thread's next QAGetValueAsString. NULL for a value without a text form
 * (condition, NULL, list). [NULL] */
RK_API const char* QAGetValueAsString(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP);
RK_API int32_t QAGetValueAsInt(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP);      /* [0] */
RK_API int32_t QAGetValueAsLong(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP);     /* [0] */
RK_API int32_t QAGetValueAsDateTime(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP); /* [0] */
RK_API int32_t QAGetValueAsDuration(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP); /* [0] */
RK_API int32_t QAGetValueAsFkId(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP);     /* [-1] */
RK_API int32_t QAGetValueAsRecId(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP);    /* [-1] */
RK_API double QAGetValueAsDouble(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP);    /* [0.0] */
/* Each writes a value of its type (string 9, integer 3, long 8, double 5, foreign-
 * key ID 11, date-time 6 in seconds since 1970, duration 4): RKSetValue's status. */
RK_API int QASetValueAsString(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, const char* prmValueP);
RK_API int QASetValueAsInt(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int prmValue);
RK_API int QASetValueAsLong(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmValue);
RK_API int QASetValueAsDouble(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, double prmValue);
RK_API int QASetValueAsFkId(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmValue);
RK_API int QASetValueAsDateTime(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmSeconds);
RK_API int QASetValueAsDuration(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmValue);

/* -- Services -- */

/* Creates an instance of the named service: its handle, NULL when none was made
 * (the status of RKCreateServiceInstance is not returned). */
RK_API RKSERVICE_HDLS* QACreateServiceInstance(RKTRN_HDL prmTrnHdl, const char* prmSvcNameP);
/* Every service name of the server, private ones included, tab-joined. [""] */
RK_API const char* QAGetAvailableServiceNames(RKSERVER_HDL prmServer); /* [""] */
/* The names of the service's start arguments in order, tab-joined. [""] */
RK_API const char* QAGetServiceArgsDesc(RKSERVICE_HDLS* prmSvc); /* [""] */
/* The type / mandatory flag of the argument of that name (found ignoring case).
 * No such argument or an unknown handle: 0. */
RK_API RKValueType QAGetServiceArgType(RKSERVICE_HDLS* prmSvc, const char* prmArgNameP);
RK_API int QAIsServiceArgMandatory(RKSERVICE_HDLS* prmSvc, const char* prmArgNameP);
/* The service's return value (RKGetServiceReturnValue) when it has the type named
 * (a record ID: type 1 or 11), else the value in brackets. The text belongs to the
 * service as RKGetServiceReturnValue says. */
RK_API const char* QAGetServiceReturnValueAsString(RKSERVICE_HDLS* prmSvc); /* [NULL] */
RK_API int QAGetServiceReturnValueAsInt(RKSERVICE_HDLS* prmSvc);            /* [0] */
RK_API int32_t QAGetServiceReturnValueAsLong(RKSERVICE_HDLS* prmSvc);       /* [0] */
RK_API double QAGetServiceReturnValueAsDouble(RKSERVICE_HDLS* prmSvc);      /* [0.0] */
RK_API int32_t QAGetServiceReturnValueAsDateTime(RKSERVICE_HDLS* prmSvc);   /* [0] */
RK_API int32_t QAGetServiceReturnValueAsDuration(RKSERVICE_HDLS* prmSvc);   /* [0] */
RK_API int32_t QAGetServiceReturnValueAsRECID(RKSERVICE_HDLS* prmSvc);      /* [-1] */

/* -- Start arguments staged one at a time, then the start --
 * Each QASetStartArgumentAs... finds the service's argument by name (ignoring case)
 * and stages the value under the argument's position; an unknown service or name
 * stages nothing. Staging an argument again replaces its value; for an argument
 * that is a list of record IDs (type 14) each staging appends one ID instead (only
 * record IDs, integers and longs are taken; other values are not staged). Texts are
 * copied. Staged values belong to the service: they are freed when it is released
 * and never reach another service. Each call writes its own call-log line. */
RK_API void QASetStartArgumentAsInt(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int prmArgVal);
RK_API void QASetStartArgumentAsString(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, const char* prmArgValP);
RK_API void QASetStartArgumentAsLong(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgVal);
RK_API void QASetStartArgumentAsDouble(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, double prmArgVal);
RK_API void QASetStartArgumentAsDateTime(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgValAsTimeT);
RK_API void QASetStartArgumentAsDuration(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgVal);
RK_API void QASetStartArgumentAsNULL(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP);
RK_API void QASetStartArgumentAsRECID(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgVal);
/* Starts the service with the staged values, each at its argument's position (a
 * position left out between staged ones is passed as a NULL value, type 13), and
 * forgets them, whatever the result. Nothing staged: started without arguments.
 * RKStartService's status; unknown handle: -3. */
RK_API int QAStartService(RKSERVICE_HDLS* prmSvcH);

/* -- Cursors: plain forwards as above. -- */

RK_API int QASetFetchBuffer(RKCURSOR_HDL prmCursorHdl, int prmMemBuf);
RK_API int QAReleaseCursor(RKCURSOR_HDL prmHdl);
RK_API int QAGotoFirst(RKCURSOR_HDL prmCursorHdl);
RK_API int QAGotoPrevious(RKCURSOR_HDL prmCursorHdl);
RK_API int QAGotoNext(RKCURSOR_HDL prmCursorHdl);
RK_API int QAGotoLast(RKCURSOR_HDL prmCursorHdl);
RK_API int QAGoto(RKCURSOR_HDL prmCursorHdl, int32_t prmNewPosition);
RK_API int QAGotoRecordID(RKCURSOR_HDL prmCursorHdl, int32_t prmNewId);
RK_API int QAGotoFirstMatch(RKCURSOR_HDL prmCursorHdl, RKCONDITION_HDL prmCond);
RK_API int32_t QAGetCount(RKCURSOR_HDL prmCursorHdl);
RK_API int32_t QAGetCurrentRecordID(RKCURSOR_HDL prmCurHdl);
RK_API int32_t QAGetCurrentRecordPos(RKCURSOR_HDL prmCursorHdl);
RK_API RKOBJECT_HDL QAGetCurrentObjectPtr(RKCURSOR_HDL prmCursorHandle);
RK_API int QADeleteCurrentRecord(RKCURSOR_HDL prmCursorHdl);
/* RKCreateCursor / RKCreateChildCursor with the one field "id". */
RK_API RKCURSOR_HDL QACreateCursor(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* prmIdxNameP,
                                   RKSORT_HDL prmSortHdl);
RK_API RKCURSOR_HDL QACreateChildCursor(int32_t prmParentRecordID, RKTRN_HDL prmTrnHdl,
                                        const char* prmParentFieldIndexP, const char* prmTargetTableP,
                                        RKSORT_HDL prmSortHdl);

#ifdef __cplusplus
} /* extern "C" */

#endif

#endif /* RAVIKAPI_H */
