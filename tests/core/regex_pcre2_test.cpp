// Differential test of the regex engine against PCRE2's 16-bit library on
// seeded random patterns and texts. Each pattern is generated twice: in this
// engine's syntax and in PCRE2's (anchored at both ends, `.` and negated
// classes limited to 0-0xFFFE, repeat counts written out).
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TCRegEx.h"

namespace {

// Holds the same pattern in both syntaxes. The generator must extend the two strings in step,
// because the test relies on them accepting the same texts.
struct Pattern {
    std::string ours;
    std::u16string pcre;
};

std::u16string Ascii(const std::string& prmText) { return std::u16string(prmText.begin(), prmText.end()); }

// Escaping a unit by its number strips any special meaning it has in PCRE2: `.` becomes \x{2e}, a
// literal dot. The longest result, \x{ffff}, takes 8 characters plus the terminator and so fits
// the buffer.
std::u16string Hex(char16_t prmUnit) {
    char text[16];
    std::snprintf(text, sizeof text, "\\x{%x}", static_cast<unsigned>(prmUnit));
    return Ascii(text);
}

class PatternGenerator {
public:
    explicit PatternGenerator(uint32_t prmSeed) : itsRandom(prmSeed) {}

    // One pattern in four gets one or two further branches. The depth is passed on unchanged; it
    // drops when Atom opens a group, and that is what ends the recursion.
    Pattern Alternation(int prmDepth) {
        Pattern result = Sequence(prmDepth);
        int more = Pick(4) == 0 ? 1 + Pick(2) : 0;
        for (int i = 0; i < more; ++i) {
            Pattern branch = Sequence(prmDepth);
            result.ours += "|" + branch.ours;
            result.pcre += u"|" + branch.pcre;
        }
        return result;
    }

    // The distribution includes both bounds, so the result runs from 0 to prmCount - 1 and
    // prmCount must be at least 1. The test draws its texts here too, so adding or moving a single
    // draw changes the patterns and texts that follow.
    int Pick(int prmCount) { return std::uniform_int_distribution<int>(0, prmCount - 1)(itsRandom); }

private:
    Pattern Sequence(int prmDepth) {
        Pattern result;
        int items = 1 + Pick(4);
        for (int i = 0; i < items; ++i) {
            Pattern item = Repeat(prmDepth);
            result.ours += item.ours;
            result.pcre += item.pcre;
        }
        return result;
    }

    // Appends a quantifier in 9 of 12 draws and returns the bare atom otherwise. The cases where
    // PCRE2 reads the same spelling differently, or not as a quantifier, are translated to what
    // this engine is expected to do.
    Pattern Repeat(int prmDepth) {
        Pattern atom = Atom(prmDepth);
        // The group makes the quantifier cover the whole atom, whatever its PCRE2 spelling is.
        std::u16string group = u"(?:" + atom.pcre + u")";
        int n = Pick(3);
        int m = n + Pick(3);
        std::string counts;
        switch (Pick(12)) {
            case 0: return {atom.ours + "*", group + u"*"};
            case 1: return {atom.ours + "+", group + u"+"};
            case 2: return {atom.ours + "?", group + u"?"};
            case 3:
                counts = std::to_string(n);
                // {0} is expected to match no text at all, hence (?!), which fails everywhere.
                // PCRE2's own {0} would accept the empty text.
                return {atom.ours + "{" + counts + "}", n == 0 ? u"(?!)" : group + u"{" + Ascii(counts) + u"}"};
            case 4:
                // With an open upper end a lower bound of 0 keeps its usual meaning: {0,} accepts
                // the empty text, like `*`.
                return {atom.ours + "{" + std::to_string(n) + ",}", group + u"{" + Ascii(std::to_string(n)) + u",}"};
            case 5:
                counts = std::to_string(n) + "," + std::to_string(m);
                // m is never below n, so the range is valid. {0,0} is treated like {0} and matches
                // nothing, while {0,2} goes to PCRE2 unchanged and accepts the empty text.
                return {atom.ours + "{" + counts + "}", m == 0 ? u"(?!)" : group + u"{" + Ascii(counts) + u"}"};
            case 6:
                // A missing lower bound counts as 1, not 0. Adding 1 to m keeps the upper bound
                // from falling below it: m = 0 gives {,1} here and {1,1} in PCRE2.
                counts = std::to_string(m + 1);
                return {atom.ours + "{," + counts + "}", group + u"{1," + Ascii(counts) + u"}"};
            case 7: return {atom.ours + "{,}", group + u"{1,}"};
            case 8: return {atom.ours + "{}", group};
            default: return atom;
        }
    }

    // One unit of the small alphabet the texts are made of, as a pattern character.
    Pattern Char() {
        static const char16_t alphabet[] = {u'a', u'b', u'c', u'.', u'*', 0xE9, 0x4E2D, 0xFFFE};
        char16_t unit = alphabet[Pick(8)];
        std::string ours;
        if (unit == u'.' || unit == u'*') {
            ours = std::string("\\") + static_cast<char>(unit);
        } else if (unit < 0x80) {
            ours = std::string(1, static_cast<char>(unit));
        } else {
            // Non-ASCII units reach the pattern as bytes (the "C" locale) or not at all.
            if (unit > 0xFF) {
                // The unit is replaced as well as the text, so that both spellings still name the
                // same character.
                unit = u'c';
                ours = "c";
            } else {
                ours = std::string(1, static_cast<char>(unit));
            }
        }
        return {ours, Hex(unit)};
    }

    // Kinds 8 and 9 open a group and can be drawn only while depth remains. At depth 0 the draw
    // stops at 7, which ends the recursion through Alternation.
    Pattern Atom(int prmDepth) {
        int kind = Pick(prmDepth > 0 ? 10 : 8);
        if (kind < 5) {
            return Char();
        }
        if (kind == 5) {
            return {".", u"[\\x{0}-\\x{fffe}]"};
        }
        if (kind < 8) {
            return Class();
        }
        Pattern inner = Alternation(prmDepth - 1);
        return {"(" + inner.ours + ")", u"(?:" + inner.pcre + u")"};
    }

    // Builds a class of 0 to 3 items. An empty negated class becomes [^\x{ffff}], any unit up to
    // 0xFFFE. An empty plain class matches nothing and is written (?!), since PCRE2 would take the
    // bracket after `[` as a member.
    Pattern Class() {
        bool negated = Pick(3) == 0;
        int items = Pick(4);
        std::string ours = negated ? "[^" : "[";
        std::u16string pcre = negated ? u"[^\\x{ffff}" : u"[";
        static const char letters[] = {'a', 'b', 'c', '.', ']', '-', 0};
        for (int i = 0; i < items; ++i) {
            char lo = letters[Pick(6)];
            char hi = lo;
            if (Pick(3) == 0 && lo >= 'a' && lo <= 'b') {
                // Ranges start at a or b and end no later than c: from a, the end is b or c; from
                // b, Pick(1) is 0 and the end is c.
                hi = static_cast<char>(lo + 1 + Pick('c' - lo));
            }
            auto quoted = [](char c) { return (c == ']' || c == '-') ? std::string("\\") + c : std::string(1, c); };
            ours += quoted(lo);
            pcre += Hex(static_cast<char16_t>(lo));
            if (hi != lo) {
                ours += "-" + quoted(hi);
                pcre += u"-" + Hex(static_cast<char16_t>(hi));
            }
        }
        ours += "]";
        if (!negated && items == 0) {
            return {ours, u"(?!)"};
        }
        return {ours, pcre + u"]"};
    }

    std::mt19937 itsRandom;
};

// Lets unique_ptr free the compiled pattern at the end of each round, also when an ASSERT leaves
// the test early.
struct CodeDeleter {
    void operator()(pcre2_code* prmCode) const { pcre2_code_free(prmCode); }
};

TEST(RegexDifferential, AgreesWithPcre2On16BitUnits) {
    PatternGenerator generator(20261217);
    static const char16_t textUnits[] = {u'a', u'b', u'c', u'.', u'*', u']', u'-', 0xE9, 0x4E2D, 0xFFFE};
    // One offset pair is enough, because only match or no match is compared and the PCRE2 patterns
    // capture nothing.
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    for (int p = 0; p < 2000; ++p) {
        Pattern pattern = generator.Alternation(2);
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Both anchor options together demand that the whole text matches. Without the UTF option
        // PCRE2 takes each 16-bit unit as one character, so 0xFFFE needs no special care.
        std::unique_ptr<pcre2_code, CodeDeleter> code(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.pcre.c_str()), pattern.pcre.size(),
                          PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr));
        ASSERT_NE(code, nullptr) << pattern.ours << " error " << error << " at " << offset;
        TCRegExMbParser parser(pattern.ours.c_str());
        TCRegExSyntaxNodePtr tree = parser.ParseRegEx();
        ASSERT_NE(tree, nullptr) << pattern.ours;
        TCRegEx ours(tree);
        // The first five texts have 0 to 2 units, so empty and very short input is met often; the
        // rest have 0 to 8.
        for (int t = 0; t < 25; ++t) {
            std::u16string text;
            int length = generator.Pick(t < 5 ? 3 : 9);
            for (int i = 0; i < length; ++i) {
                // No unit is 0: the engine under test gets the text without a length, while PCRE2
                // is given one, so an embedded 0 could make them see different texts.
                text.push_back(textUnits[generator.Pick(10)]);
            }
            int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), 0, 0, data,
                                 nullptr);
            // Other negative codes mean that PCRE2 gave up without a verdict, so they must not
            // count as "no match".
            ASSERT_TRUE(rc >= 0 || rc == PCRE2_ERROR_NOMATCH) << pattern.ours << " rc " << rc;
            bool expected = rc >= 0;
            ASSERT_EQ(ours.RegExMatchWide(text.c_str()), expected)
                << "pattern " << pattern.ours << " text units " << text.size();
        }
    }
    pcre2_match_data_free(data);
}

}  // namespace
