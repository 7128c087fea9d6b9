/*
 * Provides C-style string functions that step through text by whole characters of the current
 * locale, so that matches, cuts and token ends fall on character boundaries. The step length comes
 * from CStrCharLength, which relies on TCMbCharLength; in a single-byte locale it is 1, and some
 * searches then go straight to the C library. The tokenizer alone keeps state between calls, one
 * position per thread.
 */
#include <cstring>
#include <cwchar>

#include "TCMbChar.h"
#include "TCString.h"

using tc_detail::CStrCharLength;
using tc_detail::CToLower;
using tc_detail::CToUpper;
using tc_detail::IsMultibyteLocale;

uint32_t TCMbCharLength(const char* prmTextP, uint32_t prmAvailable) noexcept {
    if (prmAvailable < 2 || !IsMultibyteLocale()) return 1;
    std::mbstate_t state{};
    const std::size_t length = std::mbrlen(prmTextP, prmAvailable, &state);
    // mbrlen reports invalid and incomplete sequences as (size_t)-1 and (size_t)-2, both larger
    // than prmAvailable. Answering 1 lets callers move on past bad bytes instead of stalling.
    if (length == 0 || length > prmAvailable) return 1;  // terminator, invalid or incomplete
    return static_cast<uint32_t>(length);
}

namespace tc_detail {
uint32_t CStrCharLength(const char* prmTextP) noexcept {
    if (!IsMultibyteLocale()) return 1;
    // strnlen keeps mbrlen from looking past the terminator. At the terminator itself the answer
    // is 1, so loops must test for it before they step.
    return TCMbCharLength(prmTextP, static_cast<uint32_t>(strnlen(prmTextP, MB_CUR_MAX)));
}
}  // namespace tc_detail

namespace {

// Whether the character of prmLength bytes at prmCharP is one of the
// characters of prmSetP.
bool IsCharInSet(const char* prmCharP, uint32_t prmLength, const char* prmSetP) noexcept {
    for (const char* setP = prmSetP; *setP != '\0';) {
        const uint32_t setCharLength = CStrCharLength(setP);
        // Lengths must agree first, so a single-byte delimiter cannot match the front of a longer
        // character.
        if (setCharLength == prmLength && std::memcmp(setP, prmCharP, prmLength) == 0) return true;
        setP += setCharLength;
    }
    return false;
}

// Compares case-insensitively, character by character, at most prmMaxChars
// characters.
int CompareIgnoringCase(const char* prmAP, const char* prmBP, uint32_t prmMaxChars) noexcept {
    // The limit counts characters, not bytes; with 0 any two texts compare as equal.
    for (uint32_t compared = 0; compared < prmMaxChars; ++compared) {
        const uint32_t lengthA = CStrCharLength(prmAP);
        const uint32_t lengthB = CStrCharLength(prmBP);
        if (lengthA == 1 && lengthB == 1) {
            const int difference = CToUpper(static_cast<unsigned char>(*prmAP)) -
                                   CToUpper(static_cast<unsigned char>(*prmBP));
            if (difference != 0) return difference;
            if (*prmAP == '\0') return 0;
        } else if (lengthA == lengthB) {
            // Multibyte characters get no case mapping: their bytes must agree exactly.
            for (uint32_t i = 0; i < lengthA; ++i) {
                const int difference = static_cast<signed char>(prmAP[i]) - static_cast<signed char>(prmBP[i]);
                if (difference != 0) return difference;
            }
        } else {
            return static_cast<signed char>(*prmAP) - static_cast<signed char>(*prmBP);
        }
        prmAP += lengthA;
        prmBP += lengthB;
    }
    return 0;
}

template <unsigned char (*Map)(unsigned char)>
char* MapFirstBytes(char* prmTextP) noexcept {
    if (prmTextP == nullptr) return nullptr;
    for (char* p = prmTextP; *p != '\0';) {
        // Measured before the first byte changes, since the new byte could give another length.
        // Trailing bytes stay as they are.
        const uint32_t length = CStrCharLength(p);
        *p = static_cast<char>(Map(static_cast<unsigned char>(*p)));
        p += length;
    }
    return prmTextP;
}

// Number of bytes of whole characters of prmSourceP that fit in prmLimit bytes.
uint32_t WholeCharBytes(const char* prmSourceP, uint32_t prmLimit) noexcept {
    uint32_t taken = 0;
    while (prmSourceP[taken] != '\0') {
        const uint32_t length = CStrCharLength(prmSourceP + taken);
        // taken never exceeds prmLimit, so the subtraction cannot wrap. A character that fits only
        // in part is left out: with 3 bytes of room, two 2-byte characters give 2.
        if (length > prmLimit - taken) break;
        taken += length;
    }
    return taken;
}

// Where the next TCMbStrTok call on this thread resumes, or null when no text is left. It points
// into the caller's buffer, which must stay alive between calls.
thread_local char* theTokenNextP = nullptr;

}  // namespace

const char* TCMbNext(const char* prmTextP) noexcept {
    return prmTextP == nullptr ? nullptr : prmTextP + CStrCharLength(prmTextP);
}

const char* TCMbStrStr(const char* prmTextP, const char* prmSubP) noexcept {
    if (prmTextP == nullptr) return nullptr;
    if (prmSubP == nullptr) prmSubP = "";
    if (!IsMultibyteLocale()) return std::strstr(prmTextP, prmSubP);
    if (*prmSubP == '\0') return prmTextP;
    const std::size_t subLength = std::strlen(prmSubP);
    for (const char* p = prmTextP; *p != '\0'; p += CStrCharLength(p)) {
        // Compares at character starts only. In Shift-JIS a second byte can be 0x5C, which a plain
        // strstr would take for a backslash.
        if (std::strncmp(p, prmSubP, subLength) == 0) return p;
    }
    return nullptr;
}

const char* TCMbStrRStr(const char* prmTextP, const char* prmSubP) noexcept {
    // Unlike in TCMbStrStr, an empty search text finds nothing here.
    if (prmTextP == nullptr || prmSubP == nullptr || *prmSubP == '\0') return nullptr;
    const std::size_t subLength = std::strlen(prmSubP);
    const char* lastP = nullptr;
    for (const char* p = prmTextP; *p != '\0'; p += CStrCharLength(p)) {
        if (std::strncmp(p, prmSubP, subLength) == 0) lastP = p;
    }
    return lastP;
}

const char* TCMbStrChr(const char* prmTextP, int prmChar) noexcept {
    if (prmTextP == nullptr) return nullptr;
    if (!IsMultibyteLocale()) return std::strchr(prmTextP, prmChar);
    const char wanted = static_cast<char>(prmChar);
    const char* p = prmTextP;
    for (; *p != '\0'; p += CStrCharLength(p)) {
        if (*p == wanted) return p;
    }
    // As with strchr, a search for the zero character finds the terminator.
    return wanted == '\0' ? p : nullptr;
}

const char* TCMbStrRChr(const char* prmTextP, int prmChar) noexcept {
    if (prmTextP == nullptr) return nullptr;
    if (!IsMultibyteLocale()) return std::strrchr(prmTextP, prmChar);
    const char wanted = static_cast<char>(prmChar);
    const char* lastP = nullptr;
    const char* p = prmTextP;
    for (; *p != '\0'; p += CStrCharLength(p)) {
        if (*p == wanted) lastP = p;
    }
    return wanted == '\0' ? p : lastP;
}

char* TCMbStrTok(char* prmTextP, const char* prmDelimitersP) noexcept {
    if (prmTextP != nullptr) theTokenNextP = prmTextP;
    if (theTokenNextP == nullptr) return nullptr;
    if (prmDelimitersP == nullptr) prmDelimitersP = "";

    char* p = theTokenNextP;
    while (*p != '\0') {
        const uint32_t length = CStrCharLength(p);
        if (!IsCharInSet(p, length, prmDelimitersP)) break;
        p += length;
    }
    if (*p == '\0') {
        theTokenNextP = nullptr;
        return nullptr;
    }
    char* tokenP = p;
    while (*p != '\0') {
        const uint32_t length = CStrCharLength(p);
        if (IsCharInSet(p, length, prmDelimitersP)) {
            *p = '\0';
            // Only the delimiter's first byte was overwritten, so the scan resumes behind its full
            // length. "a,b" gives "a", then "b", then null.
            theTokenNextP = p + length;
            return tokenP;
        }
        p += length;
    }
    theTokenNextP = nullptr;
    return tokenP;
}

char* TCMbStrNCat(char* prmDestP, const char* prmSourceP, uint32_t prmCount) noexcept {
    if (prmDestP == nullptr) return nullptr;
    char* endP = prmDestP + std::strlen(prmDestP);
    // prmCount limits the source bytes without the terminator, so the destination needs room for
    // its old text plus prmCount + 1 bytes.
    const uint32_t taken = prmSourceP == nullptr ? 0 : WholeCharBytes(prmSourceP, prmCount);
    if (taken != 0) std::memcpy(endP, prmSourceP, taken);
    endP[taken] = '\0';
    return prmDestP;
}

char* TCMbStrNCpy(char* prmDestP, const char* prmSourceP, uint32_t prmCount) noexcept {
    if (prmDestP == nullptr || prmCount == 0) return prmDestP;
    // Here prmCount is the size of the whole buffer, with one byte kept for the terminator: with
    // 5, "abcdef" is stored as "abcd". The memset below ends the text and clears the rest.
    const uint32_t taken = prmSourceP == nullptr ? 0 : WholeCharBytes(prmSourceP, prmCount - 1);
    if (taken != 0) std::memcpy(prmDestP, prmSourceP, taken);
    std::memset(prmDestP + taken, 0, prmCount - taken);
    return prmDestP;
}

int TCMbStrICmp(const char* prmAP, const char* prmBP) noexcept {
    // Null compares as an empty text, and the largest count serves as no limit, so the comparison
    // ends at a difference or a terminator.
    return CompareIgnoringCase(prmAP != nullptr ? prmAP : "", prmBP != nullptr ? prmBP : "", UINT32_MAX);
}

int TCMbStrNICmp(const char* prmAP, const char* prmBP, uint32_t prmCount) noexcept {
    return CompareIgnoringCase(prmAP != nullptr ? prmAP : "", prmBP != nullptr ? prmBP : "", prmCount);
}

char* TCMbStrUpr(char* prmTextP) noexcept { return MapFirstBytes<CToUpper>(prmTextP); }
char* TCMbStrLwr(char* prmTextP) noexcept { return MapFirstBytes<CToLower>(prmTextP); }
