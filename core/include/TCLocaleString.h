#pragma once
// A string whose representation and every operation belong to its locale:
// bytes for a narrow locale, 16-bit units for a wide one. Storing text of the
// other width moves the string to its locale's counterpart of that width.
// The string does not count its locale: the locale must outlive it (the
// default locale and every counterpart live until the library is unloaded).
#include <cstdint>
#include <iosfwd>

#include "TCDateTime.h"
#include "TCStringLocale.h"

class TCStringScrambler;

class TCLocaleString {
public:
    static constexpr uint32_t npos = TCStringLocaleBase::npos;

    // A null locale means the default locale.
    explicit TCLocaleString(TCStringLocaleBase* prmLocaleP = nullptr);
    TCLocaleString(const char* prmTextP, TCStringLocaleBase* prmLocaleP = nullptr);
    TCLocaleString(const TCWChar* prmTextP, TCStringLocaleBase* prmLocaleP = nullptr);
    TCLocaleString(uint32_t prmCount, char prmChar, TCStringLocaleBase* prmLocaleP = nullptr);
    TCLocaleString(uint32_t prmCount, TCWChar prmChar, TCStringLocaleBase* prmLocaleP = nullptr);
    TCLocaleString(const TCLocaleString& prmOther);
    TCLocaleString& operator=(const TCLocaleString& prmOther);
    ~TCLocaleString();

    TCStringLocaleBase* GetLocale() const noexcept { return itsLocaleP; }
    bool IsWide() const noexcept { return itsLocaleP->IsWide(); }
    bool HasBuffer() const noexcept { return itsDataP != nullptr; }

    bool NeedsWide() const { return itsLocaleP->NeedsWide(*this); }
    void AssignRepeatW(TCWChar c, uint32_t n) { itsLocaleP->AssignRepeatW(*this, c, n); }
    void AssignRepeat(char c, uint32_t n) { itsLocaleP->AssignRepeat(*this, c, n); }
    void AssignW(const TCWChar* prmTextP, uint32_t prmLimit = npos) { itsLocaleP->AssignW(*this, prmTextP, prmLimit); }
    void Assign(const char* prmTextP, uint32_t prmLimit = npos) { itsLocaleP->Assign(*this, prmTextP, prmLimit); }
    bool MakeNarrow();
    bool MakeWide();
    const char* CStr() const { return itsLocaleP->CStr(*this); }
    const TCWChar* WCStr() const { return itsLocaleP->WCStr(*this); }
    uint32_t Length() const { return itsLocaleP->Length(*this); }
    uint32_t ByteSize() const { return itsLocaleP->ByteSize(*this); }
    void ToUpper() { itsLocaleP->ToUpper(*this); }
    void ToLower() { itsLocaleP->ToLower(*this); }
    TCLocaleString SubString(uint32_t p, uint32_t n = npos) const;
    void Erase(uint32_t p, uint32_t n = npos) { itsLocaleP->Erase(*this, p, n); }
    void InsertW(uint32_t p, const TCWChar* prmTextP) { itsLocaleP->InsertW(*this, p, prmTextP); }
    void Insert(uint32_t p, const char* prmTextP) { itsLocaleP->Insert(*this, p, prmTextP); }
    void InsertChar(uint32_t p, char c) { itsLocaleP->InsertChar(*this, p, c); }
    void InsertCharW(uint32_t p, TCWChar c) { itsLocaleP->InsertCharW(*this, p, c); }
    void TrimRight(TCWChar c = u' ', uint32_t p = npos) { itsLocaleP->TrimRight(*this, c, p); }
    void TrimLeft(TCWChar c = u' ', uint32_t p = 0) { itsLocaleP->TrimLeft(*this, c, p); }
    uint32_t FindFirstOfW(const TCWChar* prmSetP, uint32_t p = 0) const {
        return itsLocaleP->FindFirstOfW(*this, prmSetP, p);
    }
    uint32_t FindFirstOf(const char* prmSetP, uint32_t p = 0) const {
        return itsLocaleP->FindFirstOf(*this, prmSetP, p);
    }
    uint32_t FindFirstNotOfW(const TCWChar* prmSetP, uint32_t p = 0) const {
        return itsLocaleP->FindFirstNotOfW(*this, prmSetP, p);
    }
    uint32_t FindFirstNotOf(const char* prmSetP, uint32_t p = 0) const {
        return itsLocaleP->FindFirstNotOf(*this, prmSetP, p);
    }
    uint32_t FindLastOfW(const TCWChar* prmSetP, uint32_t p = npos) const {
        return itsLocaleP->FindLastOfW(*this, prmSetP, p);
    }
    uint32_t FindLastOf(const char* prmSetP, uint32_t p = npos) const {
        return itsLocaleP->FindLastOf(*this, prmSetP, p);
    }
    uint32_t FindLastNotOfW(const TCWChar* prmSetP, uint32_t p = npos) const {
        return itsLocaleP->FindLastNotOfW(*this, prmSetP, p);
    }
    uint32_t FindLastNotOf(const char* prmSetP, uint32_t p = npos) const {
        return itsLocaleP->FindLastNotOf(*this, prmSetP, p);
    }
    uint32_t RFindChar(char c, uint32_t p = npos) const { return itsLocaleP->RFindChar(*this, c, p); }
    uint32_t RFindCharW(TCWChar c, uint32_t p = npos) const { return itsLocaleP->RFindCharW(*this, c, p); }
    uint32_t RFindW(const TCWChar* prmTextP, uint32_t p = npos) const { return itsLocaleP->RFindW(*this, prmTextP, p); }
    uint32_t RFind(const char* prmTextP, uint32_t p = npos) const { return itsLocaleP->RFind(*this, prmTextP, p); }
    uint32_t FindCharW(TCWChar c, uint32_t p = 0) const { return itsLocaleP->FindCharW(*this, c, p); }
    uint32_t FindChar(char c, uint32_t p = 0) const { return itsLocaleP->FindChar(*this, c, p); }
    uint32_t FindW(const TCWChar* prmTextP, uint32_t p = 0) const { return itsLocaleP->FindW(*this, prmTextP, p); }
    uint32_t Find(const char* prmTextP, uint32_t p = 0) const { return itsLocaleP->Find(*this, prmTextP, p); }

    int Compare(const char* prmTextP) const { return itsLocaleP->Compare(*this, prmTextP); }
    int CompareW(const TCWChar* prmTextP) const { return itsLocaleP->CompareW(*this, prmTextP); }
    int CompareFolded(const char* prmTextP) const { return itsLocaleP->CompareFolded(*this, prmTextP); }
    int CompareFoldedW(const TCWChar* prmTextP) const { return itsLocaleP->CompareFoldedW(*this, prmTextP); }

    // Replaces every occurrence of the text to find, left to right; inserted
    // text is never searched again. An empty text to find changes nothing.
    TCLocaleString& ReplaceAll(const TCLocaleString& prmFind, const TCLocaleString& prmReplacement);

    // Decimal conversions with 32-bit range: out of range gives the limit and
    // failure. The flag is true only when the whole text (after leading
    // blanks and tabs) is the number. Independent of the host's locale.
    int32_t ToLong(bool* prmOkP = nullptr) const;
    int32_t ToInt(bool* prmOkP = nullptr) const { return ToLong(prmOkP); }
    uint32_t ToULong(bool* prmOkP = nullptr) const;
    uint32_t ToUInt(bool* prmOkP = nullptr) const { return ToULong(prmOkP); }
    double ToDouble(bool* prmOkP = nullptr) const;
    // The text read in the default date form "%Y/%m/%d %H:%M:%S"; the flag is
    // false only when a wide string cannot be narrowed (the result is then 0).
    TCDateTime ToDateTime(bool* prmOkP = nullptr) const;

    // The narrow text form: a wide unit of 256 or above is written "\xHHHH";
    // with quote escaping a double quote gets a backslash before it.
    TCString ToText(bool prmEscapeQuotes) const;
    // The reverse of ToText, into a string of the default locale.
    static TCLocaleString FromText(const char* prmTextP, bool prmUnescapeQuotes);
    static TCLocaleString FromTextW(const TCWChar* prmTextW, bool prmUnescapeQuotes);

    // Password scrambler: two letters 'A'..'P' per byte of the storage, then "{}".
    bool IsEnciphered() const;
    TCLocaleString Encipher(const char* prmKeyP, TCStringScrambler* prmScramblerP) const;
    TCLocaleString Decipher(const char* prmKeyP, TCStringScrambler* prmScramblerP) const;

private:
    friend class TCStringLocaleBase;

    TCStringLocaleBase* itsLocaleP;
    void* itsDataP;
};

// A narrow string writes its text; a wide one its ToText form without quote escaping.
std::ostream& operator<<(std::ostream& prmStream, const TCLocaleString& prmText);
