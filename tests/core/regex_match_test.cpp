// Pattern syntax, automaton construction and whole-text matching.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TCLocaleString.h"
#include "TCRegEx.h"

namespace {

// The parser is local and gone on return, while the compiled expression lives on. A faulty pattern
// still yields an object, one that matches nothing, so callers need not test for null.
std::unique_ptr<TCRegEx> Compile(const char* prmPattern, bool prmDiagnostic = false) {
    TCRegExMbParser parser(prmPattern);
    return std::make_unique<TCRegEx>(parser.ParseRegEx(), prmDiagnostic);
}

// Reads a pattern given directly as 16-bit units.
struct UnitParser : TCRegExParserBase {
    std::u16string units;
    size_t at = 0;
    explicit UnitParser(std::u16string prmUnits) : units(std::move(prmUnits)) {}
    // A zero unit means the end of the pattern, and further calls keep returning zero.
    uint16_t NextChar() override { return at < units.size() ? units[at++] : 0; }
};

std::u16string Widen(const std::string& prmText) {
    std::u16string out;
    // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes the unit 0x00E9,
    // not 0xFFE9.
    for (unsigned char c : prmText) {
        out.push_back(c);
    }
    return out;
}

// Runs a text through every match form and checks they agree.
bool MatchesAllForms(const TCRegEx& prmRe, const std::string& prmText) {
    // The byte form serves as the reference for the other forms.
    bool bytes = prmRe.RegExMatchBytes(prmText.c_str());
    EXPECT_EQ(prmRe.RegExMatchMb(prmText.c_str()), bytes) << prmText;
    EXPECT_EQ(prmRe.RegExMatchWide(Widen(prmText).c_str()), bytes) << prmText;
    TCLocaleString narrow(prmText.c_str());
    EXPECT_FALSE(narrow.IsWide());
    EXPECT_EQ(prmRe.RegExMatch(narrow), bytes) << prmText;
    TCLocaleString wide(Widen(prmText).c_str());
    // If the string cannot be made wide, this form is left out and does not count as a failure.
    if (wide.MakeWide()) {
        EXPECT_EQ(prmRe.RegExMatch(wide), bytes) << prmText;
    }
    return bytes;
}

// Owning strings allow texts built at run time, such as twelve times the letter x.
struct MatchCase {
    const char* pattern;
    std::vector<std::string> matching;
    std::vector<std::string> failing;
};

TEST(RegexMatch, CaseTableInEveryForm) {
    // The rows fix some choices that differ from common regex syntax. A missing lower bound means
    // 1, so x{,2} rejects the empty text, and x{} means exactly one x. A count of zero matches
    // nothing at all, not even the empty text, so xy{0}z fails everywhere while xy{0}z|w still
    // accepts w. The signs ^ and $ outside a class are ordinary characters, a backslash at the end
    // stands for itself, [] is the empty set and [^] accepts any one unit.
    const MatchCase cases[] = {
        {"xyz", {"xyz"}, {"xy", "xyzz", "wxyz", ""}},
        {"x|yz", {"x", "yz"}, {"xyz", "y", ""}},
        {"(xy)+", {"xy", "xyxy"}, {"xyx", "", "x"}},
        {"x(y|z)*w", {"xw", "xyw", "xzyzw"}, {"xy", "w", "xyzyz"}},
        {"x{3}", {"xxx"}, {"xx", "xxxx"}},
        {"x{2,3}", {"xx", "xxx"}, {"x", "xxxx"}},
        {"x{12}", {std::string(12, 'x')}, {std::string(11, 'x'), std::string(13, 'x'), "x"}},
        {"x{2,}", {"xx", "xxx", std::string(50, 'x')}, {"x", ""}},
        {"x{,2}", {"x", "xx"}, {"", "xxx"}},
        {"x{,}", {"x", "xxxx"}, {""}},
        {"x{}", {"x"}, {"", "xx"}},
        {"x{007}", {"xxxxxxx"}, {"xxxxxx"}},
        {"x{0,}", {"", "xxx"}, {"y"}},
        {"x{1,1}y", {"xy"}, {"xxy"}},
        {"^x$", {"^x$"}, {"x"}},
        {"\\.", {"."}, {"x", ""}},
        {".", {"x", ".", "\x01"}, {"", "xy"}},
        {"x\\", {"x\\"}, {"x"}},
        {"\\n", {"n"}, {"\n"}},
        {"[x-z]", {"x", "y", "z"}, {"w", "", "xy"}},
        {"[^x-z]", {"w", "\x7f"}, {"x", "z", ""}},
        {"[]", {}, {"", "x", "]"}},
        {"[^]", {"x", "]"}, {"", "xy"}},
        {"[x\\]]", {"x", "]"}, {"\\"}},
        {"[y)]", {"y", ")"}, {"("}},
        {"[(){}|.*+?]+", {"(){}|.*+?"}, {"x"}},
        {"[\\^\\-\\[]", {"^", "-", "["}, {"\\"}},
        {"a-b,c", {"a-b,c"}, {"abc"}},
        {"xy{0}z", {}, {"xz", "xyz", ""}},
        {"xy{0}z|w", {"w"}, {"xz"}},
        {"x{0,0}|y", {"y"}, {"", "x"}},
        {"x*", {"", "x", "xxxx"}, {"y"}},
        {"x+", {"x", "xx"}, {""}},
        {"x?", {"", "x"}, {"xx"}},
        {"x.*", {"x", "xyz"}, {"", "yx"}},
        {".*x", {"x", "yx"}, {"xy", ""}},
        {"(x|y)*z(x|y)", {"zx", "xyzy"}, {"z", "zxy"}},
        {"((x))", {"x"}, {"xx"}},
        {"(xy*)?", {"", "x", "xyy"}, {"y", "yy"}},
        {"(xy+)?", {"", "xy", "xyy"}, {"y", "x"}},
        {"w(xy*)?z", {"wz", "wxz", "wxyyz"}, {"wyz"}},
        {"(x*|y)z", {"z", "xxz", "yz"}, {"xyz", "yyz"}},
        {"(x+|y)+", {"x", "yxxy"}, {""}},
        {"(x{2,}|y)z", {"xxz", "xxxz", "yz"}, {"xz", "xxyz"}},
        {"((x|y)+z)*", {"", "xz", "xyzyz"}, {"z", "xzy"}},
        {"(x?)*", {"", "x", "xx"}, {"y"}},
        {"(x*)*y", {"y", "xxy"}, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Compiled once for a row and then reused for its texts, so a match must leave no state
        // behind in the expression.
        auto re = Compile(c.pattern);
        for (const auto& text : c.matching) {
            EXPECT_TRUE(MatchesAllForms(*re, text)) << "text '" << text << "'";
        }
        for (const auto& text : c.failing) {
            EXPECT_FALSE(MatchesAllForms(*re, text)) << "text '" << text << "'";
        }
    }
}

TEST(RegexMatch, ErrorsAndOverLimitPatternsMatchNothing) {
    // 300 nested brackets pass the depth limit, while the next test shows that 150 are accepted.
    // The string must outlive the table, which stores its c_str.
    const std::string deep = std::string(300, '(') + "x" + std::string(300, ')');
    // Besides syntax errors the table holds patterns that break a size limit. A count may not
    // exceed 1000, (x{1000}){1000} would need a million copies, and (x|y)*x(x|y){20} is short but
    // a deterministic automaton must remember the last 21 units, about two million states. In []x]
    // the class closes at the first bracket, which leaves a stray one at the end.
    const char* patterns[] = {
        "",
        "()",
        "x|",
        "|x",
        "x||y",
        "x**",
        "x+?",
        "x*{2}",
        "(x",
        "x)",
        "]",
        "}",
        "*x",
        "x|+y",
        "{2}",
        "x{2y}",
        "x{3,2}",
        "x{,0}",
        "x{2",
        "x{2,3",
        "[x-]",
        "[-x]",
        "[z-x]",
        "[x-y-z]",
        "[x^y]",
        "[xy",
        "[]x]",
        "[\\",
        "(x|y**)",
        "x{1001}",
        "x{0,1001}",
        "x{4294967295}",
        "x{99999999999}",
        "(x{1000}){1000}",
        "(x|y)*x(x|y){20}",
        deep.c_str(),
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        auto re = Compile(pattern);
        // A rejected pattern becomes a single state that neither accepts nor stops. With no
        // accepting state even the empty text fails.
        ASSERT_EQ(re->StateCount(), 1u);
        EXPECT_FALSE(re->State(0).accepting);
        EXPECT_FALSE(re->State(0).stop);
        for (const char* text : {"", "x", "xx", "xy", "y", "xyz"}) {
            EXPECT_FALSE(MatchesAllForms(*re, text)) << "text '" << text << "'";
        }
    }
}

TEST(RegexMatch, LimitsStillCompileAtTheirBound) {
    auto thousand = Compile("x{1000}");
    // A count of 1000 is the largest allowed, and 999 letters show that it is not cut short.
    EXPECT_TRUE(thousand->RegExMatchBytes(std::string(1000, 'x').c_str()));
    EXPECT_FALSE(thousand->RegExMatchBytes(std::string(999, 'x').c_str()));
    auto deep = Compile((std::string(150, '(') + "x" + std::string(150, ')')).c_str());
    EXPECT_TRUE(deep->RegExMatchBytes("x"));
}

TEST(RegexMatch, LongLiteralPatternCompilesAndReleases) {
    std::string pattern(5000, 'a');
    auto re = Compile(pattern.c_str());
    EXPECT_TRUE(re->RegExMatchBytes(pattern.c_str()));
    EXPECT_FALSE(re->RegExMatchBytes(pattern.substr(1).c_str()));
    // A tree nested far deeper than any stack allows is released without recursion.
    std::string huge(200000, 'a');
    TCRegExMbParser parser(huge.c_str());
    // Only parsing happens here; no automaton is built from these 200000 units.
    EXPECT_NE(parser.ParseRegEx(), nullptr);
}

TEST(RegexMatch, WideUnitsAndEarlyAcceptance) {
    auto dotStar = Compile("x.*");
    // The pattern's automaton reaches its stop state after x and one more unit, and from there the
    // rest is accepted unread. So 0xFFFF does no harm after y, but directly after x it is still
    // looked up, has no transition and fails.
    const char16_t stopsBeforeFFFF[] = {u'x', u'y', 0xFFFF, 0};
    const char16_t endsOnFFFF[] = {u'x', 0xFFFF, 0};
    EXPECT_TRUE(dotStar->RegExMatchWide(stopsBeforeFFFF));
    EXPECT_FALSE(dotStar->RegExMatchWide(endsOnFFFF));

    // Here the match depends on the last unit, so the text must be read to its end and the 0xFFFF
    // after x is met.
    auto leading = Compile(".*x");
    const char16_t xThenFFFF[] = {u'x', 0xFFFF, 0};
    EXPECT_FALSE(leading->RegExMatchWide(xThenFFFF));

    // The dot covers 0x0000 to 0xFFFE, which leaves out 0xFFFF.
    auto dot = Compile(".");
    const char16_t ffff[] = {0xFFFF, 0};
    const char16_t fffe[] = {0xFFFE, 0};
    const char16_t high[] = {0x4E2D, 0};
    EXPECT_FALSE(dot->RegExMatchWide(ffff));
    EXPECT_TRUE(dot->RegExMatchWide(fffe));
    EXPECT_TRUE(dot->RegExMatchWide(high));
    auto any = Compile("[^]");
    EXPECT_FALSE(any->RegExMatchWide(ffff));
    EXPECT_TRUE(any->RegExMatchWide(fffe));

    // A null text behaves like the empty text: the dot needs a unit and fails, while x* accepts
    // it.
    EXPECT_TRUE(dot->RegExMatchWide(static_cast<const char16_t*>(nullptr)) == false);
    auto star = Compile("x*");
    EXPECT_TRUE(star->RegExMatchWide(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(star->RegExMatchBytes(nullptr));
    EXPECT_TRUE(star->RegExMatchMb(nullptr));
}

TEST(RegexMatch, BytesAboveAsciiAreUnitsOfTheirValue) {
    // The class covers the bytes 0xE0 to 0xEF, so 0xE9 is inside and 0xF0 just outside. In the
    // literals below, x is not a hexadecimal digit and therefore ends the escape before it.
    auto re = Compile("[\xE0-\xEF]x");
    EXPECT_TRUE(re->RegExMatchBytes("\xE9x"));
    EXPECT_TRUE(re->RegExMatchMb("\xE9x"));  // the "C" locale: one byte, one character
    const char16_t wide[] = {0xE9, u'x', 0};
    EXPECT_TRUE(re->RegExMatchWide(wide));
    EXPECT_FALSE(re->RegExMatchBytes("\xF0x"));
}

TEST(RegexMatch, Utf8LocaleDecodesPatternAndText) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name is copied before
    // the locale changes.
    std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    auto re = Compile("\xC3\xA9+\xE4\xB8\xAD");  // é+ then U+4E2D
    // The plus applies to the whole decoded character and not to its last byte, so two of them
    // match.
    EXPECT_TRUE(re->RegExMatchMb("\xC3\xA9\xC3\xA9\xE4\xB8\xAD"));
    EXPECT_FALSE(re->RegExMatchMb("\xC3\xA9\xC3"));  // cut short: does not match
    // 0xFF cannot occur in UTF-8, so decoding fails and the text does not match.
    EXPECT_FALSE(re->RegExMatchMb("\xC3\xA9\xFF\xE4\xB8\xAD"));
    const char16_t wide[] = {0xE9, 0x4E2D, 0};
    EXPECT_TRUE(re->RegExMatchWide(wide));
    // A character beyond 16 bits is its surrogate pair, as in UTF-16 text.
    auto emoji = Compile("x\xF0\x9F\x98\x80");
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    const char16_t pair[] = {u'x', 0xD83D, 0xDE00, 0};
    EXPECT_TRUE(emoji->RegExMatchWide(pair));
    EXPECT_TRUE(emoji->RegExMatchMb("x\xF0\x9F\x98\x80"));
    // An undecodable byte ends the pattern: what came before it is compiled.
    auto cut = Compile("xy\xFFz");
    EXPECT_TRUE(cut->RegExMatchMb("xy"));
    EXPECT_FALSE(cut->RegExMatchMb("xyz"));
    // The locale belongs to the whole process and would otherwise affect later tests. The checks
    // above do not end the test when they fail, so this line is still reached.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(RegexMatch, PatternUnitFFFFNeverWraps) {
    // 0xFFFF is never a member of a set: as a pattern character it matches
    // nothing, and as the end of a class range it stops at 0xFFFE.
    const char16_t ffff[] = {0xFFFF, 0};
    const char16_t fffe[] = {0xFFFE, 0};
    // Set ranges are given with an end one past the last unit, and 0xFFFF + 1 becomes 0 in 16
    // bits. A range that wrapped could take in low units such as this one.
    const char16_t low[] = {0x41, 0};
    UnitParser single(u"\xFFFF");
    TCRegEx alone(single.ParseRegEx());
    EXPECT_FALSE(alone.RegExMatchWide(ffff));
    EXPECT_FALSE(alone.RegExMatchWide(low));
    EXPECT_FALSE(alone.RegExMatchWide(fffe));

    // The range is cut at its top but keeps the units from 0xFFF0 to 0xFFFE.
    UnitParser range(u"[\xFFF0-\xFFFF]");
    TCRegEx toTop(range.ParseRegEx());
    EXPECT_TRUE(toTop.RegExMatchWide(fffe));
    EXPECT_FALSE(toTop.RegExMatchWide(ffff));
    EXPECT_FALSE(toTop.RegExMatchWide(low));

    // The dead first alternative must not take the second one with it.
    UnitParser alternative(u"\xFFFF|A");
    TCRegEx either(alternative.ParseRegEx());
    EXPECT_TRUE(either.RegExMatchWide(low));
    EXPECT_FALSE(either.RegExMatchWide(ffff));
}

TEST(RegexMatch, LargeAutomataMatchThroughEveryTableForm) {
    // Many distinct units make many classes: the first automaton is too large
    // for the two-unit table, the second for any flat table.
    for (size_t length : {1100u, 2100u}) {
        std::u16string literal;
        for (size_t i = 0; i < length; ++i) {
            // A step of two leaves a gap between neighbouring units, so no two can merge into one
            // range. The highest unit is 0x100 + 2 * 2099 = 0x1166, well within 16 bits.
            literal.push_back(static_cast<char16_t>(0x100 + 2 * i));
        }
        UnitParser parser(literal + u"x*");
        TCRegEx re(parser.ParseRegEx());
        // A start state, one state for each unit and one more for the loop on x.
        ASSERT_EQ(re.StateCount(), length + 2);
        EXPECT_TRUE(re.RegExMatchWide(literal.c_str()));
        EXPECT_TRUE(re.RegExMatchWide((literal + u"xxx").c_str()));
        EXPECT_FALSE(re.RegExMatchWide((literal + u"xy").c_str()));
        EXPECT_FALSE(re.RegExMatchWide(literal.substr(0, length - 1).c_str()));
        EXPECT_FALSE(re.RegExMatchWide(literal.substr(1).c_str()));
        EXPECT_FALSE(re.RegExMatchBytes("x"));
    }
}

std::string StatesOf(const TCRegEx& prmRe) {
    std::ostringstream out;
    for (size_t i = 0; i < prmRe.StateCount(); ++i) {
        TCRegEx::DumpDFANode(out, prmRe.State(i));
        // The node dump does not show the stop flag, so it is added here to make it part of the
        // comparison.
        if (prmRe.State(i).stop) {
            out << "STOP\n";
        }
    }
    return out.str();
}

TEST(RegexAutomaton, StateNumberingAndDumps) {
    struct Case {
        const char* pattern;
        const char* states;
    };
    // A star after the number marks an accepting state. States are numbered as they are first
    // reached, going through transitions in unit order. In [x-z]|y, x leads to a new state 1, y to
    // state 2 because both alternatives take it, and z back to 1. States 1 and 2 then behave alike
    // but stay separate, so the automaton is not minimised. The last row shows the single dead
    // state of a faulty pattern.
    const Case cases[] = {
        {"x*", "0*:\n    x --> 1\n1*:\n    x --> 1\n"},
        {"x+", "0:\n    x --> 1\n1*:\n    x --> 1\n"},
        {".*", "0*:\n    \\x0000-\\xFFFE --> 1\n1*:\n    \\x0000-\\xFFFE --> 1\nSTOP\n"},
        {"x.*", "0:\n    x --> 1\n1*:\n    \\x0000-\\xFFFE --> 2\n2*:\n    \\x0000-\\xFFFE --> 2\nSTOP\n"},
        {"[x-z]|y", "0:\n    x --> 1\n    y --> 2\n    z --> 1\n1*:\n2*:\n"},
        {"xyz", "0:\n    x --> 1\n1:\n    y --> 2\n2:\n    z --> 3\n3*:\n"},
        {"[a-c\\]]x?", "0:\n    \\] --> 1\n    a-c --> 1\n1*:\n    x --> 2\n2*:\n"},
        {"(", "0:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(StatesOf(*Compile(c.pattern)), c.states);
    }
}

// Everything the diagnostic compile of the pattern writes, and the part
// before the first state (the automaton nodes alone).
std::string DiagnosticOf(const char* prmPattern) {
    // The diagnostic text goes to standard output during construction, so capturing must start
    // before the compile.
    testing::internal::CaptureStdout();
    Compile(prmPattern, true);
    return testing::internal::GetCapturedStdout();
}

std::string NodesOf(const char* prmPattern) {
    std::string out = DiagnosticOf(prmPattern);
    // The search starts at 1 to skip the heading of node 0 and find that of state 0. This needs a
    // start state that does not accept, as its heading would otherwise be 0*, and fewer than
    // eleven nodes, as 10: would match too.
    return out.substr(0, out.find("0:\n", 1));
}

TEST(RegexAutomaton, DiagnosticDumpOfNodesAndStates) {
    // Node 0 is the start and node 1 the end; nodes in between are numbered from 2. The misspelt
    // heading is part of the compared output.
    EXPECT_EQ(DiagnosticOf("xy"),
              "0:\n    e-transtions = {}\n    [x] --> 2\n"
              "1:\n    e-transtions = {}\n"
              "2:\n    e-transtions = {}\n    [y] --> 1\n"
              "0:\n    x --> 1\n1:\n    y --> 2\n2*:\n"
              "Node 0 : Continue\nNode 1 : Continue\nNode 2 : Continue\n");

    EXPECT_EQ(NodesOf("x|y|z"),
              "0:\n    e-transtions = {}\n    [x] --> 2\n    [y] --> 3\n    [z] --> 4\n"
              "1:\n    e-transtions = {}\n"
              "2:\n    e-transtions = {1}\n"
              "3:\n    e-transtions = {1}\n"
              "4:\n    e-transtions = {1}\n");

    // Two x lead from node 0 over 2 to 3. From there the empty transition ends the match, or a
    // third x leads to node 1.
    EXPECT_EQ(NodesOf("x{2,3}"),
              "0:\n    e-transtions = {}\n    [x] --> 2\n"
              "1:\n    e-transtions = {}\n"
              "2:\n    e-transtions = {}\n    [x] --> 3\n"
              "3:\n    e-transtions = {1}\n    [x] --> 1\n");

    // The question mark adds the empty transition from start to end, so state 0 accepts. Leaving
    // out x splits the full range into two parts.
    EXPECT_EQ(DiagnosticOf("[^x]?"),
              "0:\n    e-transtions = {1}\n    [^x] --> 1\n"
              "1:\n    e-transtions = {}\n"
              "0*:\n    \\x0000-w --> 1\n    y-\\xFFFE --> 1\n1*:\n"
              "Node 0 : Continue\nNode 1 : Continue\n");
}

TEST(RegexAutomaton, DumpCharEscapes) {
    std::ostringstream out;
    for (unsigned short unit :
         {u'\\', u'[', u']', u'a', u' ', static_cast<char16_t>(0x1F), static_cast<char16_t>(0x100)}) {
        TCRegEx::DumpChar(out, unit);
    }
    // Backslash and square brackets get a backslash, the space is printed as it is, and 0x1F and
    // 0x100 appear as four hexadecimal digits.
    EXPECT_EQ(out.str(), "\\\\\\[\\]a \\x001F\\x0100");
    std::ostringstream set;
    TCUWCharSet pair;
    // The end of a range is exclusive: a to c adds a and b, and x to y adds x alone.
    pair.Add(u'a', u'c', true);
    pair.Add(u'x', u'y', true);
    TCRegEx::DumpCharSet(set, pair);
    EXPECT_EQ(set.str(), "[abx]");
}

TEST(RegexMatch, SharedExpressionMatchesFromManyThreads) {
    auto re = Compile("(ab|cd)*e[0-9]{2,4}");
    std::vector<std::thread> threads;
    // One slot for each thread, so the workers write to different elements and need no lock; the
    // slots are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The first text splits into ab, cd, ab, e and 123 and must match. The second must
                // fail, since its c is not followed by d. Both calls use the shared expression
                // without a lock.
                if (!re->RegExMatchBytes("abcdabe123") || re->RegExMatchMb("abce1")) {
                    ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
