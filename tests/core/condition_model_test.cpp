// Search condition nodes: setters, comparisons, copies and pattern tests.
#include <gtest/gtest.h>

#include "TCCondition.h"
#include "TCLocaleString.h"

namespace {

TEST(ConditionModel, NewNodeIsEmpty) {
    TCCondition node;
    EXPECT_TRUE(node.GetField().IsEmpty());
    EXPECT_EQ(node.GetOperator(), TCOpNone);
    EXPECT_EQ(node.GetValueType(), TCValueNone);
    EXPECT_EQ(node.GetValueNumber(), 0.0);
    EXPECT_TRUE(node.GetAndList().empty());
    EXPECT_TRUE(node.GetOrList().empty());
    EXPECT_FALSE(node.GetPattern());
    EXPECT_TRUE(node.IsEmpty());
    // The count of 1 is the reference held by fresh, so the node goes away with it.
    TCPtr<TCCondition> fresh = node.NewEmpty();
    EXPECT_EQ(fresh->GetCount(), 1u);
    EXPECT_TRUE(fresh->IsEmpty());
}

TEST(ConditionModel, SetValueKinds) {
    struct Case {
        const char* text;
        bool pattern;
        int32_t type;
        double number;
        const char* valueText;
    };
    // Digits and points make a number here even with the pattern flag set, and reading stops at
    // the second point, so 1.2.3 gives 1.2. The minus sign makes -5 a text. Blanks outside the
    // quotes and the outer pair are removed, while the inner quote of "a"b" stays.
    const Case cases[] = {
        {"12.5", false, TCValueNumber, 12.5, ""},        {"-5", false, TCValueText, 0.0, "-5"},
        {"1.2.3", false, TCValueNumber, 1.2, ""},        {" \"abc\" ", false, TCValueText, 0.0, "abc"},
        {" \"abc\" ", true, TCValuePattern, 0.0, "abc"}, {"42", true, TCValueNumber, 42.0, ""},
        {"\"\" ", false, TCValueText, 0.0, ""},          {"", false, TCValueText, 0.0, ""},
        {"\"a\"b\"", false, TCValueText, 0.0, "a\"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TCCondition node;
        EXPECT_TRUE(node.SetValue(c.pattern, c.text));
        EXPECT_EQ(node.GetValueType(), c.type);
        EXPECT_DOUBLE_EQ(node.GetValueNumber(), c.number);
        EXPECT_STREQ(node.GetValueText().CStr(), c.valueText);
        // A compiled pattern exists exactly when the type is TCValuePattern, so 42 with the flag
        // set compiles nothing.
        EXPECT_EQ(bool(node.GetPattern()), c.type == TCValuePattern);
    }
}

TEST(ConditionModel, SetOperatorTokens) {
    struct Case {
        const char* token;
        int32_t op;
        bool pattern;
    };
    // "%" and "/=" store the same operators as "=" and "!="; the pattern flag alone tells them
    // apart. A token has to match whole, so "= " with its blank is refused.
    const Case cases[] = {
        {"=", TCOpEqual, false},     {"%", TCOpEqual, true},          {"/=", TCOpNotEqual, true},
        {"!=", TCOpNotEqual, false}, {">=", TCOpGreaterEqual, false}, {"<=", TCOpLessEqual, false},
        {"<", TCOpLess, false},      {">", TCOpGreater, false},       {"==", TCOpNone, false},
        {"", TCOpNone, false},       {"= ", TCOpNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        TCCondition node;
        bool pattern = false;
        EXPECT_EQ(node.SetOperator(pattern, c.token), c.op != TCOpNone);
        EXPECT_EQ(node.GetOperator(), c.op);
        EXPECT_EQ(pattern, c.pattern);
    }
    // The result tells whether the node holds an operator after the call, not whether the token
    // was accepted: "==" sets nothing, yet the earlier "<" makes it true.
    TCCondition kept;
    bool pattern = false;
    kept.SetOperator(pattern, "<");
    EXPECT_TRUE(kept.SetOperator(pattern, "=="));  // rejected token keeps the operator
    EXPECT_EQ(kept.GetOperator(), TCOpLess);
}

TEST(ConditionModel, ComparisonsSetOperatorTypeAndValue) {
    // One node takes all the setters, so each has to replace the operator, type and value left by
    // the one before. The field stays.
    TCCondition node("Qty");
    node.SetGreaterEqual(7);
    EXPECT_EQ(node.GetOperator(), TCOpGreaterEqual);
    EXPECT_EQ(node.GetValueType(), TCValueNumber);
    EXPECT_STREQ(node.GetValueText().CStr(), "7");
    node.SetLess(0.25);
    EXPECT_EQ(node.GetOperator(), TCOpLess);
    EXPECT_STREQ(node.GetValueText().CStr(), "0.25");
    node.SetNotEqual("abc");
    EXPECT_EQ(node.GetOperator(), TCOpNotEqual);
    EXPECT_EQ(node.GetValueType(), TCValueText);
    EXPECT_STREQ(node.GetValueText().CStr(), "abc");
    node.SetGreater(TCDateTime(86400));
    EXPECT_EQ(node.GetOperator(), TCOpGreater);
    EXPECT_EQ(node.GetValueType(), TCValueDate);
    EXPECT_EQ(node.GetValueNumber(), 86400.0);
    EXPECT_STREQ(node.GetField().CStr(), "Qty");

    TCCondition setters;
    EXPECT_TRUE(setters.SetNumberValue(int32_t{-12}, true));
    // The same number gave true above, so the result follows the second argument here.
    EXPECT_FALSE(setters.SetNumberValue(int32_t{-12}, false));
    EXPECT_STREQ(setters.GetValueText().CStr(), "-12");
    // Value texts use a short form that still identifies the number: 1e+20 instead of 21 digits,
    // 0.1 without the binary rounding tail.
    setters.SetNumberValue(1e20, false);
    EXPECT_STREQ(setters.GetValueText().CStr(), "1e+20");
    setters.SetNumberValue(0.1, false);
    EXPECT_STREQ(setters.GetValueText().CStr(), "0.1");
}

TEST(ConditionModel, CopiesShareChildrenAndPattern) {
    TCPtr<TCCondition> source(new TCCondition("Name"));
    source->SetMatch("ab*c");
    TCCondition child("Qty");
    child.SetEqual(1);
    source->AddAnd(child);
    source->AddOr(child);
    TCCondition* firstChild = source->GetAndList()[0].Get();
    // The same child went into both lists and the count is still 1, so each add made a node of its
    // own.
    EXPECT_EQ(firstChild->GetCount(), 1u);

    TCCondition holder;
    holder.AddAnd(*source);
    const TCCondition& copy = *holder.GetAndList()[0];
    // The copy is shallow: its list points at the very same child node, which raises that node's
    // count from 1 to 2.
    EXPECT_EQ(copy.GetAndList()[0].Get(), firstChild);
    EXPECT_EQ(firstChild->GetCount(), 2u);
    EXPECT_EQ(copy.GetPattern().Get(), source->GetPattern().Get());

    source = nullptr;  // the copy keeps the shared children and the compiled pattern
    EXPECT_EQ(firstChild->GetCount(), 1u);
    EXPECT_STREQ(firstChild->GetField().CStr(), "Qty");
    EXPECT_TRUE(copy.Matches("abbc"));

    // From here on copy and firstChild dangle, because holder had the last references to them.
    holder.ClearAnd();
    EXPECT_TRUE(holder.GetAndList().empty());
}

TEST(ConditionModel, PatternMatches) {
    TCCondition match("Name");
    match.SetMatch("ab*c");
    for (const char* text : {"ac", "abbc"}) {
        EXPECT_TRUE(match.Matches(text)) << text;
    }
    // The pattern has to cover the whole text: "xabc" fails although "abc" is in it.
    for (const char* text : {"abd", "xabc", ""}) {
        EXPECT_FALSE(match.Matches(text)) << text;
    }
    EXPECT_FALSE(match.Matches(nullptr));
    EXPECT_TRUE(match.Matches(TCLocaleString("abbc")));
    EXPECT_FALSE(match.Matches(TCLocaleString("abd")));
    // A string converted to its wide form has to give the same answer as the narrow one.
    TCLocaleString wide(u"abc");
    wide.MakeWide();
    EXPECT_TRUE(match.Matches(wide));

    TCCondition noMatch("Name");
    noMatch.SetNoMatch(TCString("ab*c"));
    EXPECT_FALSE(noMatch.Matches("abc"));
    EXPECT_TRUE(noMatch.Matches("abd"));

    // Neither "(x" nor "x**" compiles. Such a pattern matches no text, so SetMatch is false and
    // SetNoMatch true for all three, even for "(x" itself. Type and value text are kept, so the
    // condition can still be shown.
    TCCondition broken("Name");
    broken.SetMatch("(x");
    TCCondition brokenNot("Name");
    brokenNot.SetNoMatch("x**");
    for (const char* text : {"", "x", "(x"}) {
        EXPECT_FALSE(broken.Matches(text));
        EXPECT_TRUE(brokenNot.Matches(text));
    }
    EXPECT_EQ(broken.GetValueType(), TCValuePattern);
    EXPECT_STREQ(broken.GetValueText().CStr(), "(x");

    // SetOperator leaves the pattern in place, but under ">" the answer is false even for "x",
    // which "x*" covers.
    TCCondition greater("Name");
    greater.SetMatch("x*");
    bool pattern = false;
    greater.SetOperator(pattern, ">");
    EXPECT_FALSE(greater.Matches("x"));

    // SetEqual stores a plain text and compiles nothing. Matches needs a compiled pattern, so it
    // is false even for the identical text.
    TCCondition neverCompiled("Name");
    neverCompiled.SetEqual("x");
    EXPECT_FALSE(neverCompiled.Matches("x"));
}

}  // namespace
