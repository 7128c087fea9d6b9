/*
 * Checks what a session answers about tables, fields, classes, users and signals, and what a
 * server answers about names and value list texts. The fakes supply the data and count how often
 * they are asked, so a test can tell an answer kept in a cache from one loaded again. The schema
 * tests share a small class tree, Person over Employee over Manager with Thing beside it. Most
 * answers are arrays with a count passed by reference, and the count must be set to 0 when there
 * is nothing to give.
 */
#include <gtest/gtest.h>

#include "APIFakes.h"
#include "RecordFields.h"

namespace {

using namespace rk::testing;

APISession::IndexInfo Index(const char* prmNameP, bool prmGlobal, std::vector<TCString> prmFields = {}) {
    APISession::IndexInfo index;
    index.name = prmNameP;
    index.global = prmGlobal;
    index.fieldNames = std::move(prmFields);
    return index;
}

APISession::TableInfo Table(const char* prmNameP, const char* prmBaseP = "") {
    APISession::TableInfo table;
    table.name = prmNameP;
    table.baseClass = prmBaseP;
    return table;
}

// The count is read after the call that fills it, whatever the order of evaluation.
std::vector<std::string> Texts(const char** prmArrayP, const int32_t& prmCount) {
    return std::vector<std::string>(prmArrayP, prmArrayP + prmCount);
}

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        server = Connect();
        // The cast gives access to the fake's own members, such as AddTable and the load counters,
        // which the tests use to supply data and count requests.
        session = TCPtr<FakeSession>(static_cast<FakeSession*>(OpenSession(server).Get()));
        APISession::TableInfo person = Table("Person");
        // Only A and C are global, with B between them, so an answer that merely cut the list
        // short would show.
        person.indexes = {Index("A", true, {TCString("name")}), Index("B", false), Index("C", true)};
        person.visibility = 1;
        person.classFlags = 6;
        person.SetDefaultValue("name", TextField("nobody"));
        session->AddTable(person);
        session->AddTable(Table("Employee", "Person"));
        session->AddTable(Table("Manager", "Employee"));
        session->AddTable(Table("Thing"));
    }
    void TearDown() override { server->Release(); }

    TCPtr<APIServer> server;
    TCPtr<FakeSession> session;
};

}  // namespace

TEST_F(Schema, GlobalIndexesArePackedInIndexOrder) {
    int32_t count = -1;
    // The table was added as "Person"; the lookup ignores case. B is left out and C moves up next
    // to A.
    const char** namesP = session->GetGlobalIndexes(count, "person");
    EXPECT_EQ(Texts(namesP, count), (std::vector<std::string>{"A", "C"}));
    session->GetGlobalIndexes(count, "Unknown");
    EXPECT_EQ(count, 0);
}

TEST_F(Schema, IndexFieldsComeFromTheCacheButNeverInLongFormat) {
    int32_t count = -1;
    // Both the table and the index name are found regardless of case. The same question in long
    // format, asked below, is not answered from these records and gives 0 here.
    EXPECT_EQ(Texts(session->GetIndexFields(count, "PERSON", "a", false), count), std::vector<std::string>{"name"});
    session->GetIndexFields(count, "Person", "A", true);
    EXPECT_EQ(count, 0);
}

TEST_F(Schema, UnknownTablesGiveTheDocumentedValues) {
    // The unknown table has defaults of its own: visibility 3 and flags 0, against the 1 and 6
    // stored for Person. Base class is an empty text, while a missing default value is a null
    // pointer.
    EXPECT_EQ(session->GetClassVisibility("x"), 3);
    EXPECT_EQ(session->GetClassFlags("x"), 0);
    EXPECT_EQ(session->GetClassRootAccess("x"), 1);
    EXPECT_EQ(session->GetClassVersionAccess("x"), 1);
    EXPECT_STREQ(session->GetBaseClass("x"), "");
    EXPECT_EQ(session->GetFieldDefaultValue("x", "name"), nullptr);
    EXPECT_EQ(session->GetClassVisibility("person"), 1);
    EXPECT_EQ(session->GetClassFlags("Person"), 6);
    EXPECT_STREQ(session->GetBaseClass("manager"), "Employee");
}

TEST_F(Schema, DefaultValuesSurviveCopiesOfTheTableInformation) {
    // Growing the list copies or moves the records; the default values must come along.
    for (int i = 0; i < 40; ++i) session->AddTable(Table(("Extra" + std::to_string(i)).c_str()));
    const RecordField* valueP = session->GetFieldDefaultValue("person", "name");
    ASSERT_NE(valueP, nullptr);
    EXPECT_STREQ(valueP->value.stringVal, "nobody");
    EXPECT_EQ(session->GetFieldDefaultValue("Person", "NAME"), nullptr);  // field names are exact

    APISession::TableInfo original = Table("T");
    original.SetDefaultValue("n", IntegerField(12));
    APISession::TableInfo copy(original);
    APISession::TableInfo assigned;
    // Assigning to an existing record takes a different path from the copy constructor above, so
    // both are checked.
    assigned = original;
    ASSERT_EQ(copy.defaultValues.size(), 1u);
    ASSERT_EQ(assigned.defaultValues.size(), 1u);
    // Separate pointers mean that changing or freeing the value of one record cannot reach the
    // other.
    EXPECT_NE(copy.defaultValues.begin()->second, original.defaultValues.begin()->second);  // its own copy
    EXPECT_EQ(copy.defaultValues.begin()->second->value.longVal, 12);
}

TEST_F(Schema, FieldsAreLoadedOncePerExactTableName) {
    int32_t count = 0;
    const FieldInfo* firstP = session->GetFields("Person", count);
    EXPECT_EQ(count, 2);
    // The same pointer and an unchanged load counter show that the second call was served from the
    // cache.
    EXPECT_EQ(session->GetFields("Person", count), firstP);
    EXPECT_EQ(session->fieldLoads, 1);
    session->GetFields("PERSON", count);  // another spelling is another cache entry
    EXPECT_EQ(session->fieldLoads, 2);

    session->fieldResult = 5;
    // The two failing calls for Thing raise the counter from 2 to 4. Caching the failure would
    // hide fields that a later attempt could load.
    EXPECT_EQ(session->GetFields("Thing", count), nullptr);
    EXPECT_EQ(count, 0);
    session->GetFields("Thing", count);
    EXPECT_EQ(session->fieldLoads, 4);  // a failed load is not cached
}

TEST_F(Schema, ClassNamesAskForEveryUnknownIdentifierOnce) {
    session->classIds = {{"Person", 10}, {"Employee", 11}, {"Manager", 12}, {"Thing", 13}};
    // To look for 99 the session must learn the identifier of each of the four tables, hence four
    // loads. Name 12 and the class "employee" are then known without asking; the two calls for
    // "nowhere" add one load each, which makes six.
    EXPECT_EQ(session->GetClassName(99), nullptr);
    EXPECT_EQ(session->classIdLoads, 4);
    EXPECT_STREQ(session->GetClassName(12), "Manager");
    EXPECT_EQ(session->classIdLoads, 4);
    EXPECT_EQ(session->GetClassID("employee"), 11);
    EXPECT_EQ(session->GetClassID("nowhere"), -1);  // unknown tables ask every time
    EXPECT_EQ(session->GetClassID("nowhere"), -1);
    EXPECT_EQ(session->classIdLoads, 6);
}

TEST_F(Schema, DescendentsAreTheDirectSubclasses) {
    int32_t count = -1;
    // Manager derives from Employee and is not listed under Person. IsDescendentOf, in contrast,
    // follows the whole chain, and a table counts as a descendent of itself.
    EXPECT_EQ(Texts(session->GetDescendents("Person", count), count), std::vector<std::string>{"Employee"});
    session->GetDescendents("Manager", count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(session->IsDescendentOf("manager", "PERSON"));
    EXPECT_TRUE(session->IsDescendentOf("Thing", "thing"));
    EXPECT_FALSE(session->IsDescendentOf("Person", "Manager"));
}

TEST_F(Schema, ABaseClassChainInACircleEndsTheWalk) {
    session->AddTable(Table("Loop1", "Loop2"));
    session->AddTable(Table("Loop2", "Loop1"));
    // The walk goes from Loop1 to Loop2 and back to Loop1 without meeting Person. Unless it
    // notices the circle, this call never returns.
    EXPECT_FALSE(session->IsDescendentOf("Loop1", "Person"));
}

TEST_F(Schema, ConnectedUsersWithHostNames) {
    session->users = {TCString("ann"), TCString("bob")};
    session->hosts = {TCString("h1"), TCString("h2")};
    int32_t count = 0;
    // Users and hosts are paired by position, and the second argument adds the host in
    // parentheses.
    EXPECT_EQ(Texts(session->GetConnectedUsers(true, true, count), count),
              (std::vector<std::string>{"ann (h1)", "bob (h2)"}));
    EXPECT_EQ(Texts(session->GetConnectedUsers(true, false, count), count), (std::vector<std::string>{"ann", "bob"}));
    // The hosts still hold two entries, so the count must follow the users.
    session->users.clear();
    session->GetConnectedUsers(true, true, count);
    EXPECT_EQ(count, 0);
}

TEST_F(Schema, HierarchicalNamesStayValidPerSession) {
    session->hierNames = {TCString("Person"), TCString("Person.Employee")};
    TCPtr<FakeSession> other(static_cast<FakeSession*>(OpenSession(server).Get()));
    other->hierNames = {TCString("X")};
    int32_t count = 0;
    int32_t otherCount = 0;
    const char** namesP = session->GetHierTableNames(count);
    // The other session's list is fetched while namesP is still in use. Storage shared between
    // sessions would overwrite the first list here.
    const char** otherNamesP = other->GetHierTableNames(otherCount);
    EXPECT_EQ(session->GetHierTableNames(count), namesP);
    EXPECT_EQ(session->hierLoads, 1);
    EXPECT_EQ(Texts(namesP, count), (std::vector<std::string>{"Person", "Person.Employee"}));
    EXPECT_EQ(Texts(otherNamesP, otherCount), std::vector<std::string>{"X"});
}

TEST_F(Schema, ValueListsAndSignalTypes) {
    session->AddValueList(3, {1, 2, 3});
    int32_t count = 0;
    const int32_t* valuesP = session->GetValueList(3, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(valuesP[2], 3);
    EXPECT_EQ(session->GetValueList(4, count), nullptr);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(session->GetAvailableSignals(count), nullptr);  // none yet: asked again next time
    APISession::SignalInfo info;
    info.name = "Threshold";
    info.arguments.resize(2);
    session->signalTypes = {info};
    EXPECT_EQ(Texts(session->GetAvailableSignals(count), count), std::vector<std::string>{"Threshold"});
    session->GetAvailableSignals(count);
    // The first, empty answer cost one load and the next call another. The third found the list
    // filled, so the counter stays at 2.
    EXPECT_EQ(session->signalTypeLoads, 2);
    EXPECT_NE(session->GetSignalArgsInfo(count, "threshold"), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(session->GetSignalArgsInfo(count, "Other"), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(Server, ValueListTextsAreCachedUnderTheirWholeKey) {
    TCPtr<APIServer> server = Connect();
    server->CacheValueListText(10, 2, "en", "Ten two");
    // The key is already present, so the first text stays.
    server->CacheValueListText(10, 2, "en", "replaced?");
    server->CacheValueListText(10, 3, "en", "");
    EXPECT_STREQ(server->GetValueListText(10, 2, "en").CStr(), "Ten two");
    // The numbers 11 and 1 add up to the same as 10 and 2, so a key that only summed its parts
    // would wrongly find "Ten two".
    EXPECT_STREQ(server->GetValueListText(11, 1, "en").CStr(), "");
    EXPECT_STREQ(server->GetValueListText(10, 2, "fr").CStr(), "");
    EXPECT_STREQ(server->GetValueListText(10, 3, "en").CStr(), "");
    server->Release();
}

TEST(Server, NameListsAndOtherConnections) {
    TCPtr<APIServer> server = Connect("h", "s");
    auto* fakeP = static_cast<FakeServer*>(server.Get());
    int32_t count = 0;
    EXPECT_EQ(Texts(server->GetAvailableDatabases(count), count), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(Texts(server->GetAvailableDatabases(count), count), (std::vector<std::string>{"alpha", "beta"}));
    // Databases are loaded afresh on each call, two calls making two loads. Services are loaded
    // once, and the public ones are picked from the list already held.
    EXPECT_EQ(fakeP->databaseLoads, 2);

    EXPECT_EQ(Texts(server->GetAvailableServices(count, false), count),
              (std::vector<std::string>{"public1", "private1"}));
    EXPECT_EQ(Texts(server->GetAvailableServices(count, true), count), std::vector<std::string>{"public1"});
    EXPECT_EQ(fakeP->serviceLoads, 1);

    EXPECT_FALSE(server->HasOtherConnection());
    TCPtr<APIServer> same = Connect("h", "s");
    // The second argument differs only in case, which makes it a different connection. That is why
    // the answer turns false once "same" is released, though "other" is still open.
    TCPtr<APIServer> other = Connect("h", "S");
    EXPECT_TRUE(server->HasOtherConnection());
    same->Release();
    EXPECT_FALSE(server->HasOtherConnection());
    other->Release();
    server->Release();
}
