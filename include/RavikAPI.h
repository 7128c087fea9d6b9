/*
 * RavikAPI11 - client library of the remote object database server.
 *
 * Public C interface: value records, event and progress records, handle types.
 * This header compiles as C11 and as C++.
 *
 * Handles are opaque values of pointer width whose value always fits in 32 bits;
 * a caller may keep a handle in a 32-bit integer without loss. A handle is only
 * meaningful together with its kind: a sort handle 1 and a condition 1 may exist
 * at the same time. 0 never names an object. A released handle never comes back.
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

typedef uintptr_t RKSERVER_HDL;      /* connection to a server process */
typedef uintptr_t RKSESSION_HDL;     /* user session on one database */
typedef uintptr_t RKTRN_HDL;         /* transaction: 4, 8, 12, ... */
typedef uintptr_t RKCURSOR_HDL;      /* cursor over the records of a table */
typedef uintptr_t RKOBJECT_HDL;      /* one database object (record) */
typedef uintptr_t RKSORT_HDL;        /* sort handle: 1, 2, 3, ... */
typedef uintptr_t RKCONDITION_HDL;   /* search condition: 1, 2, 3, ... */
typedef uintptr_t RKBATCH_HDL;       /* batch of records or of links: 1, 2, 3, ... */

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
    int32_t longVal;        /* types 1-4, 6-8, 10, 11 */
    uint32_t conditionHdl;  /* type 12 */
    double doubleVal;       /* types 5, 15 */
    const char* stringVal;  /* type 9 */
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
    int32_t* recordIds;   /* type 14: the record IDs */
    int32_t recordCount;  /* type 14: their number (0 is a valid empty list) */
} SvcArgVal;

/* One error or warning of a transaction. */
typedef struct RKErrorInfo {
    int32_t errorCode;
    int16_t severity;   /* 0 warning, other error */
    int16_t padding;    /* not written */
    int32_t argCount;
    const char** args;  /* argCount message arguments */
    const char* text;   /* NULL when the server gave no text */
} RKErrorInfo;

/* One record as a cursor returns it; the values belong to the cursor. */
typedef struct RKRecord {
    int32_t recordId;
    int32_t count;
    RecordField* values;
} RKRecord;

/* Event kinds. */
enum {
    RK_EVENT_COMM_FAILURE = 1,      /* code: minor code; one text value */
    RK_EVENT_SYSTEM_FAILURE = 2,    /* code: minor code; one text value */
    RK_EVENT_NOTIFICATION = 3,      /* code: event type; one text value per argument */
    RK_EVENT_SERVER_EXCEPTION = 4,  /* code 0; message and detail texts */
    RK_EVENT_NOTIFICATION_110 = 5   /* one integer value */
};

/* An event handed to the event callback, or thrown by value to a C++ caller when no
 * process-wide callback is registered. C callers must register a process-wide
 * callback. The event and its values may be used only during the callback. */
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
    int32_t valueType;       /* RKValueType */
    int32_t required;
    int32_t rootAccess;
    int32_t versionAccess;
    int32_t nnLink;
    char refTableName[50];
    char secondName[50];
    int32_t valueListId;     /* -1 when the field has no value list */
    int32_t enumValue;
    char indexText[50];
    char gap[2];             /* not written */
    int32_t shortValue;
} FieldInfo;

/* Description of one argument of a signal. */
typedef struct SigArgInfo {
    char name[76];           /* at most 75 characters and a NUL */
    int32_t valueType;       /* RKValueType */
} SigArgInfo;

/* Description of one start argument of a service. */
typedef struct SvcArgDesc {
    char name[76];           /* at most 75 characters and a NUL */
    int32_t mandatory;       /* 1 or 0 */
    int32_t valueType;       /* RKValueType; 14 list of record IDs; 0 unmapped */
} SvcArgDesc;

/* ---- Callbacks ----------------------------------------------------------------- */

/* The event callback, called with the event and the user datum registered with it. */
typedef void (*RKEventCallback)(RKEvent* prmEventP, intptr_t prmUserData);

/* The progress callback of commits and batch saves: percentage, message text,
 * finished flag (0 or 1) and the handle of the transaction concerned. */
typedef void (*RKProgressCallback)(int16_t prmPercent, const char* prmMessageP, int prmFinished,
                                   RKTRN_HDL prmTrn);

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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RAVIKAPI_H */
