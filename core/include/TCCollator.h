#pragma once
// Collators order two strings (wide/wide, wide/narrow, narrow/narrow) and
// return a negative number, zero or a positive number. The table collators
// weigh each character through a table of 65,536 16-bit weights, the small
// ones through 256 byte weights. Narrow characters are unsigned bytes; wide
// text is 16-bit units. A null text reads as the empty text.
#include <array>
#include <cstdint>

#include "TCRefCount.h"

using TCWChar = char16_t;

// Base character of every 16-bit unit: the unit with its accents and other
// marks removed (the first character of its decomposition), or the unit itself.
extern const std::array<unsigned short, 65536> TCBaseCharacterTable;

class TCCollatorRefCount : public TCRefCountI {};

class TCCollator : public virtual TCCollatorRefCount {
public:
    virtual int Compare(const TCWChar* prmAP, const TCWChar* prmBP) const = 0;
    // Widens b (each byte the unit of the same value) and compares wide/wide.
    virtual int Compare(const TCWChar* prmAP, const char* prmBP) const;
    virtual int Compare(const char* prmAP, const char* prmBP) const = 0;
};

template <class Unit>
class TCCollatingTable;

template <>
class TCCollatingTable<unsigned short> : public virtual TCCollatorRefCount {
public:
    unsigned short Weight(unsigned prmUnit) const noexcept { return itsWeights[prmUnit & 0xFFFFu]; }

protected:
    // Identity weights, then accent folding, then case folding, as asked.
    TCCollatingTable(bool prmFoldAccents, bool prmFoldCase) noexcept;
    std::array<unsigned short, 65536> itsWeights;
};

template <>
class TCCollatingTable<char> : public virtual TCCollatorRefCount {
public:
    unsigned char Weight(unsigned char prmByte) const noexcept { return itsWeights[prmByte]; }

protected:
    TCCollatingTable(bool prmFoldAccents, bool prmFoldCase) noexcept;
    std::array<unsigned char, 256> itsWeights;
};

// Weight of a character is its code value, so this orders by code.
class TCTableCollator : public TCCollator, public TCCollatingTable<unsigned short> {
public:
    TCTableCollator() noexcept : TCTableCollator(false, false) {}
    using TCCollator::Compare;
    int Compare(const TCWChar* prmAP, const TCWChar* prmBP) const override;
    int Compare(const TCWChar* prmAP, const char* prmBP) const override;
    int Compare(const char* prmAP, const char* prmBP) const override;

protected:
    TCTableCollator(bool prmFoldAccents, bool prmFoldCase) noexcept
        : TCCollatingTable<unsigned short>(prmFoldAccents, prmFoldCase) {}
};

class TCTableIgnoreCaseCollator : public TCTableCollator {
public:
    TCTableIgnoreCaseCollator() noexcept : TCTableCollator(false, true) {}
};
class TCTableIgnoreAccentCollator : public TCTableCollator {
public:
    TCTableIgnoreAccentCollator() noexcept : TCTableCollator(true, false) {}
};
class TCTableIgnoreCaseAndAccentCollator : public TCTableCollator {
public:
    TCTableIgnoreCaseAndAccentCollator() noexcept : TCTableCollator(true, true) {}
};
class TCTableSortCaseCollator : public TCTableCollator {};
class TCTableSortAccentCollator : public TCTableCollator {};
class TCTableSortCaseAndAccentCollator : public TCTableCollator {};

// Compares only up to the end of the shorter text: a string equals its prefixes.
// A wide unit of 256 or above weighs its own value.
class TCSmallTableCollator : public TCCollator, public TCCollatingTable<char> {
public:
    TCSmallTableCollator() noexcept : TCSmallTableCollator(false, false) {}
    using TCCollator::Compare;
    int Compare(const TCWChar* prmAP, const TCWChar* prmBP) const override;
    int Compare(const TCWChar* prmAP, const char* prmBP) const override;
    int Compare(const char* prmAP, const char* prmBP) const override;

protected:
    TCSmallTableCollator(bool prmFoldAccents, bool prmFoldCase) noexcept
        : TCCollatingTable<char>(prmFoldAccents, prmFoldCase) {}
};

class TCSmallTableIgnoreCaseCollator : public TCSmallTableCollator {
public:
    TCSmallTableIgnoreCaseCollator() noexcept : TCSmallTableCollator(false, true) {}
};
class TCSmallTableIgnoreAccentCollator : public TCSmallTableCollator {
public:
    TCSmallTableIgnoreAccentCollator() noexcept : TCSmallTableCollator(true, false) {}
};
class TCSmallTableIgnoreCaseAndAccentCollator : public TCSmallTableCollator {
public:
    TCSmallTableIgnoreCaseAndAccentCollator() noexcept : TCSmallTableCollator(true, true) {}
};

// Order of the code values (unsigned bytes, 16-bit units).
class TCBinaryCollator : public TCCollator {
public:
    using TCCollator::Compare;
    int Compare(const TCWChar* prmAP, const TCWChar* prmBP) const override;
    int Compare(const TCWChar* prmAP, const char* prmBP) const override;
    int Compare(const char* prmAP, const char* prmBP) const override;
};

// Collation of the "C" locale, which is the order of the code values; it does
// not follow the host process's locale.
class TCSystemCollator : public TCBinaryCollator {};

// Compares ignoring the case of ASCII letters.
class TCNoCaseCollator : public TCCollator {
public:
    using TCCollator::Compare;
    int Compare(const TCWChar* prmAP, const TCWChar* prmBP) const override;
    int Compare(const TCWChar* prmAP, const char* prmBP) const override;
    int Compare(const char* prmAP, const char* prmBP) const override;
};
