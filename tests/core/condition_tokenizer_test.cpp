// The in-place splitter that the serialised condition reader uses, and the
// configurable tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TCTokenizer.h"

namespace {

// Checks how texts are cut into tokens, first in place inside a char buffer and then into a list
// of strings. The helper takes its text by value because Split works inside the buffer it is
// given, and it copies each token out before that buffer goes away. The upper bound includes the
// end of the text, since a trailing empty token, such as the second one of "x@", points at the
// terminator.
std::vector<std::string> SplitText(const TCStringSplitter& prmSplitter, std::string prmText) {
    std::vector<char*> tokens;
    prmSplitter.Split(prmText.data(), tokens);
    std::vector<std::string> out;
    for (char* token : tokens) {
        EXPECT_GE(token, prmText.data());
        EXPECT_LE(token, prmText.data() + prmText.size());
        out.emplace_back(token);
    }
    return out;
}

std::vector<std::string> Strings(const std::vector<TCString>& prmTokens) {
    std::vector<std::string> out;
    for (const auto& token : prmTokens) {
        out.emplace_back(token.CStr());
    }
    return out;
}

using Words = std::vector<std::string>;

TEST(ConditionSplitter, AtSeparatorKeepingEmptyTokens) {
    TCStringSplitter splitter;
    splitter.separators = "@";
    splitter.keepEmpty = true;
    // With empty tokens kept, n separators give n + 1 tokens, so the seven separators of the last
    // text give eight. The empty text gives none instead of one.
    EXPECT_EQ(SplitText(splitter, "@@x@@y"), (Words{"", "", "x", "", "y"}));
    EXPECT_EQ(SplitText(splitter, "x@"), (Words{"x", ""}));
    EXPECT_EQ(SplitText(splitter, "@"), (Words{"", ""}));
    EXPECT_EQ(SplitText(splitter, ""), Words{});
    EXPECT_EQ(SplitText(splitter, "@@x@3@2@5@0@"), (Words{"", "", "x", "3", "2", "5", "0", ""}));
}

TEST(ConditionSplitter, DefaultsDropEmptyTokens) {
    TCStringSplitter splitter;
    EXPECT_EQ(SplitText(splitter, "ab   cd"), (Words{"ab", "cd"}));
    EXPECT_EQ(SplitText(splitter, "\t ab\tcd  "), (Words{"ab", "cd"}));
    EXPECT_EQ(SplitText(splitter, "   "), Words{});
    std::vector<char*> none;
    splitter.Split(nullptr, none);
    EXPECT_TRUE(none.empty());
    // Bytes are compared one by one: a separator byte inside a multibyte character cuts it.
    splitter.separators = "\x40";
    EXPECT_EQ(SplitText(splitter, "\x81\x40x"), (Words{"\x81", "x"}));
}

TEST(ConditionTokenizer, Configurations) {
    TCStringTokenizer plain;
    // A line end stops the reading, so "delta" is not returned.
    EXPECT_EQ(Strings(plain.Tokenize("alpha beta\tgamma\ndelta")), (Words{"alpha", "beta", "gamma"}));
    // The brace is dropped and makes the space after it part of the token.
    EXPECT_EQ(Strings(plain.Tokenize("a{ b c")), (Words{"a b", "c"}));
    EXPECT_EQ(Strings(plain.Tokenize("")), Words{});

    TCStringTokenizer keepEmpty;
    keepEmpty.keepEmpty = true;
    // A separator at the very end adds no empty token here, unlike in the splitter.
    EXPECT_EQ(Strings(keepEmpty.Tokenize("a  b ")), (Words{"a", "", "b"}));

    TCStringTokenizer singles;
    singles.singles = "()";
    EXPECT_EQ(Strings(singles.Tokenize("f(x) y")), (Words{"f", "(", "x", ")", "y"}));

    TCStringTokenizer ignoring;
    ignoring.ignored = "\r";
    ignoring.lineEnds = ";";
    // The ignored byte vanishes without ending its token, while the changed line end cuts off "d".
    EXPECT_EQ(Strings(ignoring.Tokenize("a\rb c;d")), (Words{"ab", "c"}));

    TCStringTokenizer keepSeparators;
    keepSeparators.keepSeparators = true;
    EXPECT_EQ(Strings(keepSeparators.Tokenize("a b")), (Words{"a ", "b"}));
}

}  // namespace
