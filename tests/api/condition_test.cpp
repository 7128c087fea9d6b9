/*
 * Tests conditions, which are comparisons joined by AND and OR into a graph with shared operands,
 * and the sort handles that take them as filters. Most tests build a small graph, print it and
 * compare the text, since the text shows operands, order and nesting at once. Registration is
 * tested apart from lifetime: Release() removes a condition and its operands from the registry,
 * while the pointers held by a test still reach the objects. The two largest tests check depth on
 * a small stack and sharing that makes texts explode.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../SmallStack.h"
#include "APIFakes.h"
#include "RecordFields.h"
#include "TCCondition.h"
#include "TCException.h"

namespace {

using namespace rk::testing;

// Takes the value by copy, so whatever SetComparison writes back into it is lost here. A test of
// that rewriting has to call SetComparison itself.
TCPtr<APICondition> Comparison(const char* prmFieldP, int32_t prmOperator, RecordField prmValue,
                               bool prmPattern = false) {
    TCPtr<APICondition> condition;
    APICondition::Create(condition);
    condition->SetComparison(prmFieldP, prmOperator, &prmValue, prmPattern);
    return condition;
}

// Printing also compiles the condition, so calling this changes the state that IsCompiled()
// reports.
std::string Readable(const TCPtr<APICondition>& prmCondition) { return prmCondition->GetText().CStr(); }

// Compares the object as well as the handle, so a handle that now belongs to another condition
// does not count as registered.
bool Registered(const TCPtr<APICondition>& prmCondition) {
    return APICondition::FindByHandle(prmCondition->GetHandle()).Get() == prmCondition.Get();
}

}  // namespace

// Covers operators 0 to 5 with the types a comparison accepts. An operator outside that range, or
// a type that cannot be compared, leaves the condition without text instead of raising an error.
TEST(Conditions, ComparisonsByOperatorAndType) {
    const struct {
        int32_t op;
        RecordField value;
        bool pattern;
        const char* text;
    } cases[] = {
        {0, IntegerField(1), false, "(f < 1)"},
        {1, IntegerField(1), false, "(f <= 1)"},
        {2, IntegerField(1), false, "(f = 1)"},
        {3, IntegerField(1), false, "(f != 1)"},
        {4, IntegerField(1), false, "(f >= 1)"},
        {5, IntegerField(1), false, "(f > 1)"},
        {2, IntegerField(7, RK_TYPE_RECORD_ID), false, "(f = 7)"},
        {2, IntegerField(1, RK_TYPE_BOOLEAN), false, "(f = 1)"},
        {2, IntegerField(9, RK_TYPE_ENUM), false, "(f = 9)"},
        {0, DoubleField(2.5), false, "(f < 2.5)"},
        {2, TextField("x"), false, "(f = \"x\")"},
        {3, TextField("x"), false, "(f != \"x\")"},
        {2, TextField("a.*"), true, "(f % \"a.*\")"},
        {3, TextField("a.*"), true, "(f /= \"a.*\")"},
        {4, IntegerField(3), true, "(f >= 3)"},  // the pattern flag only matters for texts with = and !=
        {6, IntegerField(1), false, ""},
        {-1, IntegerField(1), false, ""},
        {2, IntegerField(1, RK_TYPE_CONDITION), false, ""},
        {2, IntegerField(0, RK_TYPE_NULL), false, ""},
        {2, IntegerField(0, RK_TYPE_ID_LIST), false, ""},
        {2, IntegerField(0, 16), false, ""},
    };
    for (const auto& entry : cases) {
        // A new condition for each row, so that a refused comparison cannot show the text of the
        // row before.
        TCPtr<APICondition> condition = Comparison("f", entry.op, entry.value, entry.pattern);
        EXPECT_EQ(Readable(condition), entry.text) << "operator " << entry.op << " type " << entry.value.valueType;
        condition->Release();
    }
}

TEST(Conditions, NullMarkersRewriteTheCallersValue) {
    // A foreign key of -1 and a date of 0 both mean "no value". The value is passed by address so
    // that the change to the caller's own field can be seen.
    for (RecordField value : {IntegerField(-1, RK_TYPE_FOREIGN_KEY), IntegerField(0, RK_TYPE_DATETIME)}) {
        TCPtr<APICondition> condition;
        APICondition::Create(condition);
        condition->SetComparison("ref", APICondition::kEqual, &value, false);
        EXPECT_EQ(value.valueType, RK_TYPE_STRING);
        EXPECT_STREQ(value.value.stringVal, "NULL");
        EXPECT_EQ(Readable(condition), "(ref = \"NULL\")");
        condition->Release();
    }
}

TEST(Conditions, ATextHoldingADateComparesAsADateExceptForEquality) {
    std::tm local{};
    // Years count from 1900 and months from 0, so 101 and 9 give October 2001. With tm_isdst at
    // -1, mktime works out daylight saving itself, and the expected seconds are right in any time
    // zone.
    local.tm_year = 101;
    local.tm_mon = 9;
    local.tm_mday = 10;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    const long seconds = static_cast<long>(std::mktime(&local));

    TCPtr<APICondition> less = Comparison("when", APICondition::kLess, TextField("2001/10/10 12:00:00"));
    EXPECT_EQ(std::string(less->GetSerialisedText().CStr()), "@@when@1@3@" + std::to_string(seconds) + "@0@");
    TCPtr<APICondition> equal = Comparison("when", APICondition::kEqual, TextField("2001/10/10 12:00:00"));
    // Equality leaves the text as it was written, quotes included, although it would read as a
    // date.
    EXPECT_EQ(Readable(equal), "(when = \"2001/10/10 12:00:00\")");
    less->Release();
    equal->Release();
}

TEST(Conditions, AndExtendsInPlaceUntilThereAreOrOperands) {
    TCPtr<APICondition> a = Comparison("a", 2, IntegerField(1));
    TCPtr<APICondition> b = Comparison("b", 2, IntegerField(2));
    TCPtr<APICondition> c = Comparison("c", 2, IntegerField(3));
    TCPtr<APICondition> ab;
    a->MakeAND(ab, b);
    // A condition without OR operands takes the AND operand into itself, so the result is the left
    // condition and no new handle appears.
    EXPECT_EQ(ab.Get(), a.Get());
    EXPECT_EQ(Readable(ab), "(a = 1 AND (b = 2))");

    TCPtr<APICondition> abc;
    ab->MakeOR(abc, c);  // a holds an AND operand: a new condition
    ASSERT_TRUE(abc);
    EXPECT_NE(abc.Get(), a.Get());
    EXPECT_EQ(abc->GetOrOperandCount(), 2u);
    EXPECT_EQ(Readable(abc), "((a = 1 AND (b = 2)) OR (c = 3))");

    TCPtr<APICondition> d = Comparison("d", 2, IntegerField(4));
    TCPtr<APICondition> orInPlace;
    // Being an operand of abc does not count: c has no operands of its own yet, so it can be
    // extended in place.
    c->MakeOR(orInPlace, d);
    EXPECT_EQ(orInPlace.Get(), c.Get());
    TCPtr<APICondition> andOfOr;
    c->MakeAND(andOfOr, b);  // c holds an OR operand: a new condition
    EXPECT_NE(andOfOr.Get(), c.Get());
    EXPECT_EQ(andOfOr->GetAndOperandCount(), 2u);

    // The combined condition's release takes every operand with it, depth first.
    abc->Release();
    // a and c are operands of abc, b hangs below a and d below c. andOfOr shares b and c but is
    // not an operand of abc, so it is still registered and is released separately.
    for (const auto& condition : {abc, a, b, c, d}) EXPECT_FALSE(Registered(condition));
    andOfOr->Release();
}

TEST(Conditions, CombinationsThatWouldFormACycleAreRefused) {
    TCPtr<APICondition> a = Comparison("a", 2, IntegerField(1));
    TCPtr<APICondition> b = Comparison("b", 2, IntegerField(2));
    TCPtr<APICondition> c = Comparison("c", 2, IntegerField(3));
    TCPtr<APICondition> result;
    // The shortest cycle, a condition joined to itself. A refusal shows as an empty result.
    a->MakeAND(result, a);
    EXPECT_FALSE(result);
    a->MakeAND(result, b);
    b->MakeAND(result, c);
    // The earlier calls left a condition in result, so finding it empty also shows that a refusal
    // clears it.
    c->MakeAND(result, a);  // a -> b -> c -> a
    EXPECT_FALSE(result);
    c->MakeOR(result, a);
    EXPECT_FALSE(result);
    b->MakeAND(result, a);
    EXPECT_FALSE(result);
    // Refused attempts must leave no trace: c took part in two of them and still has no operand.
    EXPECT_EQ(c->GetAndOperandCount() + c->GetOrOperandCount(), 0u);
    // A shared operand is not a cycle.
    TCPtr<APICondition> d = Comparison("d", 2, IntegerField(4));
    d->MakeAND(result, c);
    EXPECT_EQ(result.Get(), d.Get());
    EXPECT_EQ(Readable(a), "(a = 1 AND (b = 2 AND (c = 3)))");
    // Takes b and c along. d still holds c, and releasing d afterwards has to cope with an operand
    // that is already released.
    a->Release();
    d->Release();
}

TEST(Conditions, CompilingTwiceMergesEachOperandOnce) {
    TCPtr<APICondition> a = Comparison("a", 2, IntegerField(1));
    TCPtr<APICondition> b = Comparison("b", 2, IntegerField(2));
    TCPtr<APICondition> c = Comparison("c", 2, IntegerField(3));
    TCPtr<APICondition> result;
    a->MakeAND(result, b);
    const std::string once = Readable(a);
    // If compiling added the operands to the stored text each time, the second print would show b
    // twice.
    EXPECT_EQ(Readable(a), once);
    EXPECT_TRUE(a->IsCompiled());
    a->MakeAND(result, c);
    // A new operand makes the compiled form stale; the next print builds it again with b and c
    // once each.
    EXPECT_FALSE(a->IsCompiled());
    EXPECT_EQ(Readable(a), "(a = 1 AND (b = 2) AND (c = 3))");
    EXPECT_EQ(Readable(a), "(a = 1 AND (b = 2) AND (c = 3))");
    a->Release();
}

TEST(Conditions, ATextReadIntoAConditionKeepsItsPartsWhenCombined) {
    TCPtr<APICondition> read;
    APICondition::Create(read);
    ASSERT_EQ(read->SetFromString("(Qty = 1 AND (Price > 2))", false), 0);
    EXPECT_EQ(Readable(read), "(Qty = 1 AND (Price > 2))");  // printed (compiled) before combining
    TCPtr<APICondition> third = Comparison("Name", 2, TextField("x"));
    TCPtr<APICondition> result;
    read->MakeAND(result, third);
    // The new operand goes inside the outer brackets, next to the part that was read, and does not
    // wrap the old text in another pair.
    EXPECT_EQ(Readable(read), "(Qty = 1 AND (Price > 2) AND (Name = \"x\"))");
    read->Release();

    TCPtr<APICondition> broken;
    APICondition::Create(broken);
    // A serialised text that breaks off early and a null pointer are both refused with -2.
    EXPECT_EQ(broken->SetFromString("@@x@3", false), -2);
    EXPECT_EQ(broken->SetFromString(nullptr, false), -2);
    broken->Release();
}

TEST(Conditions, AClonedTreeHasNewHandlesAndOutlivesTheOriginal) {
    TCPtr<APICondition> a = Comparison("a", 2, IntegerField(1));
    TCPtr<APICondition> b = Comparison("b", 2, IntegerField(2));
    TCPtr<APICondition> result;
    a->MakeOR(result, b);
    // Printed before the release, to have the original's text for comparison when the original is
    // gone.
    const std::string text = Readable(a);
    TCPtr<APICondition> copy;
    a->Clone(copy);
    EXPECT_NE(copy->GetHandle(), a->GetHandle());
    EXPECT_TRUE(Registered(copy));
    a->Release();
    // The release of a reaches its operand b, while the copy has operands of its own and prints as
    // before.
    EXPECT_FALSE(Registered(b));
    EXPECT_TRUE(Registered(copy));
    EXPECT_EQ(Readable(copy), text);
    copy->Release();
}

TEST(Conditions, ReleasingAnOperandLeavesTheCombinationWorking) {
    TCPtr<APICondition> a = Comparison("a", 2, IntegerField(1));
    TCPtr<APICondition> b = Comparison("b", 2, IntegerField(2));
    TCPtr<APICondition> result;
    a->MakeAND(result, b);
    b->Release();
    EXPECT_FALSE(Registered(b));
    EXPECT_TRUE(Registered(a));
    // Releasing b only takes it out of the registry; a still holds it and prints it in full.
    EXPECT_EQ(Readable(a), "(a = 1 AND (b = 2))");
    a->Release();
}

// AND and OR in turn, the new condition on either side, make a graph as deep as
// the number of combinations. Each cycle check is answered without walking the
// graph, and compiling, writing, cloning and releasing nest no call per level.
TEST(Conditions, DeepAlternatingCombinationsOnASmallStack) {
    constexpr int kCombinations = 50000;
    RunOnSmallStack([] {
        TCPtr<APICondition> root = Comparison("f", 2, IntegerField(0));
        for (int i = 1; i <= kCombinations; ++i) {
            TCPtr<APICondition> leaf = Comparison("f", 2, IntegerField(i));
            TCPtr<APICondition> next;
            // Even steps use AND and odd ones OR, and the new leaf is on the left for remainders 2
            // and 3. At i = 2 the leaf takes the root as its operand; at i = 4 the root holds an
            // OR operand from step 3, so AND needs a new condition.
            switch (i % 4) {
                case 0: root->MakeAND(next, leaf); break;
                case 1: root->MakeOR(next, leaf); break;
                case 2: leaf->MakeAND(next, root); break;
                default: leaf->MakeOR(next, root); break;
            }
            ASSERT_TRUE(next) << i;
            // Drops the test's pointer to the old root, which from here on lives through the graph
            // alone.
            root = next;
        }
        const std::string text = Readable(root);
        size_t comparisons = 0;
        // Each leaf prints "(f = " once, while a condition made only to combine others prints just
        // a bracket. The first leaf and 50000 more give 50001.
        for (size_t at = text.find("(f = "); at != std::string::npos; at = text.find("(f = ", at + 1)) ++comparisons;
        EXPECT_EQ(comparisons, static_cast<size_t>(kCombinations) + 1);
        TCPtr<APICondition> copy;
        root->Clone(copy);
        EXPECT_EQ(Readable(copy), text);
        EXPECT_EQ(copy->GetSerialisedText(), root->GetSerialisedText());
        root->Release();
        // The handle can still be read because the local pointer keeps the root object alive after
        // its release.
        EXPECT_FALSE(Registered(root));
        EXPECT_TRUE(Registered(copy));
        copy->Release();
        EXPECT_FALSE(Registered(copy));
    });
}

// Each condition is an operand of the next two: the texts double in size every
// two steps. Compiling, cloning and releasing visit each distinct condition
// once; a text beyond the limit is refused.
TEST(Conditions, SharedOperandsAreVisitedOnceAndTextsHaveALimit) {
    auto build = [](int prmSteps, std::vector<TCPtr<APICondition>>& prmAll) {
        prmAll = {Comparison("f", 2, IntegerField(0)), Comparison("f", 2, IntegerField(1))};
        TCPtr<APICondition> result;
        prmAll[1]->MakeOR(result, Comparison("f", 2, IntegerField(2)));
        for (int i = 2; i < prmSteps; ++i) {
            // Step i joins the results of steps i - 1 and i - 2. AND and OR alternate, so the left
            // side always holds an operand of the other kind and a new condition has to be made;
            // the check below makes sure of it.
            if (i % 2 == 0) {
                prmAll[i - 1]->MakeAND(result, prmAll[i - 2]);
            } else {
                prmAll[i - 1]->MakeOR(result, prmAll[i - 2]);
            }
            EXPECT_NE(result.Get(), prmAll[i - 1].Get());
            prmAll.push_back(result);
        }
        return prmAll.back();
    };
    // Repeats the construction with plain strings. The entry at index 2, for example, is "((f = 1
    // OR (f = 2)) AND (f = 0))".
    std::vector<std::string> texts = {"(f = 0)", "(f = 1 OR (f = 2))"};
    for (size_t i = 2; i < 12; ++i) {
        texts.push_back("(" + texts[i - 1] + (i % 2 == 0 ? " AND " : " OR ") + texts[i - 2] + ")");
    }
    std::vector<TCPtr<APICondition>> small;
    TCPtr<APICondition> smallRoot = build(12, small);
    EXPECT_EQ(Readable(smallRoot), texts.back());
    TCPtr<APICondition> smallCopy;
    smallRoot->Clone(smallCopy);
    EXPECT_EQ(Readable(smallCopy), texts.back());
    smallRoot->Release();
    smallCopy->Release();

    std::vector<TCPtr<APICondition>> all;
    // 90 steps make fewer than a hundred distinct conditions, but a text of more than 10^18
    // characters. Anything that followed each path instead of each condition would not finish.
    TCPtr<APICondition> root = build(90, all);
    EXPECT_THROW(root->GetText(), TCException);
    EXPECT_THROW(root->GetSerialisedText(), TCException);
    // The limit applies to writing the text, not to compiling, so the condition is compiled
    // although both texts were refused.
    EXPECT_TRUE(root->IsCompiled());
    TCPtr<APICondition> copy;
    root->Clone(copy);
    EXPECT_TRUE(Registered(copy));
    EXPECT_THROW(copy->GetText(), TCException);
    root->Release();
    // The release has to reach every step of the graph, including those that are operands of two
    // others, and leave the copy alone.
    for (const TCPtr<APICondition>& condition : all) EXPECT_FALSE(Registered(condition));
    EXPECT_TRUE(Registered(copy));
    copy->Release();
    EXPECT_FALSE(Registered(copy));
}

TEST(SortHandles, ANewSortHandleIsEmpty) {
    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    EXPECT_EQ(sort->itsIndexSortDirection, 0);
    EXPECT_TRUE(sort->itsSortFieldsV.empty());
    EXPECT_TRUE(sort->itsDistinctFieldsV.empty());
    // Starts out filled, so the empty result shows that the call overwrites the text even without
    // a filter.
    TCString text("x");
    sort->GetFilterConditionText(text);
    EXPECT_STREQ(text.CStr(), "");
    sort->Release();
}

TEST(SortHandles, SortFieldsKeepTheirOrderAndDirections) {
    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    sort->AddSortField("first", 1);
    sort->AddSortField("second", 0);
    // The position in the vector is the order of the calls, and each entry carries its own
    // direction.
    ASSERT_EQ(sort->itsSortFieldsV.size(), 2u);
    EXPECT_STREQ(sort->itsSortFieldsV[0].fieldName.CStr(), "first");
    EXPECT_EQ(sort->itsSortFieldsV[0].direction, 1);
    EXPECT_STREQ(sort->itsSortFieldsV[1].fieldName.CStr(), "second");
    EXPECT_EQ(sort->itsSortFieldsV[1].direction, 0);
    sort->Release();
}

TEST(SortHandles, TheLastFilterStaysAndEveryFilterConditionIsUsedUp) {
    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    TCPtr<APICondition> first = Comparison("a", 2, IntegerField(1));
    TCPtr<APICondition> second = Comparison("b", 2, IntegerField(2));
    TCPtr<APICondition> operand = Comparison("c", 2, IntegerField(3));
    TCPtr<APICondition> result;
    // Gives the second filter an operand, to show that using up a filter condition covers what
    // hangs below it.
    second->MakeAND(result, operand);
    sort->SetFilterCondition(first);
    sort->SetFilterCondition(second);
    sort->SetFilterCondition(TCPtr<APICondition>());  // nothing happens
    EXPECT_FALSE(Registered(first));
    EXPECT_FALSE(Registered(second));
    EXPECT_FALSE(Registered(operand));
    TCString text;
    sort->GetFilterConditionText(text);
    // Only the second filter with its operand is left, nothing of the first. The text is available
    // although both conditions are no longer registered, and the null filter did not erase it.
    EXPECT_STREQ(text.CStr(), "@@b@3@2@2@1@1@@@c@3@2@3@0@");
    sort->Release();
}
