#pragma once
// TCString: the library's narrow (byte) string. It owns its buffer, copies
// deeply, keeps its text zero-terminated and grows its buffer to the next
// multiple of 16 bytes above the length. Searches step by whole characters of
// the current C locale, so that nothing matches inside a double-byte character.
// Positions are byte offsets; npos means "not found".
#include <cstdint>

class TCString {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    TCString() noexcept : itsLength(0), itsCapacity(0), itsDataP(nullptr) {}
    TCString(const char* prmTextP);  // null gives ""
    TCString(char prmChar, uint32_t prmCount);
    TCString(const TCString& prmOther);
    TCString(TCString&& prmOther) noexcept;
    ~TCString();

    TCString& operator=(const TCString& prmOther);
    TCString& operator=(TCString&& prmOther);
    TCString& operator=(const char* prmTextP);  // null gives ""

    TCString& operator+=(const TCString& prmOther) { return Append(prmOther); }
    TCString& operator+=(const char* prmTextP) { return Append(prmTextP); }
    TCString& operator+=(char prmChar) { return Append(prmChar); }
    TCString& Append(const TCString& prmOther);
    TCString& Append(const char* prmTextP);
    TCString& Append(char prmChar) {
        if (itsCapacity > itsLength + 1) {
            itsDataP[itsLength++] = prmChar;
            itsDataP[itsLength] = '\0';
        } else {
            AppendBytes(&prmChar, 1);
        }
        return *this;
    }

    uint32_t Length() const noexcept { return itsLength; }
    uint32_t Capacity() const noexcept { return itsCapacity; }
    bool IsEmpty() const noexcept { return itsLength == 0; }
    // The text; "" when the string has no buffer.
    const char* CStr() const noexcept { return itsDataP != nullptr ? itsDataP : ""; }

    // Byte access; an index beyond the text throws std::out_of_range (the
    // const form may read the terminating zero).
    char operator[](uint32_t prmIndex) const;
    char& operator[](uint32_t prmIndex);

    // The bytes from prmPosition on, at most prmCount of them. A position
    // beyond the length throws std::out_of_range.
    TCString SubString(uint32_t prmPosition, uint32_t prmCount = npos) const;

    void ToUpper();
    void ToLower();
    // Remove trailing / leading characters that are in the set (a null or
    // empty set removes nothing).
    void TrimRight(const char* prmSetP);
    void TrimLeft(const char* prmSetP);
    // n = 0 releases the buffer; a longer n fills with prmFill; a shorter cuts.
    void Resize(uint32_t prmLength, char prmFill);

    uint32_t Find(const char* prmTextP, uint32_t prmStart = 0) const;
    uint32_t Find(const TCString& prmText, uint32_t prmStart = 0) const { return Find(prmText.CStr(), prmStart); }
    uint32_t Find(char prmChar, uint32_t prmStart = 0) const;
    uint32_t RFind(const char* prmTextP, uint32_t prmLast = npos) const;
    uint32_t RFind(const TCString& prmText, uint32_t prmLast = npos) const { return RFind(prmText.CStr(), prmLast); }
    uint32_t RFind(char prmChar, uint32_t prmLast = npos) const;
    uint32_t FindFirstOf(const char* prmSetP, uint32_t prmStart = 0) const;
    uint32_t FindFirstOf(const TCString& prmSet, uint32_t prmStart = 0) const {
        return FindFirstOf(prmSet.CStr(), prmStart);
    }
    uint32_t FindFirstNotOf(const char* prmSetP, uint32_t prmStart = 0) const;
    uint32_t FindFirstNotOf(const TCString& prmSet, uint32_t prmStart = 0) const {
        return FindFirstNotOf(prmSet.CStr(), prmStart);
    }
    uint32_t FindLastOf(const char* prmSetP, uint32_t prmLast = npos) const;
    uint32_t FindLastOf(const TCString& prmSet, uint32_t prmLast = npos) const {
        return FindLastOf(prmSet.CStr(), prmLast);
    }
    uint32_t FindLastNotOf(const char* prmSetP, uint32_t prmLast = npos) const;
    uint32_t FindLastNotOf(const TCString& prmSet, uint32_t prmLast = npos) const {
        return FindLastNotOf(prmSet.CStr(), prmLast);
    }

    // A null text equals only an empty string. Ignoring case compares with
    // TCMbStrICmp.
    bool Equals(const char* prmTextP, bool prmIgnoreCase = false) const;
    bool Equals(const TCString& prmText, bool prmIgnoreCase = false) const {
        return Equals(prmText.CStr(), prmIgnoreCase);
    }

    friend bool operator==(const TCString& prmA, const TCString& prmB) { return prmA.Equals(prmB); }
    friend bool operator==(const TCString& prmA, const char* prmB) { return prmA.Equals(prmB); }
    // Unsigned byte order; on a common prefix the shorter string is smaller.
    friend bool operator<(const TCString& prmA, const TCString& prmB) {
        return prmA.Compare(prmB.CStr(), prmB.itsLength) < 0;
    }
    friend bool operator<(const TCString& prmA, const char* prmB);
    friend bool operator<(const char* prmA, const TCString& prmB);
    friend bool operator>(const TCString& prmA, const TCString& prmB) { return prmB < prmA; }
    friend bool operator>(const TCString& prmA, const char* prmB) { return prmB < prmA; }
    friend bool operator>(const char* prmA, const TCString& prmB) { return prmB < prmA; }

private:
    int Compare(const char* prmTextP, uint32_t prmLength) const noexcept;
    // Makes room for prmLength bytes plus the terminator (growth rule),
    // keeping the first prmKeep bytes of the old text.
    void Reserve(uint32_t prmLength, uint32_t prmKeep);
    void Store(const char* prmTextP, uint32_t prmLength);
    void AppendBytes(const char* prmTextP, uint32_t prmLength);
    void ReleaseBuffer() noexcept;

    uint32_t itsLength;
    uint32_t itsCapacity;
    char* itsDataP;
};

TCString operator+(const TCString& prmA, const TCString& prmB);
TCString operator+(const TCString& prmA, const char* prmB);

// Multibyte-aware C-string functions. They step by whole characters of the
// current C locale (one byte per character when MB_CUR_MAX is below 2); a
// byte that does not start a valid character counts as one byte.

// Byte length of the character at prmTextP, at most prmAvailable (>= 1).
uint32_t TCMbCharLength(const char* prmTextP, uint32_t prmAvailable) noexcept;
const char* TCMbNext(const char* prmTextP) noexcept;
const char* TCMbStrStr(const char* prmTextP, const char* prmSubP) noexcept;
const char* TCMbStrRStr(const char* prmTextP, const char* prmSubP) noexcept;
const char* TCMbStrChr(const char* prmTextP, int prmChar) noexcept;
const char* TCMbStrRChr(const char* prmTextP, int prmChar) noexcept;
// Splits like strtok; the position it continues from is kept per thread.
char* TCMbStrTok(char* prmTextP, const char* prmDelimitersP) noexcept;
// Appends at most prmCount bytes of whole characters and a terminating zero
// (prmDestP needs room for strlen(prmDestP) + prmCount + 1 bytes).
char* TCMbStrNCat(char* prmDestP, const char* prmSourceP, uint32_t prmCount) noexcept;
// Writes exactly prmCount bytes into prmDestP: at most prmCount - 1 bytes of
// whole characters, then zeros, so the result is always terminated inside
// the prmCount bytes. Nothing is written when prmCount is 0.
char* TCMbStrNCpy(char* prmDestP, const char* prmSourceP, uint32_t prmCount) noexcept;
int TCMbStrICmp(const char* prmAP, const char* prmBP) noexcept;
int TCMbStrNICmp(const char* prmAP, const char* prmBP, uint32_t prmCount) noexcept;
char* TCMbStrUpr(char* prmTextP) noexcept;
char* TCMbStrLwr(char* prmTextP) noexcept;

// Forms for writable texts, as the C library's string functions have them.
inline char* TCMbNext(char* prmTextP) noexcept {
    return const_cast<char*>(TCMbNext(static_cast<const char*>(prmTextP)));
}
inline char* TCMbStrStr(char* prmTextP, const char* prmSubP) noexcept {
    return const_cast<char*>(TCMbStrStr(static_cast<const char*>(prmTextP), prmSubP));
}
inline char* TCMbStrRStr(char* prmTextP, const char* prmSubP) noexcept {
    return const_cast<char*>(TCMbStrRStr(static_cast<const char*>(prmTextP), prmSubP));
}
inline char* TCMbStrChr(char* prmTextP, int prmChar) noexcept {
    return const_cast<char*>(TCMbStrChr(static_cast<const char*>(prmTextP), prmChar));
}
inline char* TCMbStrRChr(char* prmTextP, int prmChar) noexcept {
    return const_cast<char*>(TCMbStrRChr(static_cast<const char*>(prmTextP), prmChar));
}
