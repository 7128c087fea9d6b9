/*
 * Implements a text value held either as bytes or as 16-bit units, with a locale object doing the
 * storage work behind constructors, copies and width changes. Methods that read the text ask
 * IsWide first and then go through CStr or WCStr. Numbers are parsed from a byte copy by rules
 * that ignore the process locale, while ToText and FromText turn wide units into \xHHHH escapes
 * and back. Encipher and Decipher work on the raw storage bytes and need the same key, since both
 * seed the scrambler before the first byte.
 */
#include "TCLocaleString.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "RKSettings.h"
#include "TCRegEx.h"
#include "TCStringScrambler.h"

namespace {

constexpr uint32_t kNpos = TCLocaleString::npos;

// The number text in bytes: a wide unit above 0xFF can be no part of a
// number and reads as DEL, which stops every conversion.
std::string NumberText(const TCLocaleString& prmText) {
    if (!prmText.IsWide()) return prmText.CStr();
    std::string bytes;
    for (const TCWChar* unitsP = prmText.WCStr(); *unitsP != 0; ++unitsP) {
        // Cutting a wide unit down to its low byte could forge a digit: 0x0131 would turn into
        // 0x31, the character '1'.
        bytes.push_back(*unitsP <= 0xFF ? static_cast<char>(*unitsP) : '\x7F');
    }
    return bytes;
}

const char* SkipBlanksAndTabs(const char* prmTextP) {
    while (*prmTextP == ' ' || *prmTextP == '\t') ++prmTextP;
    return prmTextP;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal text as strtol/strtoul read it in the "C" locale: white space, an
// optional sign, digits. The magnitude saturates above 64 bits.
struct DecimalParse {
    bool negative = false;
    bool converted = false;
    bool overflow = false;
    // The value without its sign. Once overflow is set it no longer holds the number, so callers
    // test overflow first.
    uint64_t magnitude = 0;
    const char* endP = nullptr;
};

DecimalParse ParseDecimal(const char* prmTextP) {
    DecimalParse result;
    const char* p = prmTextP;
    while (IsCSpace(*p)) ++p;
    if (*p == '+' || *p == '-') {
        result.negative = *p == '-';
        ++p;
    }
    const char* digitsP = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, since the product itself could wrap. The loop goes on after an
        // overflow so that endP still lands behind the last digit.
        if (result.magnitude > (UINT64_MAX - digit) / 10) {
            result.overflow = true;
        } else {
            result.magnitude = result.magnitude * 10 + digit;
        }
    }
    result.converted = p != digitsP;
    // As with strtol, a text without digits gives back its start: for "  -" endP points at the
    // first blank, not behind the sign.
    result.endP = result.converted ? p : prmTextP;
    if (!result.converted) result.negative = false;
    return result;
}

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

template <class Unit>
unsigned CodeOf(Unit prmUnit) {
    // A plain char may be signed. Sign extension would turn byte 0xE9 into the unit 0xFFE9 and
    // force the result of FromTextUnits to be wide.
    if constexpr (sizeof(Unit) == 1) {
        return static_cast<unsigned char>(prmUnit);
    } else {
        return static_cast<unsigned>(prmUnit);
    }
}

int HexValue(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Undoes ToText over a text of n units. Never reads past the n units.
template <class Unit>
TCLocaleString FromTextUnits(const Unit* prmTextP, uint32_t n, bool prmUnescapeQuotes) {
    std::u16string units;
    units.reserve(n);
    uint32_t i = 0;
    while (i < n) {
        const unsigned c = CodeOf(prmTextP[i]);
        // Zero serves as the unit after the last one, so a backslash at the very end reaches the
        // last branch and is kept.
        const unsigned next = i + 1 < n ? CodeOf(prmTextP[i + 1]) : 0;
        if (c != '\\') {
            units.push_back(static_cast<TCWChar>(c));
            ++i;
        } else if (next == '"' && prmUnescapeQuotes) {
            units.push_back(u'"');
            i += 2;
        } else if (next == 'x' || next == 'X') {
            uint32_t value = 0;
            uint32_t digits = 0;
            // Takes one to four digits and stops at the first other unit: \x20AC gives 0x20AC and
            // moves i by 6, while \x41g gives 0x41 and leaves the g as plain text.
            while (digits < 4 && i + 2 + digits < n) {
                const int v = HexValue(CodeOf(prmTextP[i + 2 + digits]));
                if (v < 0) break;
                value = value * 16 + static_cast<uint32_t>(v);
                ++digits;
            }
            if (digits == 0) {  // no escape: the backslash stands for itself
                units.push_back(u'\\');
                ++i;
            } else {
                // A zero unit would end the text for code that reads up to the terminator, so
                // \x0000 is consumed and yields nothing.
                if (value != 0) units.push_back(static_cast<TCWChar>(value));
                i += 2 + digits;
            }
        } else {
            units.push_back(u'\\');
            ++i;
        }
    }

    TCLocaleString result;
    bool wide = false;
    // A single unit above 0xFF makes the entire result wide; otherwise every unit fits in a byte
    // and the text is stored narrow.
    for (TCWChar u : units) wide = wide || u > 0xFF;
    if (wide) {
        result.AssignW(units.c_str(), static_cast<uint32_t>(units.size()));
    } else {
        std::string bytes(units.begin(), units.end());
        result.Assign(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
    }
    return result;
}

}  // namespace

// The other constructors delegate here, so the locale is set and itsDataP is null before a locale
// method touches the object. As this constructor has finished by then, an exception from their
// bodies still runs the destructor.
TCLocaleString::TCLocaleString(TCStringLocaleBase* prmLocaleP)
    : itsLocaleP(prmLocaleP != nullptr ? prmLocaleP : GetDefaultStringLocale()), itsDataP(nullptr) {}

TCLocaleString::TCLocaleString(const char* prmTextP, TCStringLocaleBase* prmLocaleP) : TCLocaleString(prmLocaleP) {
    itsLocaleP->Assign(*this, prmTextP, npos);
}

TCLocaleString::TCLocaleString(const TCWChar* prmTextP, TCStringLocaleBase* prmLocaleP) : TCLocaleString(prmLocaleP) {
    itsLocaleP->AssignW(*this, prmTextP, npos);
}

TCLocaleString::TCLocaleString(uint32_t prmCount, char prmChar, TCStringLocaleBase* prmLocaleP)
    : TCLocaleString(prmLocaleP) {
    itsLocaleP->AssignRepeat(*this, prmChar, prmCount);
}

TCLocaleString::TCLocaleString(uint32_t prmCount, TCWChar prmChar, TCStringLocaleBase* prmLocaleP)
    : TCLocaleString(prmLocaleP) {
    itsLocaleP->AssignRepeatW(*this, prmChar, prmCount);
}

TCLocaleString::TCLocaleString(const TCLocaleString& prmOther) : TCLocaleString(prmOther.itsLocaleP) {
    TCStringLocaleBase::Copy(*this, prmOther);
}

TCLocaleString& TCLocaleString::operator=(const TCLocaleString& prmOther) {
    TCStringLocaleBase::Copy(*this, prmOther);
    return *this;
}

TCLocaleString::~TCLocaleString() { TCStringLocaleBase::FreeBuffer(*this); }

bool TCLocaleString::MakeNarrow() { return itsLocaleP->MakeNarrow(*this); }
bool TCLocaleString::MakeWide() { return itsLocaleP->MakeWide(*this); }

TCLocaleString TCLocaleString::SubString(uint32_t p, uint32_t n) const {
    TCLocaleString result(itsLocaleP);
    itsLocaleP->SubString(result, *this, p, n);
    return result;
}

TCLocaleString& TCLocaleString::ReplaceAll(const TCLocaleString& prmFind, const TCLocaleString& prmReplacement) {
    // Copies when either text is this string, which changes under the loop.
    const TCLocaleString find(prmFind);
    const TCLocaleString replacement(prmReplacement);
    const uint32_t findLength = find.Length();
    // An empty search text would let the loop find hits without erasing anything, so the string
    // stays as it is.
    if (findLength == 0) return *this;
    const uint32_t replacementLength = replacement.Length();
    uint32_t position = 0;
    for (;;) {
        const uint32_t hit = find.IsWide() ? FindW(find.WCStr(), position) : Find(find.CStr(), position);
        if (hit == npos) break;
        Erase(hit, findLength);
        if (replacement.HasBuffer()) {
            if (replacement.IsWide()) {
                InsertW(hit, replacement.WCStr());
            } else {
                Insert(hit, replacement.CStr());
            }
        }
        // Resumes behind the inserted text, so a replacement that contains the search text is not
        // searched again. Replacing "a" by "aa" in "aba" hits at 0, goes on from 2, hits at 3 and
        // ends with "aabaa".
        position = hit + replacementLength;
    }
    return *this;
}

// Values out of range are clamped and flagged false; a text without digits gives 0 and false. The
// number must also reach the end of the text, so "12 " returns 12 with false.
int32_t TCLocaleString::ToLong(bool* prmOkP) const {
    const std::string text = NumberText(*this);
    const DecimalParse parse = ParseDecimal(SkipBlanksAndTabs(text.c_str()));
    int32_t value = 0;
    bool inRange = !parse.overflow;
    if (parse.negative) {
        // The negative range goes one further than the positive one: -2147483648 has the magnitude
        // 2^31, which does not fit in int32_t, so the sign is applied in 64 bits.
        if (inRange && parse.magnitude <= uint64_t{1} << 31) {
            value = static_cast<int32_t>(-static_cast<int64_t>(parse.magnitude));
        } else {
            value = INT32_MIN;
            inRange = false;
        }
    } else if (inRange && parse.magnitude <= INT32_MAX) {
        value = static_cast<int32_t>(parse.magnitude);
    } else {
        value = INT32_MAX;
        inRange = false;
    }
    if (prmOkP != nullptr) *prmOkP = inRange && parse.converted && *parse.endP == '\0';
    return value;
}

uint32_t TCLocaleString::ToULong(bool* prmOkP) const {
    const std::string text = NumberText(*this);
    const DecimalParse parse = ParseDecimal(SkipBlanksAndTabs(text.c_str()));
    uint32_t value = 0;
    bool inRange = !parse.overflow && parse.magnitude <= UINT32_MAX;
    if (!inRange) {
        value = UINT32_MAX;
    } else {
        // As strtoul: a minus sign negates in the unsigned type.
        value = static_cast<uint32_t>(parse.magnitude);
        // "-1" has the magnitude 1 and returns 4294967295 with the flag true, as the range test
        // looks at the magnitude alone.
        if (parse.negative) value = 0u - value;
    }
    if (prmOkP != nullptr) *prmOkP = inRange && parse.converted && *parse.endP == '\0';
    return value;
}

double TCLocaleString::ToDouble(bool* prmOkP) const {
    const std::string text = NumberText(*this);
    const char* startP = SkipBlanksAndTabs(text.c_str());
    char* endP = nullptr;
    const int savedErrno = errno;
    // A range error shows up in errno, so it is cleared before the call and the caller's value is
    // put back afterwards. The "C" locale keeps '.' as the decimal point whatever the process has
    // set.
    errno = 0;
    const double value = strtod_l(startP, &endP, CLocale());
    const bool ok = errno == 0 && endP != startP && *endP == '\0';
    errno = savedErrno;
    if (prmOkP != nullptr) *prmOkP = ok;
    return value;
}

// The flag tells whether the text could be turned into bytes, not whether it holds a valid date,
// so a narrow text yields true at once.
TCDateTime TCLocaleString::ToDateTime(bool* prmOkP) const {
    if (!IsWide()) {
        if (prmOkP != nullptr) *prmOkP = true;
        return TCDateTime(CStr(), TCDateTime::kDefaultFormat);
    }
    TCLocaleString narrow(*this);
    const bool ok = narrow.MakeNarrow();
    if (prmOkP != nullptr) *prmOkP = ok;
    return ok ? TCDateTime(narrow.CStr(), TCDateTime::kDefaultFormat) : TCDateTime(0);
}

TCString TCLocaleString::ToText(bool prmEscapeQuotes) const {
    std::string text;
    if (!IsWide()) {
        for (const char* p = CStr(); *p != '\0'; ++p) {
            if (*p == '"' && prmEscapeQuotes) text.push_back('\\');
            text.push_back(*p);
        }
    } else {
        for (const TCWChar* unitsP = WCStr(); *unitsP != 0; ++unitsP) {
            if (*unitsP < 256) {
                if (*unitsP == u'"' && prmEscapeQuotes) text.push_back('\\');
                text.push_back(static_cast<char>(*unitsP));
            } else {
                char escape[8];
                // Four digits are the most FromTextUnits reads, so a hex digit that follows in the
                // text is not drawn into the escape. Six characters and the terminator fit in the
                // 8 bytes.
                std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(*unitsP));
                text += escape;
            }
        }
    }
    return TCString(text.c_str());
}

TCLocaleString TCLocaleString::FromText(const char* prmTextP, bool prmUnescapeQuotes) {
    const char* textP = prmTextP != nullptr ? prmTextP : "";
    return FromTextUnits(textP, static_cast<uint32_t>(std::char_traits<char>::length(textP)), prmUnescapeQuotes);
}

TCLocaleString TCLocaleString::FromTextW(const TCWChar* prmTextW, bool prmUnescapeQuotes) {
    const TCWChar* textP = prmTextW != nullptr ? prmTextW : u"";
    return FromTextUnits(textP, static_cast<uint32_t>(std::char_traits<TCWChar>::length(textP)), prmUnescapeQuotes);
}

std::ostream& operator<<(std::ostream& prmStream, const TCLocaleString& prmText) {
    if (!prmText.IsWide()) return prmStream << prmText.CStr();
    return prmStream << prmText.ToText(false).CStr();
}

// ---------------------------------------------------------------------------
// Password scrambler

namespace {

uint32_t UnitSize(const TCLocaleString& prmText) { return prmText.IsWide() ? 2 : 1; }

const unsigned char* StorageBytes(const TCLocaleString& prmText) {
    return prmText.IsWide() ? reinterpret_cast<const unsigned char*>(prmText.WCStr())
                            : reinterpret_cast<const unsigned char*>(prmText.CStr());
}

// Stores bytes (without terminator) as the text of a string of the given
// locale: one byte per character, or two bytes per unit, low byte first.
TCLocaleString FromStorageBytes(const std::string& prmBytes, TCStringLocaleBase* prmLocaleP) {
    TCLocaleString result(prmLocaleP);
    if (!prmLocaleP->IsWide()) {
        result.Assign(prmBytes.c_str(), static_cast<uint32_t>(prmBytes.size()));
    } else {
        // Rounds up so that an odd last byte gets a unit of its own with a zero high byte: 'A',
        // 'B', 'C' become 0x4241 and 0x0043.
        std::u16string units((prmBytes.size() + 1) / 2, u'\0');
        for (std::size_t i = 0; i < prmBytes.size(); ++i) {
            units[i / 2] = static_cast<TCWChar>(units[i / 2] |
                                                (static_cast<unsigned char>(prmBytes[i]) << (8 * (i % 2))));
        }
        result.AssignW(units.c_str(), static_cast<uint32_t>(units.size()));
    }
    return result;
}

}  // namespace

bool TCLocaleString::IsEnciphered() const {
    const uint32_t unit = UnitSize(*this);
    const uint32_t size = ByteSize();
    if (size < unit + 2) return false;
    const unsigned char* bytesP = StorageBytes(*this);
    // The marker sits right before the terminator. Narrow "DP{}" has ByteSize 5 and unit size 1,
    // so bytes 2 and 3 are tested. The size test above keeps these indexes from wrapping on a
    // short or empty string.
    return bytesP[size - unit - 2] == '{' && bytesP[size - unit - 1] == '}';
}

// Every text is scrambled, also one that already ends with the end marker,
// so a password is never sent in clear.
TCLocaleString TCLocaleString::Encipher(const char* prmKeyP, TCStringScrambler* prmScramblerP) const {
    TCStringScrambler localScrambler;
    TCStringScrambler& scrambler = prmScramblerP != nullptr ? *prmScramblerP : localScrambler;
    // Seeding comes before the first byte, also for a scrambler passed in by the caller. Decipher
    // does the same, and the two must stay alike.
    scrambler.Seed(prmKeyP != nullptr ? prmKeyP : RK_CALL_DEFAULT_KEY);

    const uint32_t size = ByteSize();
    // The terminator is not scrambled. A string of ByteSize 0 has none, and the subtraction would
    // wrap.
    const uint32_t plainBytes = size > 0 ? size - UnitSize(*this) : 0;
    const unsigned char* bytesP = StorageBytes(*this);
    std::string letters;
    letters.reserve(2 * std::size_t{plainBytes} + 2);
    for (uint32_t i = 0; i < plainBytes; ++i) {
        const uint8_t y = scrambler.NextByte(bytesP[i]);
        // Each byte becomes two letters from A to P, high half first: 0x3F gives D and P. The
        // output thus holds no zero byte that could end the text early.
        letters.push_back(static_cast<char>('A' + (y >> 4)));
        letters.push_back(static_cast<char>('A' + (y & 15)));
    }
    letters += "{}";
    // Letters and marker together make an even number of bytes, so a wide locale packs them into
    // whole units: three wide characters give 12 letters and 7 units.
    return FromStorageBytes(letters, itsLocaleP);
}

TCLocaleString TCLocaleString::Decipher(const char* prmKeyP, TCStringScrambler* prmScramblerP) const {
    // Text without the marker comes back unchanged, so a caller need not ask IsEnciphered first.
    if (!IsEnciphered()) return *this;
    TCStringScrambler localScrambler;
    TCStringScrambler& scrambler = prmScramblerP != nullptr ? *prmScramblerP : localScrambler;
    scrambler.Seed(prmKeyP != nullptr ? prmKeyP : RK_CALL_DEFAULT_KEY);

    // Leaves out terminator and marker, which IsEnciphered has found to be there: "DP{}" gives (5
    // - 3) / 2 = 1 pair, and D and P join to 0x3F again.
    const uint32_t pairs = (ByteSize() - (UnitSize(*this) + 2)) / 2;
    const unsigned char* bytesP = StorageBytes(*this);
    std::string plain;
    plain.reserve(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
        const unsigned c1 = bytesP[2 * i];
        const unsigned c2 = bytesP[2 * i + 1];
        const uint8_t x = static_cast<uint8_t>((((c1 - 'A') << 4) | (c2 - 'A')) & 0xFFu);
        plain.push_back(static_cast<char>(scrambler.NextByte(x)));
    }
    return FromStorageBytes(plain, itsLocaleP);
}

// ---------------------------------------------------------------------------
// Regular-expression match of a locale string

bool TCRegEx::RegExMatch(const TCLocaleString& prmText) const {
    // The stored width picks the matcher, so the text is matched in place without a conversion
    // here.
    return prmText.IsWide() ? RegExMatchWide(prmText.WCStr()) : RegExMatchBytes(prmText.CStr());
}
