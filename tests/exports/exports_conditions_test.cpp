// Sort handle and condition exports: numbering, filters that use conditions up,
// combinations, texts, copies and releases.
#include <gtest/gtest.h>

#include <string>

#include "APIFakes.h"
#include "ConditionTexts.h"
#include "RavikAPI.h"
#include "RecordFields.h"

namespace {

using namespace rk::testing;

// Gives a new condition "field equals prmValue". The caller releases it, or passes it to a call
// that takes it over, such as setting a filter or becoming an operand.
RKCONDITION_HDL Compare(const char* prmFieldP, int32_t prmValue) {
    RecordField value = IntegerField(prmValue);
    return RKMakeNewCondition(prmFieldP, RK_OPR_EQUAL, &value, 0);
}

TEST(SortHandles, FillFilterAndRelease) {
    const RKSORT_HDL sort = RKGetNewSortHandle();
    ASSERT_NE(sort, 0u);
    // Handles are handed out in sequence, so two calls in a row differ by one.
    EXPECT_EQ(RKGetNewSortHandle(), sort + 1);
    EXPECT_EQ(RKSetIndexSortDirection(sort, 7), 0);
    EXPECT_EQ(RKAddSortField(sort, "b", 1), 0);
    // A NULL name is accepted and kept as an empty one, and the repeated "b" is not merged with
    // the first. The list therefore holds "b", "" and "b", three entries in call order.
    EXPECT_EQ(RKAddSortField(sort, nullptr, 0), 0);
    EXPECT_EQ(RKAddSortField(sort, "b", 0), 0);
    EXPECT_EQ(RKAddDistinctField(sort, "d"), 0);
    EXPECT_EQ(RKAddDistinctField(sort, nullptr), 0);
    // Looks up the object behind the handle, to check what the setters stored in it.
    TCPtr<APICursorProperty> object = APICursorProperty::FindByHandle(static_cast<APIHandle>(sort));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->itsIndexSortDirection, 7);
    ASSERT_EQ(object->itsSortFieldsV.size(), 3u);
    EXPECT_STREQ(object->itsSortFieldsV[0].fieldName.CStr(), "b");
    EXPECT_STREQ(object->itsSortFieldsV[1].fieldName.CStr(), "");
    EXPECT_EQ(object->itsSortFieldsV[2].direction, 0);
    ASSERT_EQ(object->itsDistinctFieldsV.size(), 2u);

    const RKCONDITION_HDL first = Compare("a", 1);
    const RKCONDITION_HDL second = Compare("a", 2);
    EXPECT_EQ(RKSetFilterCondition(sort, first), 0);
    // The condition is used up.
    EXPECT_EQ(RKSetFilterCondition(sort, first), -3);
    EXPECT_STREQ(RKGetConditionAsString(first), "");
    // A sort that already has a filter accepts another one.
    EXPECT_EQ(RKSetFilterCondition(sort, second), 0);
    TCString filter;
    object->GetFilterConditionText(filter);
    // The first condition compares with 1 and the second with 2, so a '2' in the text can only
    // come from the second.
    EXPECT_NE(std::string(filter.CStr()).find('2'), std::string::npos) << filter.CStr();

    RKReleaseSortHandle(sort);
    // After the release each setter answers -3, the result for a handle that is not registered.
    EXPECT_EQ(RKSetIndexSortDirection(sort, 1), -3);
    EXPECT_EQ(RKAddSortField(sort, "x", 0), -3);
    EXPECT_EQ(RKAddDistinctField(sort, "x"), -3);
    // Releasing twice must do no harm, and the number must not come back at once, or a stale
    // handle would reach a new sort.
    RKReleaseSortHandle(sort);
    EXPECT_NE(RKGetNewSortHandle(), sort);
}

// The sort has to be looked up before the condition is taken. In the other order a failed call
// would use up a condition that the caller still believes to own.
TEST(SortHandles, UnknownSortLeavesTheConditionUsable) {
    const RKSORT_HDL sort = RKGetNewSortHandle();
    RKReleaseSortHandle(sort);
    const RKCONDITION_HDL condition = Compare("a", 1);
    EXPECT_EQ(RKSetFilterCondition(sort, condition), -3);
    EXPECT_STRNE(RKGetConditionAsString(condition), "");
    const RKSORT_HDL live = RKGetNewSortHandle();
    // Numbers are given in sequence, so one 1000 ahead has not been issued yet.
    EXPECT_EQ(RKSetFilterCondition(live, condition + 1000), -3);
    // Success here proves that neither refused call consumed the condition.
    EXPECT_EQ(RKSetFilterCondition(live, condition), 0);
    RKReleaseSortHandle(live);
}

TEST(Conditions, CombineInPlaceOrIntoANewCondition) {
    const RKCONDITION_HDL a = Compare("a", 1);
    const RKCONDITION_HDL b = Compare("b", 2);
    const RKCONDITION_HDL c = Compare("c", 3);
    // AND extends its left operand in place and returns the same handle, so from here on a stands
    // for both comparisons.
    EXPECT_EQ(RKMakeANDConditions(a, b), a);
    // OR over that AND cannot reuse a, so it gives a new root with a and c below it.
    const RKCONDITION_HDL orHdl = RKMakeORConditions(a, c);
    EXPECT_NE(orHdl, 0u);
    EXPECT_NE(orHdl, a);
    const std::string text = RKGetConditionAsString(orHdl);
    for (const char* fieldP : {"a", "b", "c"}) EXPECT_NE(text.find(fieldP), std::string::npos) << text;
    // Same handle twice, unknown handles, and a cycle are refused.
    EXPECT_EQ(RKMakeANDConditions(a, a), 0u);
    EXPECT_EQ(RKMakeANDConditions(a, 999999), 0u);
    EXPECT_EQ(RKMakeORConditions(999999, a), 0u);
    // The new root already contains a, which contains b. Putting it under b would make b its own
    // ancestor, and walking or releasing the tree would not end.
    EXPECT_EQ(RKMakeANDConditions(b, orHdl), 0u);
    // Releasing the root releases every operand.
    RKReleaseCondition(orHdl);
    // One release takes four handles away: the root, a and c below it, and b below a. An
    // unregistered handle prints as the empty text.
    for (RKCONDITION_HDL hdl : {a, b, c, orHdl}) EXPECT_STREQ(RKGetConditionAsString(hdl), "");
    RKReleaseCondition(orHdl);
}

// A text with a part the reader does not understand gives no condition rather than
// one that matches more than the text says; NULL gives none, the empty text the
// condition that matches every record.
TEST(Conditions, AnApplicationTextIsReadWholeOrNotAtAll) {
    // Keeps whatever the misread texts cause on stderr out of the test output. The captured text
    // is dropped after the loops.
    testing::internal::CaptureStderr();
    for (const auto& [text, fault] : MisreadConditionTexts()) {
        EXPECT_EQ(RKMakeNewConditionFromString(text), 0u) << text << ": " << fault;
        // Both entry points, RK and QA, have to refuse the same texts.
        EXPECT_EQ(QAMakeNewConditionFromString(text), 0u) << text << ": " << fault;
    }
    for (const auto& [text, printed] : WholeConditionTexts()) {
        const RKCONDITION_HDL condition = RKMakeNewConditionFromString(text);
        ASSERT_NE(condition, 0u) << text;
        // The printed form is the library's own and may differ from the text read, so the table
        // gives both.
        EXPECT_STREQ(RKGetConditionAsString(condition), printed) << text;
        // What the library prints reads back whole.
        const RKCONDITION_HDL again = QAMakeNewConditionFromString(std::string(printed).c_str());
        ASSERT_NE(again, 0u) << printed;
        EXPECT_STREQ(QAGetConditionAsString(again), printed);
        RKReleaseCondition(condition);
        RKReleaseCondition(again);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(RKMakeNewConditionFromString(nullptr), 0u);
    for (const char* blank : {"", "  "}) {
        const RKCONDITION_HDL empty = RKMakeNewConditionFromString(blank);
        // An unknown handle prints as the empty text too; only the nonzero handle tells this valid
        // condition from a failed read.
        EXPECT_NE(empty, 0u);
        EXPECT_STREQ(RKGetConditionAsString(empty), "");
        RKReleaseCondition(empty);
    }
}

TEST(Conditions, FromTextCloneAndNumbering) {
    const RKCONDITION_HDL before = Compare("x", 0);
    EXPECT_EQ(RKMakeNewConditionFromString("@@a@2"), 0u);
    EXPECT_EQ(RKMakeNewConditionFromString(nullptr), 0u);
    const RKCONDITION_HDL after = Compare("y", 0);
    // Each failed read uses up a number. If before is 10, the two failures take 11 and 12, and
    // after becomes 13.
    EXPECT_EQ(after, before + 3);

    const RKCONDITION_HDL read = RKMakeNewConditionFromString(RKGetConditionAsString(after));
    ASSERT_NE(read, 0u);
    EXPECT_STREQ(RKGetConditionAsString(read), std::string(RKGetConditionAsString(after)).c_str());

    // before now owns after, so the single release of before further down covers both.
    EXPECT_EQ(RKMakeANDConditions(before, after), before);
    const RKCONDITION_HDL copy = RKCloneCondition(before);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, before);
    EXPECT_NE(copy, after);
    // Copied into a string because the returned text lasts only until the next call.
    const std::string sourceText = RKGetConditionAsString(before);
    EXPECT_EQ(std::string(RKGetConditionAsString(copy)), sourceText);
    RKReleaseCondition(copy);
    // The clone has operands of its own: releasing it leaves the source and its text intact.
    EXPECT_EQ(std::string(RKGetConditionAsString(before)), sourceText);
    EXPECT_EQ(RKCloneCondition(copy), 0u);
    RKReleaseCondition(before);
    RKReleaseCondition(read);
}

// Every condition an operand of the next two: the text would double every two
// steps. It is refused as too large, and the whole graph releases at once.
TEST(Conditions, ATextTooLargeToWriteIsEmpty) {
    RKCONDITION_HDL older = Compare("a", 0);
    RKCONDITION_HDL newer = RKMakeORConditions(Compare("b", 1), Compare("c", 2));
    // Counting comparisons, older starts with 1 and newer with 2, and each step adds the two
    // before it: 3, 5, 8 and so on. After the last step, i = 79, the written text would hold about
    // 3.8e16 of them, although only some eighty conditions exist.
    for (int i = 2; i < 80; ++i) {
        const RKCONDITION_HDL next = i % 2 == 0 ? RKMakeANDConditions(newer, older) : RKMakeORConditions(newer, older);
        ASSERT_NE(next, 0u);
        older = newer;
        newer = next;
    }
    // Empty here means too large, not unknown: the clone on the next line still finds the handle.
    EXPECT_STREQ(RKGetConditionAsString(newer), "");
    // Cloning and releasing have to visit a shared operand once. Following every path would take
    // as long as writing the text.
    const RKCONDITION_HDL copy = RKCloneCondition(newer);
    EXPECT_NE(copy, 0u);
    RKReleaseCondition(newer);
    // older is an operand of newer, so it went with it.
    EXPECT_EQ(RKCloneCondition(older), 0u);
    // The clone outlived its source and is released separately, which shows that the two graphs
    // share no conditions.
    RKReleaseCondition(copy);
    EXPECT_EQ(RKCloneCondition(copy), 0u);
}

TEST(Conditions, TextStaysUntilTheNextCall) {
    const RKCONDITION_HDL a = Compare("first", 1);
    const RKCONDITION_HDL b = Compare("second", 2);
    const char* firstP = RKGetConditionAsString(a);
    // Copied before the second call, which may overwrite the characters firstP points to. firstP
    // itself is not read again.
    const std::string firstText = firstP;
    const char* secondP = RKGetConditionAsString(b);
    EXPECT_NE(std::string(secondP), firstText);
    EXPECT_NE(std::string(secondP).find("second"), std::string::npos);
    RKReleaseCondition(a);
    RKReleaseCondition(b);
}

TEST(Conditions, LogLines) {
    ScopedCallLog log;
    const RKCONDITION_HDL a = Compare("f", 1);
    // Refused, as both operands are the same handle, but a refused call still writes its line,
    // with retHdl=0.
    RKMakeANDConditions(a, a);
    const RKSORT_HDL sort = RKGetNewSortHandle();
    RKSetIndexSortDirection(sort, 1);
    RKReleaseCondition(a);
    const std::string text = log.Text();
    char expected[160];
    // Handles are written in hexadecimal with 0x, while a zero handle is a bare 0. The operator is
    // written as its number, 2 for RK_OPR_EQUAL.
    std::snprintf(expected, sizeof expected,
                  "RKMakeNewCondition: prmFldNameP=f (int)prmOpr=2 bIsRegExpString=0 retHdl=0x%lx\n",
                  static_cast<unsigned long>(a));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    std::snprintf(expected, sizeof expected, "RKMakeANDConditions: prmLeftCond=0x%lx prmRightCond=0x%lx retHdl=0\n",
                  static_cast<unsigned long>(a), static_cast<unsigned long>(a));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    std::snprintf(expected, sizeof expected, "RKGetNewSortHandle: retHdl=0x%lx\n", static_cast<unsigned long>(sort));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    std::snprintf(expected, sizeof expected, "RKSetIndexSortDirection: prmSortHdl=0x%lx (int)prmSortDir=1\n",
                  static_cast<unsigned long>(sort));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    RKReleaseSortHandle(sort);
}

}  // namespace

namespace {

// Every sort handle and condition export with handles that are no longer registered:
// the result, and the line written.
TEST(UnknownHandles, SortAndConditionExportsSweep) {
    // A handle that was issued and then released, so the sweep meets a number that used to be
    // valid.
    const RKSORT_HDL sort = RKGetNewSortHandle();
    RKReleaseSortHandle(sort);
    RecordField value = IntegerField(0);
    const RKCONDITION_HDL condition = RKMakeNewCondition("f", RK_OPR_EQUAL, &value, 0);
    RKReleaseCondition(condition);
    // Opened after the preparations, so a line found below can only come from the calls under
    // test.
    ScopedCallLog log;
    EXPECT_EQ(RKSetIndexSortDirection(sort, 1), -3);
    EXPECT_EQ(RKAddSortField(sort, "a", 1), -3);
    EXPECT_EQ(RKAddDistinctField(sort, "a"), -3);
    EXPECT_EQ(RKSetFilterCondition(sort, condition), -3);
    RKReleaseSortHandle(sort);
    // Two different numbers, so the refusal comes from the failed lookup and not from the rule
    // against the same handle twice.
    EXPECT_EQ(RKMakeANDConditions(condition, condition + 1000), 0u);
    EXPECT_EQ(RKMakeORConditions(condition, condition + 1000), 0u);
    EXPECT_STREQ(RKGetConditionAsString(condition), "");
    EXPECT_EQ(RKCloneCondition(condition), 0u);
    RKReleaseCondition(condition);
    const std::string text = log.Text();
    // The two releases return nothing, so their log line is the only trace the test can check.
    for (const char* nameP :
         {"RKSetIndexSortDirection: prmSortHdl=", "RKAddSortField: prmSortHdl=", "RKAddDistinctField: prmSortHdl=",
          "RKSetFilterCondition: prmSortHdl=", "RKReleaseSortHandle: prmExistingHdl=",
          "RKMakeANDConditions: prmLeftCond=", "RKMakeORConditions: prmLeftCond=", "RKGetConditionAsString: prmCondH=",
          "RKCloneCondition: prmSourceCondH=", "RKReleaseCondition: prmCondH="})
        EXPECT_NE(text.find(nameP), std::string::npos) << nameP;
    EXPECT_NE(text.find("retHdl=0\n"), std::string::npos);
}

}  // namespace
