/*
 * Declares the client's typed view of the server's objects: callers get a proxy, call its virtual
 * operations, and the answers bring further proxies. The usual path starts with a bound
 * DatabaseManager, whose out-values give a Database; that creates a Session, and the session's
 * root transaction leads to cursors, objects and services. Each class takes its narrowing, binding
 * and reference counting from InterfaceStatics, and its marker and constructors from a macro that
 * ProxyFactoryOf relies on. None of the classes declares a data member, so what an operation
 * changes lives with the server and not in the proxy.
 */
#pragma once
// Module ObjSrv as the client sees it: the nine interfaces that the server serves, as client
// proxies whose virtual operations are the stubs (in slot order), with their holders, dispatchers
// and proxy factories. Out-values belong to the caller: structs, unions and sequences are deleted,
// strings freed with CORBA::string_free, references released. An out-parameter is written only
// when the reply was read in full.
#include "idl/ObjSrvTypes.h"

// Last parameter of every operation. Left out, it is the default environment, from which
// raiseDefault throws a failure as an exception; a caller that passes its own environment must
// test it after the call. callStub sends nothing when the environment already holds a failure, so
// one that is reused has to be cleared first.
#define RK_IDL_ENV CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()

// Supplies what the templates in Interface.h expect of an interface: IT_marker for _narrow, _bind
// and the factory, IT_text for RefusingDispatch, and one constructor for each way the factory
// builds a proxy. The text constructor must accept null, because NewEmptyProxy passes it. The
// macro leaves the access at public, so the operations after it are public too.
#define RK_IDL_PROXY(NAME, MARKER, REPOSITORY_ID, TEXT)            \
public:                                                            \
    static constexpr const char* IT_marker = MARKER;               \
    static constexpr const char* IT_repositoryId = REPOSITORY_ID;  \
    static constexpr const char* IT_text = TEXT;                   \
    explicit NAME(const CORBA::ObjectReferenceImpl* prmReference); \
    explicit NAME(const char* prmReferenceText);

namespace ObjSrv {

// The virtual base gives an object a single CORBA::Object part, but rules out a static_cast from
// that part down to the interface. That is why _narrow goes through _castDown, and the factory's
// IT_castUp uses dynamic_cast.
class DatabaseManager : public virtual CORBA::Object, public rk::idl::InterfaceStatics<DatabaseManager> {
    // The marker must differ from that of every other interface: IT_castUp compares it with the
    // requested name to decide whether the object is converted here or passed on to the base
    // factory.
    RK_IDL_PROXY(DatabaseManager, "ObjSrv_DatabaseManager", "IDL:ObjSrv/DatabaseManager:1.0", "ObjSrv::DatabaseManager")
    virtual char* serverVersion(RK_IDL_ENV);
    virtual CORBA::Double serverIdlVersion(RK_IDL_ENV);
    // The handOver overloads assign the fresh value over the caller's pointer without freeing the
    // old one, so a variable that is reused must be released or deleted before the next call.
    virtual CORBA::Long GetAvailableDatabases(DatabaseSeq*& prmDatabases, RK_IDL_ENV);
    // The result is decoded from the reply just like the out-value, so it says nothing about the
    // server's answer when prmEnv holds a failure. Check the environment first, then the result.
    virtual CORBA::Long SearchDatabaseName(const char* prmName, Database*& prmDatabase, RK_IDL_ENV);
    // An object passed in stays the caller's: callStub only writes in-parameters to the request,
    // and the caller still releases its reference afterwards.
    virtual CORBA::Long SaveDatabase(Database* prmDatabase, const char* prmFileName, RK_IDL_ENV);
    virtual CORBA::Long SaveDatabaseAsScript(Database* prmDatabase, const char* prmScriptName, RK_IDL_ENV);
    virtual CORBA::Long LoadDatabase(const char* prmFileName, Database*& prmDatabase, RK_IDL_ENV);
    virtual CORBA::Long LoadDatabaseFromScript(const char* prmFileName, const char* prmScriptName,
                                               Database*& prmDatabase, RK_IDL_ENV);
    // An operation that changes the server's state is not run twice by the retry in callStub: the
    // second attempt happens only when neverDelivered says that the first did not reach the
    // server.
    virtual CORBA::Long CreateEmptyDatabase(const char* prmName, Database*& prmDatabase, RK_IDL_ENV);
    virtual CORBA::Long ShutdownDatabase(Database* prmDatabase, RK_IDL_ENV);
    virtual CORBA::Long DestroyDatabase(Database* prmDatabase, RK_IDL_ENV);
    virtual CORBA::Long EnableJournal(Database* prmDatabase, const char* prmJournalPath, RK_IDL_ENV);
    virtual CORBA::Long DisableJournal(Database* prmDatabase, const char* prmJournalPath, RK_IDL_ENV);
    virtual CORBA::Long CreateDatabaseFromRdbms(const char* prmFileName, const char* prmJournalPath,
                                                const char* prmConnectName, Database*& prmDatabase, RK_IDL_ENV);
    // An in-parameter may follow an out-parameter here, since callStub takes the in-values as one
    // tuple and the out-values separately. Only the order within each group counts for the
    // transfer.
    virtual CORBA::Long GetAvailableServices(StringSeq*& prmNames, CORBA::Boolean prmPublicOnly, RK_IDL_ENV);
    virtual char* FormatMessage(const ErrorMessage& prmMessage, const char* prmLanguageCode,
                                CORBA::Boolean prmAddUniqueCode, RK_IDL_ENV);
    virtual char* GetValueListText(CORBA::Short prmListId, CORBA::Short prmSequenceNo, const char* prmLanguageCode,
                                   RK_IDL_ENV);
    // Filled in place, unlike the pointer out-values, so the caller has nothing to free.
    virtual CORBA::Long ConvertMTTypeToAPI(CORBA::Short prmNativeType, ValueType& prmType, RK_IDL_ENV);
};

class Database : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Database> {
    RK_IDL_PROXY(Database, "ObjSrv_Database", "IDL:ObjSrv/Database:1.0", "ObjSrv::Database")
    virtual char* name(RK_IDL_ENV);
    virtual char* metaVersion(RK_IDL_ENV);
    virtual CORBA::Long GetOpenTransactions(StringSeq*& prmNames, CORBA::Boolean prmVersionsOnly, RK_IDL_ENV);
    virtual CORBA::Long CreateSession(const char* prmUserName, const char* prmPassword, const char* prmDbVersion,
                                      const CallbackInfo& prmCallback, const char* prmHostName, Session*& prmSession,
                                      RK_IDL_ENV);
    // Ends the session by a request to the server. The local proxy is a separate matter: the
    // caller's reference remains and still needs Session::_release or a _var.
    virtual CORBA::Long DestroySession(Session* prmSession, RK_IDL_ENV);
};

// Links the database to the transactions: rootTransaction is the entry to work on data, and the
// callback information given at CreateSession can be assigned anew here.
class Session : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Session> {
    RK_IDL_PROXY(Session, "ObjSrv_Session", "IDL:ObjSrv/Session:1.0", "ObjSrv::Session")
    virtual Transaction* rootTransaction(RK_IDL_ENV);
    virtual Database* parentDatabase(RK_IDL_ENV);
    virtual char* languageCode(RK_IDL_ENV);
    // A writable attribute becomes two overloads of one name: this one sends the value, the one
    // without a value returns it as a string that the caller frees.
    virtual void languageCode(const char* prmValue, RK_IDL_ENV);
    virtual CORBA::Long FindTransaction(const char* prmName, Transaction*& prmTransaction, RK_IDL_ENV);
    virtual CORBA::Long GetConnectedUsers(UserInfoSeq*& prmUsers, CORBA::Boolean prmIncludeSelf, RK_IDL_ENV);
    // With no result to inspect, a failure shows only in prmEnv, or as an exception when the
    // default environment is used.
    virtual void ReleaseTransaction(Transaction* prmTransaction, RK_IDL_ENV);
    virtual void AssignCallbackInfo(const CallbackInfo& prmCallback, RK_IDL_ENV);
    virtual CORBA::Long SubscribeToClassNotification(const char* prmTableName, CORBA::Long prmMask,
                                                     CORBA::Boolean prmFlag, RK_IDL_ENV);
    virtual CORBA::Long SubscribeToOperNotification(const char* prmName, CORBA::Long prmMask, RK_IDL_ENV);
    virtual CORBA::Long GetTablesInfo(TableDescriptionSeq*& prmTables, RK_IDL_ENV);
    virtual CORBA::Long GetTables(TableSeq*& prmTables, RK_IDL_ENV);
    virtual CORBA::Long GetTable(const char* prmName, Table*& prmTable, RK_IDL_ENV);
    virtual CORBA::Long GetTablesHier(StringSeq*& prmNames, RK_IDL_ENV);
    virtual char* FormatMessage(const ErrorMessage& prmMessage, CORBA::Boolean prmAddUniqueCode, RK_IDL_ENV);
    virtual void PostMessage(const char* prmUserName, CORBA::Long prmMessageId, const ValueSeq& prmArguments,
                             RK_IDL_ENV);
    // Both flags keep their earlier values when the call fails, so set them before the call if
    // they are read without testing the environment.
    virtual CORBA::Long GetServiceAccess(const char* prmServiceName, CORBA::Boolean& prmAccess1,
                                         CORBA::Boolean& prmAccess2, RK_IDL_ENV);
    virtual CORBA::Long GetAvailableSignals(SignalDescriptionSeq*& prmSignals, RK_IDL_ENV);
    virtual CORBA::Long GetInstanciatedSignals(SignalInstanceSeq*& prmSignals, RK_IDL_ENV);
    virtual CORBA::Long InstanciateSignal(const char* prmName, const ValueSeq& prmArguments,
                                          Transaction* prmVersionTransaction, CORBA::Long prmInterval,
                                          SignalInstance*& prmInstance, RK_IDL_ENV);
};

// Transactions nest: StartTransaction on one of them yields another, with the session's root
// transaction as the starting point. Each proxy obtained on the way is a reference of its own to
// release.
class Transaction : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Transaction> {
    RK_IDL_PROXY(Transaction, "ObjSrv_Transaction", "IDL:ObjSrv/Transaction:1.0", "ObjSrv::Transaction")
    virtual Session* parentSession(RK_IDL_ENV);
    virtual CORBA::ULong trnflags(RK_IDL_ENV);
    virtual char* name(RK_IDL_ENV);
    virtual CORBA::Long StartTransaction(const char* prmName, CORBA::ULong prmFlags, Transaction*& prmTransaction,
                                         RK_IDL_ENV);
    // If the request was delivered but its reply was lost, callStub does not send it again and
    // prmErrors stays unwritten. The caller then cannot tell from this call alone whether the
    // commit took place.
    virtual CORBA::Long Commit(CORBA::Boolean prmRestartOnErrors, ErrorMessageSeq*& prmErrors, RK_IDL_ENV);
    virtual CORBA::Long Rollback(RK_IDL_ENV);
    virtual CORBA::Long SetDescription(const char* prmDescription, RK_IDL_ENV);
    virtual char* ExecuteScript(const char* prmScript, RK_IDL_ENV);
    // Returns neither a result nor errors. prmProgress is an object that this process serves, such
    // as a Notif::ProgressTie, whose OnReport receives a percentage, a message and a finished
    // flag. The two ASYNC operations below ask for the state instead.
    virtual void ASYNCCommit(CORBA::Boolean prmRestartOnErrors, CORBA::Short prmOption, Notif::Progress* prmProgress,
                             RK_IDL_ENV);
    // Each successful call hands over a new string, so a polling loop must free prmMessage in
    // every round.
    virtual CORBA::Short ASYNCGetCurrentProgress(char*& prmMessage, RK_IDL_ENV);
    // prmErrors is handed over whenever the reply was read, whether the answer is true or false;
    // delete it after each poll.
    virtual CORBA::Boolean ASYNCIsCommitFinished(ErrorMessageSeq*& prmErrors, RK_IDL_ENV);
    virtual CORBA::Long GetErrors(ErrorMessageSeq*& prmErrors, RK_IDL_ENV);

    virtual CORBA::Long CreateCursor(Table* prmTable, const CursorDefinition& prmDefinition, CORBA::ULong& prmCount,
                                     Cursor*& prmCursor, RK_IDL_ENV);
    virtual CORBA::Long CreateChildCursor(CORBA::Long prmParentId, const char* prmLinkName,
                                          const ChildCursorDefinition& prmDefinition, CORBA::ULong& prmCount,
                                          Cursor*& prmCursor, RK_IDL_ENV);
    // A request to the server that takes the cursor as an in-parameter; the caller's own reference
    // to the proxy is left to release.
    virtual void DestroyCursor(Cursor* prmCursor, RK_IDL_ENV);
    // Names and values travel as two independent sequences. callStub does not compare their
    // lengths, so the caller has to keep them in step.
    virtual CORBA::Long AddNewObject(const char* prmTableName, const StringSeq& prmFieldNames,
                                     const ValueSeq& prmValues, CORBA::Boolean prmFlag, TObject*& prmObject,
                                     RK_IDL_ENV);
    virtual CORBA::Long GetTObject(CORBA::Long prmRecordId, TObject*& prmObject, RK_IDL_ENV);
    virtual CORBA::Long FindTObject(const char* prmTableName, const char* prmCondition, TObject*& prmObject,
                                    RK_IDL_ENV);
    virtual CORBA::Long DeleteAllObjects(const char* prmTableName, const char* prmCondition, CORBA::ULong& prmCount,
                                         RK_IDL_ENV);
    // Not to be confused with the static TObject::_release: this one sends a request about the
    // object, while _release drops a local reference.
    virtual CORBA::Long ReleaseObject(TObject* prmObject, RK_IDL_ENV);
    virtual CORBA::Long CreateNewLink(CORBA::Long prmLeftId, const char* prmLinkName, CORBA::Long prmRightId,
                                      RK_IDL_ENV);
    virtual CORBA::Long CreateNewLinkWithFind(const char* prmLeftTable, const char* prmLeftCondition,
                                              const char* prmLinkName, const char* prmRightTable,
                                              const char* prmRightCondition, CORBA::Boolean prmSearchIfExists,
                                              RK_IDL_ENV);
    virtual CORBA::Long DestroyLink(CORBA::Long prmLeftId, const char* prmLinkName, CORBA::Long prmRightId, RK_IDL_ENV);
    virtual CORBA::Long DestroyAllLinks(Table* prmTable, const char* prmLinkName, RK_IDL_ENV);
    virtual CORBA::Long AddNewObjects(const char* prmTableName, const StringSeq& prmFieldNames,
                                      const ValueSeqSeq& prmRows, const BooleanSeq& prmUpdateIfExists,
                                      CORBA::Long& prmExtra, RK_IDL_ENV);
    // Has no result and no out-values, unlike AddNewObjects; what the server reports comes through
    // prmProgress, whose OnReport carries a result and an extra number.
    virtual void AddNewObjectsEx(const char* prmTableName, const StringSeq& prmFieldNames, const ValueSeqSeq& prmRows,
                                 const BooleanSeq& prmUpdateIfExists, Notif::Progress* prmProgress, RK_IDL_ENV);
    // prmExtra is unsigned here but signed in AddNewObjects. A non-const reference needs the exact
    // type, so one variable cannot serve both calls.
    virtual CORBA::Long AddNewLinks(const StringSeq& prmLeftConditions, const char* prmLeftTable,
                                    const char* prmLinkName, const char* prmRightTable,
                                    const StringSeq& prmRightConditions, CORBA::Boolean prmSearchIfExists,
                                    CORBA::ULong& prmExtra, RK_IDL_ENV);
    virtual void AddNewLinksEx(const StringSeq& prmLeftConditions, const char* prmLeftTable, const char* prmLinkName,
                               const char* prmRightTable, const StringSeq& prmRightConditions,
                               CORBA::Boolean prmSearchIfExists, Notif::Progress* prmProgress, RK_IDL_ENV);
    virtual CORBA::Long CreateServiceInstance(const char* prmServiceName, Service*& prmService, RK_IDL_ENV);
    virtual void DestroyService(Service* prmService, RK_IDL_ENV);
};

class Table : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Table> {
    RK_IDL_PROXY(Table, "ObjSrv_Table", "IDL:ObjSrv/Table:1.0", "ObjSrv::Table")
    virtual char* name(RK_IDL_ENV);
    // Walking up the inheritance yields a separate reference at each step; a Table_var per step
    // keeps them from piling up.
    virtual Table* inheritedTable(RK_IDL_ENV);
    virtual CORBA::Long classID(RK_IDL_ENV);
    virtual CORBA::Long GetFieldDescriptions(Session* prmSession, FieldDescriptionSeq*& prmFields, RK_IDL_ENV);
    // False alone does not distinguish a negative answer from a failed call, so test prmEnv before
    // relying on it.
    virtual CORBA::Boolean IsDescendentOf(const char* prmBaseTable, RK_IDL_ENV);
    virtual CORBA::Boolean IsFieldNameValid(const char* prmFieldName, RK_IDL_ENV);
    virtual CORBA::Long GetIndexFields(const char* prmIndexName, CORBA::Boolean prmLongFormat,
                                       StringSeq*& prmFieldNames, RK_IDL_ENV);
    virtual CORBA::Boolean IsIndexUnique(const char* prmIndexName, RK_IDL_ENV);
    virtual CORBA::ULong GetActualRecordCount(RK_IDL_ENV);
};

// Many operations name no record and act on the current one, which the server keeps. Their order
// therefore matters: a GoTo call decides what a later read, change or deletion applies to.
class Cursor : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Cursor> {
    RK_IDL_PROXY(Cursor, "ObjSrv_Cursor", "IDL:ObjSrv/Cursor:1.0", "ObjSrv::Cursor")
    virtual Transaction* parentTransaction(RK_IDL_ENV);
    virtual CORBA::Long GetCurrentRecord(Record*& prmRecord, CORBA::Long& prmPosition, CORBA::ULong& prmCount,
                                         RK_IDL_ENV);
    virtual CORBA::Long GetCurrentRecordID(CORBA::Long& prmRecordId, RK_IDL_ENV);
    virtual CORBA::Long GetPreviousRecord(Record*& prmRecord, CORBA::Long& prmPosition, CORBA::ULong& prmCount,
                                          RK_IDL_ENV);
    virtual CORBA::Long GetNextRecord(Record*& prmRecord, CORBA::Long& prmPosition, CORBA::ULong& prmCount, RK_IDL_ENV);
    // readReply takes the values in an order that depends on the protocol. With protocol 1 the
    // result comes first, then prmRecords, prmFirstPosition, prmLastPosition and prmDelivered;
    // otherwise these four come first and the result last. Reordering the out-parameters in the
    // stub would misread the reply.
    virtual CORBA::Long GetNRecords(CORBA::Long prmFirst, CORBA::Long prmCount, RecordSeq*& prmRecords,
                                    CORBA::Long& prmFirstPosition, CORBA::Long& prmLastPosition,
                                    CORBA::ULong& prmDelivered, RK_IDL_ENV);
    virtual CORBA::Long GetRecordCount(CORBA::ULong& prmCount, RK_IDL_ENV);
    virtual CORBA::Long GetCurrentRecordValues(ValueSeq*& prmValues, RK_IDL_ENV);
    virtual CORBA::Long SetCurrentRecordValues(const StringSeq& prmFieldNames, const ValueSeq& prmValues, RK_IDL_ENV);
    virtual CORBA::Long GoToFirstRecord(RK_IDL_ENV);
    virtual CORBA::Long GoToNextRecord(RK_IDL_ENV);
    virtual CORBA::Long GoToPreviousRecord(RK_IDL_ENV);
    virtual CORBA::Long GoToLastRecord(RK_IDL_ENV);
    // Takes a record's ID and answers with its position, whereas GoToRecordSequence takes the
    // position itself. Both are CORBA::Long, so the compiler does not notice a mix-up.
    virtual CORBA::Long GoToRecordID(CORBA::Long prmRecordId, CORBA::Long& prmPosition, RK_IDL_ENV);
    virtual CORBA::Long GoToRecordSequence(CORBA::Long prmPosition, RK_IDL_ENV);
    virtual CORBA::Long GoToFirstMatch(const char* prmCondition, CORBA::Long& prmPosition, RK_IDL_ENV);
    virtual CORBA::Long InsertNewRecord(const StringSeq& prmFieldNames, const ValueSeq& prmValues,
                                        Table* prmRecordClass, CORBA::Long& prmRecordId, CORBA::Long& prmPosition,
                                        CORBA::ULong& prmCount, RK_IDL_ENV);
    virtual CORBA::Long DeleteCurrentRecord(RK_IDL_ENV);
    virtual IDCompareResult IDCompare(CORBA::Long prmFirstId, CORBA::Long prmSecondId, RK_IDL_ENV);
};

class TObject : public virtual CORBA::Object, public rk::idl::InterfaceStatics<TObject> {
    RK_IDL_PROXY(TObject, "ObjSrv_TObject", "IDL:ObjSrv/TObject:1.0", "ObjSrv::TObject")
    virtual Table* itsDefinition(RK_IDL_ENV);
    virtual char* itsTableName(RK_IDL_ENV);
    virtual CORBA::Long GetID(CORBA::Long& prmId, RK_IDL_ENV);
    virtual CORBA::Long Destroy(RK_IDL_ENV);
    virtual CORBA::Long GetFieldValue(const char* prmFieldName, Value*& prmValue, RK_IDL_ENV);
    virtual CORBA::Long SetFieldValue(const char* prmFieldName, const Value& prmValue, RK_IDL_ENV);
    // Fetches several fields in one request: ten fields cost one round trip here and ten with
    // GetFieldValue.
    virtual CORBA::Long GetNFieldValues(const StringSeq& prmFieldNames, ValueSeq*& prmValues, RK_IDL_ENV);
    virtual CORBA::Long SetNFieldValues(const StringSeq& prmFieldNames, const ValueSeq& prmValues, RK_IDL_ENV);
};

class Service : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Service> {
    RK_IDL_PROXY(Service, "ObjSrv_Service", "IDL:ObjSrv/Service:1.0", "ObjSrv::Service")
    virtual char* name(RK_IDL_ENV);
    virtual CORBA::Boolean isBlocking(RK_IDL_ENV);
    virtual CORBA::Boolean hasReturnInfo(RK_IDL_ENV);
    virtual CORBA::Boolean isInternal(RK_IDL_ENV);
    virtual CORBA::Boolean canExecute(RK_IDL_ENV);
    virtual CORBA::Long GetArgumentsDescription(ArgumentDescriptionSeq*& prmArguments, RK_IDL_ENV);
    virtual CORBA::Long GetReturnDescription(ValueType& prmType, RK_IDL_ENV);
    // The result only answers the start request. Progress, state and outcome are asked for
    // separately with GetPercentageCompleted, GetStatus and GetReturnValue.
    virtual CORBA::Long Start(const ArgumentValueSeq& prmArguments, RK_IDL_ENV);
    virtual void Kill(RK_IDL_ENV);
    virtual CORBA::Short GetPercentageCompleted(char*& prmText, RK_IDL_ENV);
    virtual ServiceStatus GetStatus(RK_IDL_ENV);
    virtual LockStatus GetLockStatus(char*& prmText, RK_IDL_ENV);
    virtual CORBA::Long GetReturnValue(Value*& prmValue, RK_IDL_ENV);
};

class SignalInstance : public virtual CORBA::Object, public rk::idl::InterfaceStatics<SignalInstance> {
    RK_IDL_PROXY(SignalInstance, "ObjSrv_SignalInstance", "IDL:ObjSrv/SignalInstance:1.0", "ObjSrv::SignalInstance")
    virtual CORBA::Long instanceId(RK_IDL_ENV);
    virtual char* signalName(RK_IDL_ENV);
    virtual CORBA::Long timeInterval(RK_IDL_ENV);
    // The arguments choose the overload: timeInterval(5) sends 5, while timeInterval() and
    // timeInterval(env) read the current value.
    virtual void timeInterval(CORBA::Long prmValue, RK_IDL_ENV);
    virtual Transaction* versionTrn(RK_IDL_ENV);
    virtual CORBA::Boolean bSendUserEventOnRaise(RK_IDL_ENV);
    virtual void bSendUserEventOnRaise(CORBA::Boolean prmValue, RK_IDL_ENV);
    virtual CORBA::Long GetStartupArguments(ValueSeq*& prmArguments, RK_IDL_ENV);
    virtual CORBA::Long ChangeArguments(const ValueSeq& prmArguments, RK_IDL_ENV);
    virtual void EvaluateNow(RK_IDL_ENV);
    virtual CORBA::Long Suspend(RK_IDL_ENV);
    virtual CORBA::Long Resume(RK_IDL_ENV);
    virtual CORBA::Boolean IsSuspended(RK_IDL_ENV);
    virtual CORBA::Boolean IsRaised(RK_IDL_ENV);
    // Acts on the server's instance; the proxy itself goes only when its last local reference is
    // released.
    virtual CORBA::Long Delete(RK_IDL_ENV);
};

// The dispatcher is the refusing one because this process only calls these interfaces; Notif,
// whose objects it serves, has real dispatchers instead. The aliases create nothing: the run time
// can make proxies of an interface only once an object of its factory class exists.
#define RK_IDL_HOLDERS(NAME)                                 \
    using NAME##_var = rk::idl::ObjVar<NAME>;                \
    using NAME##_mgr = rk::idl::ObjMgr<NAME>;                \
    using NAME##_SeqElem = rk::idl::ObjSeqElem<NAME>;        \
    using NAME##_dispatch = rk::idl::RefusingDispatch<NAME>; \
    using NAME##ProxyFactoryClass = rk::idl::ProxyFactoryOf<NAME>;

// An interface added above needs its own line here, or its _var, dispatcher and factory names do
// not exist.
RK_IDL_HOLDERS(DatabaseManager)
RK_IDL_HOLDERS(Database)
RK_IDL_HOLDERS(Session)
RK_IDL_HOLDERS(Transaction)
RK_IDL_HOLDERS(Table)
RK_IDL_HOLDERS(Cursor)
RK_IDL_HOLDERS(TObject)
RK_IDL_HOLDERS(Service)
RK_IDL_HOLDERS(SignalInstance)
#undef RK_IDL_HOLDERS

}  // namespace ObjSrv

#undef RK_IDL_PROXY
#undef RK_IDL_ENV
