/*
 * Orders wide, narrow and mixed texts by walking two zero-terminated strings in step and returning
 * the difference at the first place where they disagree. The collators differ in the weight they
 * give a character: its code, its case-mapped form or an entry of a table filled once in the
 * table's constructor. The shared templates do the walking, and the Compare overloads pass them a
 * weight function. The sign of the result gives the order, and null texts count as empty.
 */
#include "TCCollator.h"

#include <string>

#include "platform/CharClass.h"

namespace {

const char kEmptyNarrow[] = "";
const TCWChar kEmptyWide[] = u"";

inline const char* OrEmpty(const char* prmTextP) { return prmTextP != nullptr ? prmTextP : kEmptyNarrow; }
inline const TCWChar* OrEmpty(const TCWChar* prmTextP) { return prmTextP != nullptr ? prmTextP : kEmptyWide; }

// Goes through unsigned char because plain char may be signed. Byte 0xE9 must become 233, not a
// huge sign-extended number, to match U+00E9 and to serve as a table index.
inline unsigned CodeOf(char prmChar) { return static_cast<unsigned char>(prmChar); }
inline unsigned CodeOf(TCWChar prmUnit) { return static_cast<unsigned>(prmUnit); }

// Walks both texts while their weights agree; the terminator weighs 0.
template <class A, class B, class WeightFn>
int CompareByWeights(const A* prmAP, const B* prmBP, WeightFn prmWeight) {
    const A* a = OrEmpty(prmAP);
    const B* b = OrEmpty(prmBP);
    while (*a != 0 && *b != 0 && prmWeight(CodeOf(*a)) == prmWeight(CodeOf(*b))) {
        ++a;
        ++b;
    }
    // The end of a text weighs 0 without asking the weight function, so a prefix sorts first: with
    // plain codes "ab" against "abc" gives 0 - 99 = -99.
    const int wa = *a != 0 ? static_cast<int>(prmWeight(CodeOf(*a))) : 0;
    const int wb = *b != 0 ? static_cast<int>(prmWeight(CodeOf(*b))) : 0;
    return wa - wb;
}

// Stops with 0 as soon as either text ends.
template <class A, class B, class WeightFn>
int CompareByWeightsToShorter(const A* prmAP, const B* prmBP, WeightFn prmWeight) {
    const A* a = OrEmpty(prmAP);
    const B* b = OrEmpty(prmBP);
    // Equality here is not transitive: with plain codes "ab" matches both "abc" and "abd", yet
    // those two differ by -1. Don't rely on it as a strict sort order.
    for (; *a != 0 && *b != 0; ++a, ++b) {
        const int wa = static_cast<int>(prmWeight(CodeOf(*a)));
        const int wb = static_cast<int>(prmWeight(CodeOf(*b)));
        if (wa != wb) return wa - wb;
    }
    return 0;
}

template <class A, class B>
int CompareCodes(const A* prmAP, const B* prmBP) {
    return CompareByWeights(prmAP, prmBP, [](unsigned c) { return c; });
}

// Compares the case-mapped characters (upper case for wide text, lower case
// for two narrow texts, as _stricmp does); the result is the difference at the
// first position where they differ.
template <class A, class B, class CaseFn>
int CompareNoCase(const A* prmAP, const B* prmBP, CaseFn prmCase) {
    const A* a = OrEmpty(prmAP);
    const B* b = OrEmpty(prmBP);
    for (;; ++a, ++b) {
        // The terminator goes through the mapping as well, so a shorter text needs no test of its
        // own. This relies on the mapping giving 0 for the terminator and for no other character.
        const int ca = prmCase(static_cast<int>(CodeOf(*a)));
        const int cb = prmCase(static_cast<int>(CodeOf(*b)));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

}  // namespace

int TCCollator::Compare(const TCWChar* prmAP, const char* prmBP) const {
    std::u16string widened;
    // One byte becomes one unit of the same value, so 0xE9 turns into U+00E9 and the wide overload
    // decides the order.
    for (const char* b = OrEmpty(prmBP); *b != 0; ++b) widened.push_back(static_cast<TCWChar>(CodeOf(*b)));
    return Compare(prmAP, widened.c_str());
}

TCCollatingTable<unsigned short>::TCCollatingTable(bool prmFoldAccents, bool prmFoldCase) noexcept {
    // Starting from the identity lets units without a separate base keep their own code as weight.
    for (unsigned c = 0; c < itsWeights.size(); ++c) itsWeights[c] = static_cast<unsigned short>(c);
    if (prmFoldAccents) {
        // In increasing order, so a base below the unit has been folded already.
        for (unsigned c = 0; c < itsWeights.size(); ++c) {
            const unsigned short base = TCBaseCharacterTable[c];
            // Copies the base's weight, not the base itself, so chains resolve in one pass: with
            // 300 based on 200 and 200 on 100, entry 200 already holds 100 when 300 reads it.
            if (base != c) itsWeights[c] = itsWeights[base];
        }
    }
    if (prmFoldCase) {
        // Maps the weights, not the indexes, so a unit already folded to "e" ends up with the
        // weight of "E".
        for (unsigned short& w : itsWeights) w = static_cast<unsigned short>(rk::platform::toUpper(w));
    }
}

TCCollatingTable<char>::TCCollatingTable(bool prmFoldAccents, bool prmFoldCase) noexcept {
    for (unsigned c = 0; c < itsWeights.size(); ++c) itsWeights[c] = static_cast<unsigned char>(c);
    if (prmFoldAccents) {
        // A base outside the byte range (U+03BC for 0xB5) leaves the byte its own weight.
        for (unsigned c = 0; c < itsWeights.size(); ++c) {
            const unsigned short base = TCBaseCharacterTable[c];
            // The second test also keeps the lookup inside this smaller table.
            if (base != c && base < itsWeights.size()) itsWeights[c] = itsWeights[base];
        }
    }
    if (prmFoldCase) {
        for (unsigned char& w : itsWeights) w = static_cast<unsigned char>(rk::platform::toUpper(w));
    }
}

int TCTableCollator::Compare(const TCWChar* prmAP, const TCWChar* prmBP) const {
    // Narrow bytes and wide units use the same table by code, so a text gets the same weights in
    // either form.
    return CompareByWeights(prmAP, prmBP, [this](unsigned c) { return Weight(c); });
}
int TCTableCollator::Compare(const TCWChar* prmAP, const char* prmBP) const {
    return CompareByWeights(prmAP, prmBP, [this](unsigned c) { return Weight(c); });
}
int TCTableCollator::Compare(const char* prmAP, const char* prmBP) const {
    return CompareByWeights(prmAP, prmBP, [this](unsigned c) { return Weight(c); });
}

namespace {
template <class Table>
unsigned SmallWeight(const Table& prmTable, unsigned prmCode) {
    // Codes from 256 up weigh themselves. Without the test the cast would wrap, and U+0141 would
    // be weighed as 0x41, the letter A.
    return prmCode < 256 ? prmTable.Weight(static_cast<unsigned char>(prmCode)) : prmCode;
}
}  // namespace

int TCSmallTableCollator::Compare(const TCWChar* prmAP, const TCWChar* prmBP) const {
    // Unlike TCTableCollator, the walk ends in a tie when one text runs out, so a prefix compares
    // equal to the longer text.
    return CompareByWeightsToShorter(prmAP, prmBP, [this](unsigned c) { return SmallWeight(*this, c); });
}
int TCSmallTableCollator::Compare(const TCWChar* prmAP, const char* prmBP) const {
    return CompareByWeightsToShorter(prmAP, prmBP, [this](unsigned c) { return SmallWeight(*this, c); });
}
int TCSmallTableCollator::Compare(const char* prmAP, const char* prmBP) const {
    return CompareByWeightsToShorter(prmAP, prmBP, [this](unsigned c) { return SmallWeight(*this, c); });
}

int TCBinaryCollator::Compare(const TCWChar* prmAP, const TCWChar* prmBP) const { return CompareCodes(prmAP, prmBP); }
int TCBinaryCollator::Compare(const TCWChar* prmAP, const char* prmBP) const { return CompareCodes(prmAP, prmBP); }
int TCBinaryCollator::Compare(const char* prmAP, const char* prmBP) const { return CompareCodes(prmAP, prmBP); }

int TCNoCaseCollator::Compare(const TCWChar* prmAP, const TCWChar* prmBP) const {
    return CompareNoCase(prmAP, prmBP, rk::platform::toUpper);
}
int TCNoCaseCollator::Compare(const TCWChar* prmAP, const char* prmBP) const {
    return CompareNoCase(prmAP, prmBP, rk::platform::toUpper);
}
int TCNoCaseCollator::Compare(const char* prmAP, const char* prmBP) const {
    // The choice of case decides where the characters between "Z" and "a" sort. "_" (95) against
    // "A" gives 95 - 97 = -2 here, but 95 - 65 = 30 in the upper-case overloads.
    return CompareNoCase(prmAP, prmBP, rk::platform::toLower);
}
