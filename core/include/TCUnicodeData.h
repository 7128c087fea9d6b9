#pragma once
// Reads a text file in the format of the Unicode Character Database's
// UnicodeData file (one line per code point, fields separated by ';') into a
// table of 65,536 character records, one per 16-bit code unit.
#include <cstdint>
#include <vector>

#include "TCString.h"

struct UnicodeCharRecord {
    TCString name;
    uint32_t category = 29;
    int32_t combiningClass = 0;
    uint32_t bidiClass = 10;
    uint32_t decompositionTag = 15;
    std::vector<uint16_t> decomposition;
    int32_t decimalDigitValue = 0;
    int32_t digitValue = 0;
    int32_t numericValue = 0;
    bool mirrored = false;
    TCString oldName;
    TCString comment;
    uint16_t uppercase = 0xFFFE;
    uint16_t lowercase = 0xFFFE;
    uint16_t titlecase = 0xFFFE;
};

constexpr uint32_t kUnicodeTableSize = 65536;

// Fills the caller's table of kUnicodeTableSize records: every record is reset
// to its defaults, then each line of the file fills the record of its code
// point. Lines for code points above U+FFFF are skipped. False when the file
// cannot be opened.
bool LoadUnicodeData(UnicodeCharRecord* prmTableP, const char* prmFileNameP);

// Field readers on a cursor into a line; each consumes its field and the ';'
// after it, and never reads past the end of the line.
TCString ReadUnicodeField(const char*& prmCursorP);
int32_t ReadUnicodeDecimal(const char*& prmCursorP);
int32_t ReadUnicodeHex(const char*& prmCursorP);

// Numbers by exact name; an unknown name gives the table's last number.
uint32_t UnicodeCategoryFromName(const char* prmNameP);
uint32_t UnicodeBidiFromName(const char* prmNameP);
uint32_t UnicodeTagFromName(const char* prmNameP);
