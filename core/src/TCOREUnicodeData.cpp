/*
 * Fills a table of character records from a text file with semicolon-separated fields, using the
 * hexadecimal code in a line's first field as the index. One cursor moves through each line and
 * every read leaves it behind the field's semicolon, so the reads must follow the order of the
 * fields. At a line end the cursor stays where it is, and missing fields come out as empty text or
 * 0. Names are stored as positions in fixed arrays, and numbers are parsed in the "C" locale
 * whatever locale the process uses.
 */
#include "TCUnicodeData.h"

#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A name's position is the value stored in the records, so reordering these arrays changes the
// meaning of stored values.
constexpr const char* kCategoryNames[] = {"Mn", "Mc", "Me", "Nd", "Nl", "No", "Zs", "Zl", "Zp", "Cc",
                                          "Cf", "Cs", "Co", "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Pc",
                                          "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So"};
constexpr const char* kBidiNames[] = {"L", "R", "EN", "ES", "ET", "AN", "CS", "B", "S", "WS", "ON"};
constexpr const char* kTagNames[] = {"<font>",   "<noBreak>", "<initial>",  "<medial>",   "<final>", "<isolated>",
                                     "<circle>", "<super>",   "<sub>",      "<vertical>", "<wide>",  "<narrow>",
                                     "<small>",  "<square>",  "<fraction>", "<compat>"};

// A null or unknown name gives the last position: 29 ("So") for categories, 10 ("ON") for bidi
// classes and 15 ("<compat>") for tags.
template <std::size_t N>
uint32_t IndexOfName(const char* const (&prmNames)[N], const char* prmNameP) {
    if (prmNameP != nullptr) {
        for (std::size_t i = 0; i < N; ++i) {
            if (std::strcmp(prmNames[i], prmNameP) == 0) return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(N - 1);
}

bool IsLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Moves past the rest of the current field and its ';'.
void SkipField(const char*& prmCursorP) {
    while (!IsLineEnd(*prmCursorP) && *prmCursorP != ';') ++prmCursorP;
    if (*prmCursorP == ';') ++prmCursorP;
}

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// strtol in the "C" locale over the current field only.
int32_t ReadNumber(const char*& prmCursorP, int prmBase) {
    const char* endOfField = prmCursorP;
    while (!IsLineEnd(*endOfField) && *endOfField != ';') ++endOfField;
    const std::string field(prmCursorP, endOfField);
    // Parsing stops at the first character that is not a digit of the base, so an empty field
    // gives 0 and "1/2" gives 1.
    const long value = strtol_l(field.c_str(), nullptr, prmBase, CLocale());
    prmCursorP = endOfField;
    SkipField(prmCursorP);
    return static_cast<int32_t>(value);
}

// Takes an optional leading tag, then hexadecimal units separated by spaces: "<compat> 0020 0308"
// sets tag 15 and appends 0x0020 and 0x0308. Without a tag, the record keeps the one the caller
// has set.
void ParseDecomposition(const std::string& prmText, UnicodeCharRecord& prmRecord) {
    const char* p = prmText.c_str();
    if (*p == '<') {
        const char* tagEnd = std::strchr(p, ' ');
        const std::string tag = tagEnd != nullptr ? std::string(p, tagEnd) : std::string(p);
        prmRecord.decompositionTag = UnicodeTagFromName(tag.c_str());
        p = tagEnd != nullptr ? tagEnd + 1 : p + tag.size();
    }
    for (;;) {
        char* endP = nullptr;
        const long unit = strtol_l(p, &endP, 16, CLocale());
        // Nothing was consumed, so the text has ended or goes on with something that is not
        // hexadecimal.
        if (endP == p) break;
        prmRecord.decomposition.push_back(static_cast<uint16_t>(unit));
        p = endP;
        if (*p == ' ') ++p;
    }
}

}  // namespace

uint32_t UnicodeCategoryFromName(const char* prmNameP) { return IndexOfName(kCategoryNames, prmNameP); }
uint32_t UnicodeBidiFromName(const char* prmNameP) { return IndexOfName(kBidiNames, prmNameP); }
uint32_t UnicodeTagFromName(const char* prmNameP) { return IndexOfName(kTagNames, prmNameP); }

TCString ReadUnicodeField(const char*& prmCursorP) {
    const char* startP = prmCursorP;
    while (!IsLineEnd(*prmCursorP) && *prmCursorP != ';') ++prmCursorP;
    const std::string field(startP, prmCursorP);
    if (*prmCursorP == ';') ++prmCursorP;
    return TCString(field.c_str());
}

int32_t ReadUnicodeDecimal(const char*& prmCursorP) { return ReadNumber(prmCursorP, 10); }
int32_t ReadUnicodeHex(const char*& prmCursorP) { return ReadNumber(prmCursorP, 16); }

// prmTableP must have room for kUnicodeTableSize records. They are reset before the file is
// opened, so a failed load leaves default records and not the earlier contents.
bool LoadUnicodeData(UnicodeCharRecord* prmTableP, const char* prmFileNameP) {
    if (prmTableP == nullptr) return false;
    for (uint32_t i = 0; i < kUnicodeTableSize; ++i) prmTableP[i] = UnicodeCharRecord{};
    if (prmFileNameP == nullptr) return false;
    std::FILE* fileP = std::fopen(prmFileNameP, "rb");
    if (fileP == nullptr) return false;

    char line[4096];
    while (std::fgets(line, sizeof line, fileP) != nullptr) {
        // The rest of an over-long line is dropped, never read as a line of its own.
        if (std::strchr(line, '\n') == nullptr) {
            // A last line without a newline also comes here, and the loop then ends at once on
            // EOF.
            int c;
            while ((c = std::fgetc(fileP)) != EOF && c != '\n') {
            }
        }
        const char* cursorP = line;
        const TCString codeField = ReadUnicodeField(cursorP);
        if (codeField.IsEmpty()) continue;
        const unsigned long code = strtoul_l(codeField.CStr(), nullptr, 16, CLocale());
        // Codes above 0xFFFF are skipped, which keeps the index within 16 bits.
        if (code > 0xFFFF) continue;
        UnicodeCharRecord& record = prmTableP[code];

        record.name = ReadUnicodeField(cursorP);
        record.category = UnicodeCategoryFromName(ReadUnicodeField(cursorP).CStr());
        record.combiningClass = ReadUnicodeDecimal(cursorP);
        record.bidiClass = UnicodeBidiFromName(ReadUnicodeField(cursorP).CStr());
        // Copied, because the temporary that owns the field's text is gone after this statement.
        const std::string decomposition = ReadUnicodeField(cursorP).CStr();
        record.decimalDigitValue = ReadUnicodeDecimal(cursorP);
        record.digitValue = ReadUnicodeDecimal(cursorP);
        record.numericValue = ReadUnicodeDecimal(cursorP);
        record.mirrored = ReadUnicodeField(cursorP).Equals("Y");
        record.oldName = ReadUnicodeField(cursorP);
        record.comment = ReadUnicodeField(cursorP);
        record.uppercase = static_cast<uint16_t>(ReadUnicodeHex(cursorP));
        record.lowercase = static_cast<uint16_t>(ReadUnicodeHex(cursorP));
        record.titlecase = static_cast<uint16_t>(ReadUnicodeHex(cursorP));
        // The position of "<compat>", which therefore stays for a decomposition without a tag and
        // for an empty one.
        record.decompositionTag = 15;
        // If a code occurs twice, the later line replaces the earlier one; without this its units
        // would be appended.
        record.decomposition.clear();
        ParseDecomposition(decomposition, record);
    }
    std::fclose(fileP);
    return true;
}
