// Readable and serialised texts of search conditions: golden texts, both
// readers, round trips, cut texts and texts the format cannot carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../SmallStack.h"
#include "ConditionTexts.h"
#include "GeneratedLocale.h"
#include "TCCondition.h"
#include "TCException.h"
#include "platform/Time.h"

namespace {

// Shared tools for the tests below. The serialised writer may regroup a chain, so a tree that is
// read back can differ in shape from its source. The tests therefore compare what has to survive:
// the meaning under many truth assignments (Meanings), the order of the comparisons (Fields) and a
// bound on the nesting (Depth).
class ConditionText : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Readable dates depend on the time zone: 1000000000 reads 2001/09/09 01:46:40 in UTC. The
        // refresh comes after setenv so that it picks up the new value.
        setenv("TZ", "UTC", 1);
        rk::platform::refreshTimeZone();
    }

    static std::string Serialised(const TCCondition& prmNode) { return prmNode.ToString(true).CStr(); }
    static std::string Readable(const TCCondition& prmNode) { return prmNode.ToString(false).CStr(); }

    using Truth = std::function<bool(const TCCondition&)>;
    // True when neither the node nor anything below it has an operator; a field or value alone
    // does not count. The recursion ends at a node without children, since all_of is true for an
    // empty list.
    static bool WritesNothing(const TCCondition& prmNode) {
        auto all = [](const TCCondition::List& prmList) {
            return std::all_of(prmList.begin(), prmList.end(),
                               [](const auto& prmChild) { return WritesNothing(*prmChild); });
        };
        return prmNode.GetOperator() == TCOpNone && all(prmNode.GetAndList()) && all(prmNode.GetOrList());
    }
    // What the server makes of the node's serialised text: (its comparison AND its
    // AND children) OR any of its OR children; a node with neither comparison nor
    // AND children is the OR of its OR children; children that write nothing are
    // left out. prmTruth gives each comparison's value.
    static bool ServerMeaning(const TCCondition& prmNode, const Truth& prmTruth) {
        std::vector<const TCCondition*> ands;
        std::vector<const TCCondition*> ors;
        for (const auto& child : prmNode.GetAndList())
            if (!WritesNothing(*child)) ands.push_back(child.Get());
        for (const auto& child : prmNode.GetOrList())
            if (!WritesNothing(*child)) ors.push_back(child.Get());
        // Without a comparison or AND children, base below is true by default and says nothing.
        // hasBase keeps that from deciding: a node with a single false OR child has base true but
        // hasBase false, so the result comes from the OR children and is false.
        const bool hasBase = prmNode.GetOperator() != TCOpNone || !ands.empty();
        bool base = prmNode.GetOperator() == TCOpNone || prmTruth(prmNode);
        for (const TCCondition* andP : ands) base = base && ServerMeaning(*andP, prmTruth);
        // A node that writes nothing at all ends here with true.
        if (ors.empty()) return base;
        if (hasBase && base) return true;
        return std::any_of(ors.begin(), ors.end(),
                           [&](const TCCondition* prmOrP) { return ServerMeaning(*prmOrP, prmTruth); });
    }
    // The node's meaning under prmRounds assignments: each comparison is true or
    // false by a bit of its own serialised text and the round.
    static std::vector<bool> Meanings(const TCCondition& prmNode, int prmRounds = 64) {
        std::vector<bool> meanings;
        for (int round = 0; round < prmRounds; ++round) {
            meanings.push_back(ServerMeaning(prmNode, [round](const TCCondition& prmComparison) {
                // The comparison is reduced to itself before hashing. Its children may hang
                // elsewhere in the other tree, and with them in the text the same comparison would
                // get two different truth values.
                TCCondition alone;
                alone.Assign(prmComparison);
                alone.ClearAnd();
                alone.ClearOr();
                // Equal comparisons get equal bits in both trees, since std::hash is stable within
                // one run. Trees of equal meaning therefore agree in all rounds, while a
                // difference in meaning is very likely to show in one of the 64.
                return (std::hash<std::string>{}(Serialised(alone) + "#" + std::to_string(round)) >> 7) % 2 == 1;
            }));
        }
        return meanings;
    }
    // A leaf has depth 1. This nests a call per level, so it suits balanced or short trees; the
    // test with 200000 terms applies it to the balanced tree and not to the chain it came from.
    static int Depth(const TCCondition& prmNode) {
        int depth = 0;
        for (const TCCondition::List* listP : {&prmNode.GetAndList(), &prmNode.GetOrList()})
            for (const auto& child : *listP) depth = std::max(depth, Depth(*child));
        return depth + 1;
    }
    // The fields of the comparisons in the order they are written.
    static void Fields(const TCCondition& prmNode, std::vector<std::string>& prmOut) {
        // Own comparison first, then AND children, then OR children, which is the order of the
        // serialised text. A node without an operator adds no entry, but its children are still
        // visited.
        if (prmNode.GetOperator() != TCOpNone) prmOut.emplace_back(prmNode.GetField().CStr());
        for (const TCCondition::List* listP : {&prmNode.GetAndList(), &prmNode.GetOrList()})
            for (const auto& child : *listP) Fields(*child, prmOut);
    }

    // An operator other than equal or greater gives a less-than comparison.
    static TCCondition Compare(const char* prmField, int32_t prmValue, int32_t prmOperator) {
        TCCondition node(prmField);
        switch (prmOperator) {
            case TCOpEqual: node.SetEqual(prmValue); break;
            case TCOpGreater: node.SetGreater(prmValue); break;
            default: node.SetLess(prmValue); break;
        }
        return node;
    }
};

TEST_F(ConditionText, GoldenTexts) {
    TCCondition empty;
    EXPECT_EQ(Serialised(empty), "");
    EXPECT_EQ(Readable(empty), "");

    TCCondition both;
    both.AddAnd(Compare("Qty", 1, TCOpEqual));
    both.AddAnd(Compare("Price", 2, TCOpGreater));
    // A node is "@@", then field, operator, value type and value, each closed by "@", then a
    // marker for its children: 0 none, 1 AND, 2 OR, 3 both. A count stands before each list. Here
    // the outer node has no field, operator 0, type 0, an empty value, marker 1 and count 2,
    // followed by Qty (operator 3, type 2, value 1, marker 0) and Price.
    EXPECT_EQ(Serialised(both), "@@@0@0@@1@2@@@Qty@3@2@1@0@@@Price@6@2@2@0@");
    EXPECT_EQ(Readable(both), "((Qty = 1) AND (Price > 2))");

    TCCondition orOnly;
    orOnly.AddOr(Compare("Qty", 1, TCOpEqual));
    EXPECT_EQ(Serialised(orOnly), "@@@0@0@@2@1@@@Qty@3@2@1@0@");
    // The outer pair of parentheses belongs to the node without a comparison. A joining word
    // appears between two parts, so a single OR child shows none.
    EXPECT_EQ(Readable(orOnly), "((Qty = 1))");

    TCCondition mixed = Compare("A", 1, TCOpLess);
    mixed.AddAnd(Compare("B", 2, TCOpEqual));
    mixed.AddOr(Compare("C", 3, TCOpGreater));
    // Marker 3 announces both lists: count 1 and B come first, then a second count 1 and C.
    EXPECT_EQ(Serialised(mixed), "@@A@1@2@1@3@1@@@B@3@2@2@0@1@@@C@6@2@3@0@");
    EXPECT_EQ(Readable(mixed), "(A < 1 AND (B = 2) OR (C > 3))");

    struct Leaf {
        TCCondition node;
        const char* serialised;
        const char* readable;
    };
    TCCondition text("Name");
    text.SetEqual("x");
    TCCondition at("Name");
    at.SetNotEqual("a@b");
    TCCondition brace("Name");
    brace.SetEqual("a{b");
    TCCondition pattern("Name");
    pattern.SetMatch("a.*");
    TCCondition notPattern("Name");
    notPattern.SetNoMatch("x@y{@");
    TCCondition tenth("Rate");
    tenth.SetLessEqual(0.1);
    TCCondition date("When");
    date.SetGreaterEqual(TCDateTime(1000000000));
    // In a serialised value "{" goes before each "@", and a "{" elsewhere stays as it is. So x@y{@
    // becomes x{@y{{@, and the next "@" closes the value; a{b is unchanged. The readable form has
    // no escape. A date is serialised as its seconds and shown as calendar time.
    const Leaf leaves[] = {
        {text, "@@Name@3@1@x@0@", "(Name = \"x\")"},
        {at, "@@Name@4@1@a{@b@0@", "(Name != \"a@b\")"},
        {brace, "@@Name@3@1@a{b@0@", "(Name = \"a{b\")"},
        {pattern, "@@Name@3@4@a.*@0@", "(Name % \"a.*\")"},
        {notPattern, "@@Name@4@4@x{@y{{@@0@", "(Name /= \"x@y{@\")"},
        {tenth, "@@Rate@2@2@0.1@0@", "(Rate <= 0.1)"},
        {date, "@@When@5@3@1000000000@0@", "(When >= 2001/09/09 01:46:40)"},
    };
    for (const auto& leaf : leaves) {
        EXPECT_EQ(Serialised(leaf.node), leaf.serialised);
        EXPECT_EQ(Readable(leaf.node), leaf.readable);
    }
}

TEST_F(ConditionText, ReadsSerialisedNodes) {
    TCCondition node;
    ASSERT_TRUE(node.FromString("@@x@3@2@5@0@"));
    EXPECT_STREQ(node.GetField().CStr(), "x");
    EXPECT_EQ(node.GetOperator(), TCOpEqual);
    EXPECT_EQ(node.GetValueType(), TCValueNumber);
    EXPECT_EQ(node.GetValueNumber(), 5.0);
    EXPECT_STREQ(node.GetValueText().CStr(), "5");

    TCCondition date;
    ASSERT_TRUE(date.FromString("@@When@5@3@1000000000@0@"));
    EXPECT_EQ(date.GetValueNumber(), 1000000000.0);
    // The serialised value is the number of seconds; after reading, the value text is the calendar
    // form of it.
    EXPECT_STREQ(date.GetValueText().CStr(), "2001/09/09 01:46:40");

    TCCondition escaped;
    ASSERT_TRUE(escaped.FromString("@@Name@4@4@x{@y{{@@0@"));
    EXPECT_STREQ(escaped.GetValueText().CStr(), "x@y{@");
    EXPECT_TRUE(escaped.Matches("x@y{"));  // "x@y{@" does not compile, so "/=" holds for every text
    TCCondition compiled;
    ASSERT_TRUE(compiled.FromString("@@Name@3@4@ab*c@0@"));
    EXPECT_TRUE(compiled.Matches("abbc"));
    EXPECT_FALSE(compiled.Matches("abd"));

    // The texts in turn: five cut short, a count of 2 with one child, a comparison without a
    // field, an unknown marker 7, a negative count, a count of 2^32 + 1 that would wrap to 1 in 32
    // bits, an empty operator, and a marker with a stray letter.
    for (const char* bad :
         {"@@x@3@2@5", "@@x@3@2@", "@@x@3", "@@", "@@x@3@2@5@1@", "@@x@3@2@5@1@2@@@y@3@2@1@0@", "@@@3@2@5@0@",
          "@@x@3@2@5@7@", "@@x@3@2@5@1@-1@", "@@x@3@2@5@1@4294967297@", "@@x@@2@5@0@", "@@x@3@2@5@0x@"}) {
        TCCondition reader;
        EXPECT_FALSE(reader.FromString(bad)) << bad;
    }
}

TEST_F(ConditionText, ReadsReadableText) {
    // Words that form no comparison are skipped and reported as success, so a true result does not
    // prove that a condition was read.
    TCCondition unchanged;
    EXPECT_TRUE(unchanged.FromString("AND"));
    EXPECT_TRUE(unchanged.FromString("Qty"));
    EXPECT_TRUE(unchanged.FromString("   "));
    EXPECT_TRUE(unchanged.IsEmpty());
    EXPECT_TRUE(unchanged.GetField().IsEmpty());

    TCCondition quoted;
    ASSERT_TRUE(quoted.FromString("Name = \"a b\""));
    EXPECT_EQ(quoted.GetValueType(), TCValueText);
    EXPECT_STREQ(quoted.GetValueText().CStr(), "a b");

    const char* nested = "(Qty = 1 AND (Price > 2))";
    // Leading blanks are skipped. The first comparison lands in the outer node itself and the
    // parenthesised one becomes its AND child, which is why the text comes back the same.
    for (std::string text : {std::string(nested), "  \t" + std::string(nested)}) {
        TCCondition node;
        ASSERT_TRUE(node.FromString(text.c_str()));
        EXPECT_EQ(node.GetOperator(), TCOpEqual);
        ASSERT_EQ(node.GetAndList().size(), 1u);
        EXPECT_STREQ(node.GetAndList()[0]->GetField().CStr(), "Price");
        EXPECT_EQ(Readable(node), nested);
    }

    // An unquoted value ends at the first blank, so the time of day is dropped, and the date stays
    // a text instead of becoming a TCValueDate.
    TCCondition when;
    ASSERT_TRUE(when.FromString("When >= 2001/10/10 12:00:00"));
    EXPECT_EQ(when.GetValueType(), TCValueText);
    EXPECT_STREQ(when.GetValueText().CStr(), "2001/10/10");

    TCCondition pattern;
    ASSERT_TRUE(pattern.FromString("(Name % \"a.*\")"));
    EXPECT_EQ(pattern.GetValueType(), TCValuePattern);
    EXPECT_TRUE(pattern.Matches("abc"));

    // A missing value is an error to the lenient reader, while an unknown operator is not: it
    // returns true and leaves the operator unset.
    TCCondition noValue;
    EXPECT_FALSE(noValue.FromString("Qty ="));
    TCCondition badOperator;
    EXPECT_TRUE(badOperator.FromString("Qty == 1"));
    EXPECT_EQ(badOperator.GetOperator(), TCOpNone);

    // The reader reports the OR on stderr and still reads it: B ends up as an OR child of A.
    testing::internal::CaptureStderr();
    TCCondition either;
    EXPECT_TRUE(either.FromString("(A = 1) OR (B = 2)"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OR Parsing not implemented!\n");
    EXPECT_EQ(Readable(either), "(A = 1 OR (B = 2))");
}

// The whole reading refuses what the lenient reading skips or drops, and reads
// every other text as the lenient reading does.
TEST_F(ConditionText, WholeReadingRefusesWhatItDoesNotUnderstand) {
    for (const auto& [text, fault] : rk::testing::MisreadConditionTexts()) {
        TCCondition node;
        // GoogleTest allows one stderr capture at a time, so each turn of the loop fetches the
        // captured text before the next begins. The text itself does not matter here.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(node.FromWholeString(text)) << text << ": " << fault;
        testing::internal::GetCapturedStderr();
    }
    for (const auto& [text, printed] : rk::testing::WholeConditionTexts()) {
        TCCondition whole;
        TCCondition lenient;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(whole.FromWholeString(text)) << text;
        EXPECT_TRUE(lenient.FromString(text)) << text;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(Readable(whole), printed) << text;
        EXPECT_EQ(Readable(whole), Readable(lenient)) << text;
        EXPECT_EQ(Serialised(whole), Serialised(lenient)) << text;
    }
    // A blank text is a valid empty condition, even to the strict reader.
    for (const char* blank : {"", "   ", " \t "}) {
        TCCondition empty;
        EXPECT_TRUE(empty.FromWholeString(blank)) << '"' << blank << '"';
        EXPECT_TRUE(empty.IsEmpty());
    }
    std::string chain = "F0 = 0";
    for (int i = 1; i < 5000; ++i) chain += " AND F" + std::to_string(i) + " = " + std::to_string(i);
    TCCondition flat;
    EXPECT_TRUE(flat.FromWholeString(chain.c_str()));
    // A joining word with nothing after it is refused, even at the end of 5000 good terms.
    EXPECT_FALSE(flat.FromWholeString((chain + " AND").c_str()));
    // An unknown operator does not keep the operator of what the node held before.
    TCCondition reused;
    ASSERT_TRUE(reused.FromString("Qty = 1"));
    EXPECT_FALSE(reused.FromWholeString("Qty == 1"));
}

TEST_F(ConditionText, LongFlatAndDeepReadableTexts) {
    std::string chain = "F0 = 0";
    for (int i = 1; i < 5000; ++i) {
        chain += " AND F" + std::to_string(i) + " = " + std::to_string(i);
    }
    TCCondition flat;
    ASSERT_TRUE(flat.FromString(chain.c_str()));
    const TCCondition* node = &flat;
    int depth = 0;
    // Each further AND term becomes the child of the term before it, so 5000 terms put F4999 4999
    // levels below the root. The walk is a loop, so the depth costs no stack.
    while (!node->GetAndList().empty()) {
        node = node->GetAndList()[0].Get();
        ++depth;
    }
    EXPECT_EQ(depth, 4999);
    EXPECT_STREQ(node->GetField().CStr(), "F4999");

    TCCondition deep;
    // Parentheses are bounded where chains are not: 100000 of them, though correctly paired, make
    // the reader return false.
    std::string parentheses = std::string(100000, '(') + "x = 1" + std::string(100000, ')');
    EXPECT_FALSE(deep.FromString(parentheses.c_str()));
}

// A text of many terms reads into a chain as deep as the text is long; reading,
// both writers and the release work without nesting a call per node, in time
// linear in the text (a quoted value with many blanks included).
TEST_F(ConditionText, ChainsAsLongAsTheTextOnASmallStack) {
    constexpr int kTerms = 200000;
    std::string text = "F0 = 0";
    std::string readable = "(F0 = 0";
    std::vector<std::string> fields{"F0"};
    for (int i = 1; i < kTerms; ++i) {
        std::string number = std::to_string(i);
        text += " AND F" + number + " = " + number;
        readable += " AND (F" + number + " = " + number;
        fields.push_back("F" + number);
    }
    // The readable form opens one parenthesis per term and closes them all at the end: two terms
    // give (F0 = 0 AND (F1 = 1)).
    readable += std::string(kTerms, ')');
    // A failed ASSERT inside the lambda leaves the lambda only, and the test goes on with the
    // quoted value below.
    RunOnSmallStack([&] {
        auto chain = std::make_unique<TCCondition>();
        ASSERT_TRUE(chain->FromString(text.c_str()));
        EXPECT_EQ(Readable(*chain), readable);
        // The serialised text is the chain balanced: every comparison, in order.
        TCCondition balanced;
        ASSERT_TRUE(balanced.FromString(Serialised(*chain).c_str()));
        // 200000 lies between 2^17 = 131072 and 2^18 = 262144, so a balanced tree needs 18 levels
        // and one more, 19.
        EXPECT_LE(Depth(balanced), 19);
        std::vector<std::string> written;
        Fields(balanced, written);
        EXPECT_EQ(written, fields);
        // The copy has to outlive the original. It goes away at the end of the lambda, so both
        // releases run on the small stack.
        TCCondition copy(*chain);
        chain.reset();
        EXPECT_EQ(copy.GetAndList().size(), 1u);
    });

    std::string words;
    for (int i = 0; i < kTerms; ++i) {
        words += " w";
    }
    TCCondition quoted;
    ASSERT_TRUE(quoted.FromString(("Name = \"" + words + " \"").c_str()));
    // The blank next to each quote is trimmed. With two words the quotes hold " w w ", 5
    // characters, of which 3 remain; words is " w w", 4 characters, so the length is one less.
    EXPECT_EQ(quoted.GetValueText().Length(), words.size() - 1);
}

// A shared child is written once for every place it stands in; a condition
// that would be written with more nodes than the limit is refused before
// anything is written, in time that grows with its distinct nodes.
TEST_F(ConditionText, SharedChildrenAndTheLimitOfWrittenNodes) {
    // Each step builds a node from the two before it, so the tree gains a few nodes per step while
    // its written form grows like the Fibonacci numbers: 2 comparisons after one step, 3 after
    // two, 5 after three and 377 after twelve.
    auto fibonacci = [](int prmSteps) {
        TCCondition older = Compare("A", 1, TCOpEqual);
        TCCondition newer = Compare("B", 2, TCOpEqual);
        for (int i = 0; i < prmSteps; ++i) {
            TCCondition next;
            next.AddAnd(older);
            next.AddOr(newer);
            older = newer;
            newer = next;
        }
        return newer;
    };
    std::string older = "(A = 1)";
    std::string newer = "(B = 2)";
    for (int i = 0; i < 12; ++i) {
        // The expected text grows by the same rule. A node with one AND child, one OR child and no
        // comparison has a single joint, the OR, so the first step gives ((A = 1) OR (B = 2)).
        older = "(" + older + " OR " + newer + ")";
        std::swap(older, newer);
    }
    TCCondition small = fibonacci(12);
    EXPECT_EQ(Readable(small), newer);
    TCCondition back;
    ASSERT_TRUE(back.FromString(Serialised(small).c_str()));
    // Nested ORs may come back grouped differently, so the two are compared by meaning and not by
    // shape.
    EXPECT_EQ(Meanings(back), Meanings(small));

    // Ninety steps stand for more than 10^18 written comparisons. The writer has to arrive at the
    // refusal by counting, since visiting them all would not end in practice.
    TCCondition huge = fibonacci(90);
    EXPECT_THROW(huge.ToString(false), TCException);
    EXPECT_THROW(huge.ToString(true), TCException);
}

// Random trees of every node kind, values included that need the escape.
class TreeGenerator {
public:
    // A given seed yields the same trees on each run with the same standard library, so a failing
    // text can be reproduced.
    explicit TreeGenerator(uint32_t prmSeed) : itsRandom(prmSeed) {}

    TCPtr<TCCondition> Tree(int prmDepth) {
        TCPtr<TCCondition> node(new TCCondition());
        if (prmDepth > 0) {
            // Zero to two children go into each list, and the depth falls by one per level. At
            // depth 0 the node has no children and is sure to get a comparison below.
            for (int i = Pick(3); i > 0; --i) {
                node->AddAnd(*Tree(prmDepth - 1));
            }
            for (int i = Pick(3); i > 0; --i) {
                node->AddOr(*Tree(prmDepth - 1));
            }
        }
        // Empty nodes are not written at all (see EmptyChildrenAreNeitherWrittenNorCounted).
        if (node->IsEmpty() || Pick(3) != 0) {
            // A node that is not empty gets a comparison in two cases out of three, so groups
            // without one of their own occur as well.
            node->SetField(Field().c_str());
            switch (Pick(6)) {
                case 0: node->SetGreater(static_cast<int32_t>(Pick(2000)) - 1000); break;
                // Sevenths mostly have no short decimal form, which tests that the written digits
                // give back the same number.
                case 1: node->SetLessEqual(Pick(1000) / 7.0); break;
                case 2: node->SetEqual(Text().c_str()); break;
                case 3: node->SetNoMatch(Text().c_str()); break;
                case 4: node->SetGreaterEqual(TCDateTime(static_cast<int32_t>(Pick(2000000000)))); break;
                default: node->SetNotEqual(-1.5e300); break;
            }
        }
        return node;
    }

private:
    int Pick(int prmCount) { return std::uniform_int_distribution<int>(0, prmCount - 1)(itsRandom); }

    std::string Field() {
        // The field "{" is included because fields carry no escape: in "{@" the brace is the name
        // and "@" ends it. No name contains "@", which the serialised writer refuses.
        static const char* const names[] = {"Qty", "Name", "x", "Rate_2", "{"};
        return names[Pick(5)];
    }

    std::string Text() {
        static const char alphabet[] = "ab @{}\"|*.";
        std::string text;
        for (int i = Pick(6); i > 0; --i) {
            text += alphabet[Pick(10)];
        }
        // A value may not end in "{": "a{" would go out as "a{@", where the closing "@" reads as
        // an escaped one. The serialised writer throws on such a value, so the last character is
        // replaced.
        if (!text.empty() && text.back() == '{') {
            text.back() = '}';
        }
        return text;
    }

    std::mt19937 itsRandom;
};

TEST_F(ConditionText, WriteReadWriteAndEveryPrefix) {
    TreeGenerator generator(1217);
    int prefixesRead = 0;
    for (int t = 0; t < 300; ++t) {
        TCPtr<TCCondition> tree = generator.Tree(t % 4);
        std::string text = Serialised(*tree);
        TCCondition back;
        ASSERT_EQ(back.FromString(text.c_str()), true) << text;
        // Writing again what was read has to give the identical text, so a tree that has been
        // regrouped once is not regrouped a second time.
        ASSERT_EQ(Serialised(back), text);
        EXPECT_EQ(Meanings(back), Meanings(*tree)) << text;
        // Trying all the prefixes costs time quadratic in the text, so one tree in ten goes
        // through it.
        if (t % 10 != 0) {
            continue;
        }
        // Cuts begin at 2 to keep the "@@" that opens a serialised text. A prefix has to be
        // refused or read as the complete condition; a smaller condition must not come out of a
        // cut text.
        for (size_t cut = 2; cut < text.size(); ++cut) {
            TCCondition partial;
            if (partial.FromString(text.substr(0, cut).c_str())) {
                ASSERT_EQ(Serialised(partial), text) << "prefix " << text.substr(0, cut);
                ++prefixesRead;
            }
        }
    }
    EXPECT_GT(prefixesRead, 0);  // the final '@' of a text may go
}

// A chain of one operator goes out balanced, so that a server that refuses deep
// nesting takes it at any length; two and three comparisons keep their shape.
TEST_F(ConditionText, ChainsOfOneOperatorAreWrittenBalanced) {
    for (const char* joint : {"OR", "AND"}) {
        const bool isOr = std::string(joint) == "OR";
        // 64, 65 and 66 lie around a power of two, where the allowed depth steps from 7 to 8.
        for (int count : {2, 3, 64, 65, 66, 1000, 10000}) {
            std::string text = "F0 = 0";
            std::vector<std::string> fields{"F0"};
            for (int i = 1; i < count; ++i) {
                text += std::string(" ") + joint + " F" + std::to_string(i) + " = " + std::to_string(i);
                fields.push_back("F" + std::to_string(i));
            }
            const std::string what = std::string(joint) + " of " + std::to_string(count);
            TCCondition chain;
            testing::internal::CaptureStderr();  // the reader's note on every OR
            ASSERT_TRUE(chain.FromWholeString(text.c_str())) << what;
            testing::internal::GetCapturedStderr();
            const std::string serialised = Serialised(chain);
            // Two and three comparisons go out as they did.
            const std::string kind = isOr ? "2" : "1";
            // The marker after F0's value is 2 for OR children and 1 for AND children.
            if (count == 2) {
                EXPECT_EQ(serialised, "@@F0@3@2@0@" + kind + "@1@@@F1@3@2@1@0@");
            } else if (count == 3) {
                // F1 and F2 both stand directly under F0, hence the count of 2.
                EXPECT_EQ(serialised, "@@F0@3@2@0@" + kind + "@2@@@F1@3@2@1@0@@@F2@3@2@2@0@");
            }
            TCCondition back;
            ASSERT_TRUE(back.FromString(serialised.c_str())) << what;
            // For 1000 comparisons the bound is 10 + 1 = 11, for 10000 it is 14 + 1 = 15. A chain
            // written as read would reach 10000.
            EXPECT_LE(Depth(back), static_cast<int>(std::ceil(std::log2(count))) + 1) << what;
            std::vector<std::string> written;
            Fields(back, written);
            // Regrouping may move comparisons to other levels but must neither lose nor reorder
            // any.
            EXPECT_EQ(written, fields) << what;
            EXPECT_EQ(Serialised(back), serialised) << what;
            // OR: true when one comparison is; AND: false when one is not.
            for (int odd : {-1, 0, count / 2, count - 1}) {
                const std::string oddField = odd < 0 ? "" : "F" + std::to_string(odd);
                const bool meaning = ServerMeaning(back, [&](const TCCondition& prmComparison) {
                    return (oddField == prmComparison.GetField().CStr()) == isOr;
                });
                EXPECT_EQ(meaning, (odd >= 0) == isOr) << what << ", the odd one " << odd;
            }
        }
    }
}

// Texts that mix AND and OR, with parentheses: what goes out means what was read,
// runs of one operator go out balanced, and a text read back goes out unchanged.
TEST_F(ConditionText, MixedChainsKeepTheirMeaning) {
    std::mt19937 random(4711);
    auto pick = [&](int prmCount) { return std::uniform_int_distribution<int>(0, prmCount - 1)(random); };
    testing::internal::CaptureStderr();  // the reader's note on every OR
    for (int t = 0; t < 400; ++t) {
        std::string text;
        int open = 0;
        const int terms = 1 + pick(40);
        const bool runs = t % 2 == 0;  // long runs of one operator, or any mix
        bool isOr = pick(2) == 0;
        for (int i = 0; i < terms; ++i) {
            if (i > 0) {
                // In a text of runs the operator is drawn anew one time in eight, and half of
                // those draws repeat it, so it changes about once in sixteen joints.
                if (!runs || pick(8) == 0) isOr = pick(2) == 0;
                text += isOr ? " OR " : " AND ";
            }
            if (pick(6) == 0) {
                text += "(";
                ++open;
            }
            // Twelve fields, two operators and three values give 72 possible comparisons, so some
            // repeat within a text. Meanings gives the repeats the same truth value.
            text += "F" + std::to_string(pick(12)) + (pick(2) == 0 ? " = " : " > ") + std::to_string(pick(3));
            if (open > 0 && pick(4) == 0) {
                text += ")";
                --open;
            }
        }
        // A parenthesis closes only while one is open, and the rest close here, so the strict
        // reader sees a balanced text.
        text += std::string(static_cast<size_t>(open), ')');
        TCCondition read;
        ASSERT_TRUE(read.FromWholeString(text.c_str())) << text;
        const std::string serialised = Serialised(read);
        TCCondition back;
        ASSERT_TRUE(back.FromString(serialised.c_str())) << text;
        EXPECT_EQ(Meanings(back), Meanings(read)) << text;
        // Regrouping may make a tree flatter but must not make it deeper than the one that was
        // read.
        EXPECT_LE(Depth(back), Depth(read)) << text;
        EXPECT_EQ(Serialised(back), serialised) << text;
    }
    testing::internal::GetCapturedStderr();

    // Each change of operator nests one level, as it did: the meaning holds no run to balance.
    std::string alternating = "F0 = 0";
    for (int i = 1; i < 70; ++i) alternating += std::string(i % 2 ? " AND" : " OR") + " F" + std::to_string(i) + " = 1";
    TCCondition read;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(read.FromWholeString(alternating.c_str()));
    testing::internal::GetCapturedStderr();
    TCCondition back;
    ASSERT_TRUE(back.FromString(Serialised(read).c_str()));
    // Seventy comparisons without two equal joints in a row stay at seventy levels.
    EXPECT_EQ(Depth(back), 70);
    EXPECT_EQ(Readable(back), Readable(read));
}

TEST_F(ConditionText, PatternsReadBackCompiled) {
    TCCondition source("Name");
    source.SetMatch("(ab|c)+d?");
    TCCondition back;
    // The serialised form carries the pattern as text, so the reader has to compile it again;
    // Matches would be false for all texts otherwise. The list holds texts on both sides: "cabd"
    // matches, while "" lacks the one repetition that "+" needs and "abdd" has a "d" too many.
    ASSERT_TRUE(back.FromString(source.ToString(true)));
    for (const char* text : {"ab", "cabd", "", "abdd", "x"}) {
        EXPECT_EQ(back.Matches(text), source.Matches(text)) << text;
    }
}

TEST_F(ConditionText, RefusesWhatTheFormatCannotCarry) {
    // A field has no escape, so an "@" in it would end the name after "Na". The serialised writer
    // throws, while the readable form has no such limit.
    TCCondition field("Na@me");
    field.SetEqual(1);
    EXPECT_THROW(field.ToString(true), TCException);
    EXPECT_EQ(Readable(field), "(Na@me = 1)");

    TCCondition nested;
    // The refusal has to come through from a child; the parent itself could be written.
    nested.AddOr(field);
    EXPECT_THROW(nested.ToString(true), TCException);

    // All three end in "{", which would turn the "@" that closes the value into an escaped one.
    // Texts and patterns are held to the same rule.
    for (const char* value : {"abc{", "a@b{", "{"}) {
        TCCondition text("Name");
        text.SetEqual(value);
        EXPECT_THROW(text.ToString(true), TCException) << value;
        TCCondition pattern("Name");
        pattern.SetMatch(value);
        EXPECT_THROW(pattern.ToString(true), TCException) << value;
    }
    try {
        // This block looks at the message alone. It would pass without an exception, but the first
        // check of this test already demands one.
        field.ToString(true);
    } catch (const TCException& prmError) {
        EXPECT_NE(std::string(prmError.GetText()).find("'@'"), std::string::npos) << prmError.GetText();
    }

    // A byte 64 that is the second byte of a double-byte character is escaped too.
    TCCondition trail("Name");
    trail.SetEqual("\x81\x40");
    // The value goes out byte by byte as 81, 7B, 40: the "{" lands between the two halves of the
    // character. The "@" after it closes the value.
    EXPECT_EQ(Serialised(trail), "@@Name@3@1@\x81{@@0@");
}

TEST_F(ConditionText, EmptyChildrenAreNeitherWrittenNorCounted) {
    TCCondition parent = Compare("A", 1, TCOpEqual);
    parent.AddAnd(TCCondition());
    parent.AddAnd(Compare("B", 2, TCOpEqual));
    TCCondition hollow;
    // hollow has a non-empty OR list, but nothing below it has an operator, so it has to count as
    // empty too.
    hollow.AddOr(TCCondition());
    parent.AddOr(hollow);
    std::string text = Serialised(parent);
    // Two AND children were added and the count is 1. The marker is 1 and not 3, because the OR
    // list has nothing to write.
    EXPECT_EQ(text, "@@A@3@2@1@1@1@@@B@3@2@2@0@");
    TCCondition back;
    ASSERT_TRUE(back.FromString(text.c_str()));
    EXPECT_EQ(back.GetAndList().size(), 1u);
    EXPECT_TRUE(back.GetOrList().empty());
    EXPECT_EQ(Serialised(hollow), "");
}

TEST_F(ConditionText, HostileSerialisedTexts) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) {
        // Each piece is a well-formed group with a single AND child, and the text ends in a valid
        // comparison, so the refusal is due to the nesting of 20000 levels.
        deep += "@@@0@0@@1@1@";
    }
    deep += "@@x@3@2@1@0@";
    TCCondition nested;
    EXPECT_FALSE(nested.FromString(deep.c_str()));

    TCCondition counted;
    // The count is the largest 32-bit signed number with one child behind it, so reading has to
    // fail once the text runs out.
    EXPECT_FALSE(counted.FromString("@@@0@0@@1@2147483647@@@x@3@2@1@0@"));
    TCCondition overflow;
    // An operator too large for 32 bits is refused and not cut down to some smaller number.
    EXPECT_FALSE(overflow.FromString("@@x@99999999999@2@1@0@"));
}

TEST_F(ConditionText, NumbersIgnoreTheHostNumericLocale) {
    rk::testing::GeneratedLocale comma(rk::testing::GeneratedLocale::kCommaDecimal, "UTF-8");
    if (!comma.UseForProcess(LC_NUMERIC)) GTEST_SKIP() << "cannot build a comma-decimal locale";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // The probe proves that the comma locale is in force. Without it the checks below could pass
    // in a locale that writes a point anyway.
    EXPECT_STREQ(probe, "0,5");

    TCCondition rate("Rate");
    rate.SetLess(12.75);
    EXPECT_EQ(Serialised(rate), "@@Rate@1@2@12.75@0@");
    EXPECT_EQ(Readable(rate), "(Rate < 12.75)");
    TCCondition back;
    ASSERT_TRUE(back.FromString("@@Rate@1@2@12.75@0@"));
    // A conversion bound to the locale would stop at the point and give 12. The serialised and the
    // readable reader are both checked for this.
    EXPECT_EQ(back.GetValueNumber(), 12.75);
    TCCondition readable;
    ASSERT_TRUE(readable.FromString("Rate < 0.5"));
    EXPECT_EQ(readable.GetValueNumber(), 0.5);
}

}  // namespace
