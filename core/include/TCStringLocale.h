#pragma once
// String locales: the objects that give a TCLocaleString its representation
// and operations. A narrow locale keeps text as bytes (each byte the character
// of its value, 0 to 255); a wide locale keeps 16-bit units. Each locale holds
// an ordinary collator, a folding collator (ignores case and accents) and a
// converter between multibyte text and locale strings, and can make its
// counterpart of the other width; counterparts live in a process-wide registry.
//
// Positions and lengths count characters (bytes or units); a search returns
// npos when it finds nothing.
#include <atomic>
#include <cstdint>

#include "TCCollator.h"
#include "TCRefCount.h"
#include "TCString.h"

class TCLocaleString;

// Turns multibyte text (a narrow C string) into a locale string and back.
class TCMbStringConverter : public TCRefCountI {
public:
    // Replaces the target; it keeps its locale family but may move to the
    // counterpart of the other width.
    virtual void Decode(TCLocaleString& prmTarget, const char* prmTextP) const = 0;
    virtual TCString Encode(const TCLocaleString& prmText) const = 0;
};

// Each byte is the character of the same value; a unit above 0xFF encodes to '?'.
class TCLatinStringConverter : public TCMbStringConverter {
public:
    void Decode(TCLocaleString& prmTarget, const char* prmTextP) const override;
    TCString Encode(const TCLocaleString& prmText) const override;
};

class TCStringLocaleBase : public TC_RefCount<TCMultiThreadCounter> {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    ~TCStringLocaleBase() override;
    TCStringLocaleBase(const TCStringLocaleBase&) = delete;
    TCStringLocaleBase& operator=(const TCStringLocaleBase&) = delete;

    bool IsWide() const noexcept { return itsWide; }

    virtual bool NeedsWide(const TCLocaleString& s) const = 0;
    virtual void AssignRepeatW(TCLocaleString& s, TCWChar c, uint32_t n) = 0;
    virtual void AssignRepeat(TCLocaleString& s, char c, uint32_t n) = 0;
    virtual void AssignW(TCLocaleString& s, const TCWChar* prmTextP, uint32_t prmLimit) = 0;
    virtual void Assign(TCLocaleString& s, const char* prmTextP, uint32_t prmLimit) = 0;
    // Move s to the counterpart of the other width; MakeNarrow fails (false,
    // s unchanged) when s holds a unit above 0xFF.
    virtual bool MakeNarrow(TCLocaleString& s);
    virtual bool MakeWide(TCLocaleString& s);
    // The buffer of the locale's own width, "" without a buffer, null when s
    // has a buffer of the other width.
    virtual const char* CStr(const TCLocaleString& s) const = 0;
    virtual const TCWChar* WCStr(const TCLocaleString& s) const = 0;
    virtual uint32_t Length(const TCLocaleString& s) const = 0;
    // (length + 1) * unit size; 0 without a buffer.
    virtual uint32_t ByteSize(const TCLocaleString& s) const = 0;
    virtual void ToUpper(TCLocaleString& s) = 0;
    virtual void ToLower(TCLocaleString& s) = 0;
    virtual void SubString(TCLocaleString& prmResult, const TCLocaleString& s, uint32_t p, uint32_t n) = 0;
    virtual void Erase(TCLocaleString& s, uint32_t p, uint32_t n) = 0;
    virtual void InsertW(TCLocaleString& s, uint32_t p, const TCWChar* prmTextP) = 0;
    virtual void Insert(TCLocaleString& s, uint32_t p, const char* prmTextP) = 0;
    virtual void TrimRight(TCLocaleString& s, TCWChar c, uint32_t p) = 0;
    virtual void TrimLeft(TCLocaleString& s, TCWChar c, uint32_t p) = 0;
    virtual uint32_t FindFirstOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindFirstOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindFirstNotOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindFirstNotOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindLastOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindLastOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindLastNotOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const = 0;
    virtual uint32_t FindLastNotOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const = 0;
    virtual uint32_t RFindChar(const TCLocaleString& s, char c, uint32_t p) const = 0;
    virtual uint32_t RFindCharW(const TCLocaleString& s, TCWChar c, uint32_t p) const = 0;
    virtual uint32_t RFindW(const TCLocaleString& s, const TCWChar* prmTextP, uint32_t p) const = 0;
    virtual uint32_t RFind(const TCLocaleString& s, const char* prmTextP, uint32_t p) const = 0;
    virtual uint32_t FindCharW(const TCLocaleString& s, TCWChar c, uint32_t p) const = 0;
    virtual uint32_t FindChar(const TCLocaleString& s, char c, uint32_t p) const = 0;
    virtual uint32_t FindW(const TCLocaleString& s, const TCWChar* prmTextP, uint32_t p) const = 0;
    virtual uint32_t Find(const TCLocaleString& s, const char* prmTextP, uint32_t p) const = 0;

    // Buffers are counted in blocks of 8 bytes; the capacity of a string is
    // taken as the blocks of its byte size. A reallocation gets 16 bytes per
    // block asked for.
    static void FreeBuffer(TCLocaleString& s) noexcept;
    // Makes room for n bytes; a new buffer holds nothing defined.
    void Reserve(TCLocaleString& s, uint32_t n);
    // Makes room for n bytes, keeping the content.
    void Grow(TCLocaleString& s, uint32_t n);
    uint32_t BlockCount(const TCLocaleString& s) const;
    // The target takes a copy of the source's bytes and the source's locale.
    static void Copy(TCLocaleString& prmTarget, const TCLocaleString& prmSource);
    void InsertChar(TCLocaleString& s, uint32_t p, char c);
    void InsertCharW(TCLocaleString& s, uint32_t p, TCWChar c);

    int Compare(const TCLocaleString& s, const char* prmTextP) const;
    int CompareW(const TCLocaleString& s, const TCWChar* prmTextP) const;
    int CompareFolded(const TCLocaleString& s, const char* prmTextP) const;
    int CompareFoldedW(const TCLocaleString& s, const TCWChar* prmTextP) const;

    TCStringLocaleBase* GetCounterpart();
    bool HasCounterpart() const noexcept { return itsCounterpartP.load(std::memory_order_acquire) != nullptr; }

    TCCollator* GetCollator() const noexcept { return itsCollator.Get(); }
    TCCollator* GetFoldingCollator() const noexcept { return itsFoldingCollator.Get(); }
    TCMbStringConverter* GetConverter() const noexcept { return itsConverter.Get(); }
    void SetCollator(TCCollator* prmCollatorP) { itsCollator = prmCollatorP; }
    void SetFoldingCollator(TCCollator* prmCollatorP) { itsFoldingCollator = prmCollatorP; }
    void SetConverter(TCMbStringConverter* prmConverterP) { itsConverter = prmConverterP; }

protected:
    explicit TCStringLocaleBase(bool prmWide);

    // A new locale of the same family and the other width.
    virtual TCStringLocaleBase* NewCounterpart() const = 0;

    static void* Data(const TCLocaleString& s) noexcept;
    static void SetData(TCLocaleString& s, void* prmDataP) noexcept;
    static void SetLocale(TCLocaleString& s, TCStringLocaleBase* prmLocaleP) noexcept;
    // Allocates a zero-filled buffer by the block rule for n bytes.
    static void* AllocateFor(uint64_t n);

private:
    TCStringLocaleBase* MakeCounterpart();

    bool itsWide;
    TCSmartPtr<TCCollator> itsCollator;
    TCSmartPtr<TCCollator> itsFoldingCollator;
    TCSmartPtr<TCMbStringConverter> itsConverter;
    std::atomic<TCStringLocaleBase*> itsCounterpartP;
};

// The operations of one width; Unit is char (narrow) or TCWChar (wide).
template <class Unit>
class TCStringLocaleImpl : public TCStringLocaleBase {
public:
    bool NeedsWide(const TCLocaleString& s) const override;
    void AssignRepeatW(TCLocaleString& s, TCWChar c, uint32_t n) override;
    void AssignRepeat(TCLocaleString& s, char c, uint32_t n) override;
    void AssignW(TCLocaleString& s, const TCWChar* prmTextP, uint32_t prmLimit) override;
    void Assign(TCLocaleString& s, const char* prmTextP, uint32_t prmLimit) override;
    const char* CStr(const TCLocaleString& s) const override;
    const TCWChar* WCStr(const TCLocaleString& s) const override;
    uint32_t Length(const TCLocaleString& s) const override;
    uint32_t ByteSize(const TCLocaleString& s) const override;
    void ToUpper(TCLocaleString& s) override;
    void ToLower(TCLocaleString& s) override;
    void SubString(TCLocaleString& prmResult, const TCLocaleString& s, uint32_t p, uint32_t n) override;
    void Erase(TCLocaleString& s, uint32_t p, uint32_t n) override;
    void InsertW(TCLocaleString& s, uint32_t p, const TCWChar* prmTextP) override;
    void Insert(TCLocaleString& s, uint32_t p, const char* prmTextP) override;
    void TrimRight(TCLocaleString& s, TCWChar c, uint32_t p) override;
    void TrimLeft(TCLocaleString& s, TCWChar c, uint32_t p) override;
    uint32_t FindFirstOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const override;
    uint32_t FindFirstOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const override;
    uint32_t FindFirstNotOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const override;
    uint32_t FindFirstNotOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const override;
    uint32_t FindLastOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const override;
    uint32_t FindLastOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const override;
    uint32_t FindLastNotOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const override;
    uint32_t FindLastNotOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const override;
    uint32_t RFindChar(const TCLocaleString& s, char c, uint32_t p) const override;
    uint32_t RFindCharW(const TCLocaleString& s, TCWChar c, uint32_t p) const override;
    uint32_t RFindW(const TCLocaleString& s, const TCWChar* prmTextP, uint32_t p) const override;
    uint32_t RFind(const TCLocaleString& s, const char* prmTextP, uint32_t p) const override;
    uint32_t FindCharW(const TCLocaleString& s, TCWChar c, uint32_t p) const override;
    uint32_t FindChar(const TCLocaleString& s, char c, uint32_t p) const override;
    uint32_t FindW(const TCLocaleString& s, const TCWChar* prmTextP, uint32_t p) const override;
    uint32_t Find(const TCLocaleString& s, const char* prmTextP, uint32_t p) const override;

protected:
    TCStringLocaleImpl();

private:
    template <class Text>
    void AssignText(TCLocaleString& s, const Text* prmTextP, uint32_t prmLimit);
    template <class Text>
    void InsertText(TCLocaleString& s, uint32_t p, const Text* prmTextP);
    void Fill(TCLocaleString& s, Unit c, uint32_t n);
    void StoreUnits(TCLocaleString& s, const Unit* prmUnitsP, uint32_t n);
    void InsertUnits(TCLocaleString& s, uint32_t p, const Unit* prmUnitsP, uint32_t n);
    template <class Text>
    uint32_t FindText(const TCLocaleString& s, const Text* prmTextP, uint32_t p) const;
    template <class Text>
    uint32_t RFindText(const TCLocaleString& s, const Text* prmTextP, uint32_t p) const;
    uint32_t FindCode(const TCLocaleString& s, unsigned c, uint32_t p) const;
    uint32_t RFindCode(const TCLocaleString& s, unsigned c, uint32_t p) const;
    template <class Set>
    uint32_t FindFirstIn(const TCLocaleString& s, const Set* prmSetP, uint32_t p, bool prmInSet) const;
    template <class Set>
    uint32_t FindLastIn(const TCLocaleString& s, const Set* prmSetP, uint32_t p, bool prmInSet) const;
};

class TCStringLocale : public TCStringLocaleImpl<char> {
public:
    TCStringLocale() = default;

protected:
    TCStringLocaleBase* NewCounterpart() const override;
};

class TCWStringLocale : public TCStringLocaleImpl<TCWChar> {
public:
    TCWStringLocale() = default;

protected:
    TCStringLocaleBase* NewCounterpart() const override;
};

// The default narrow locale, created on first use.
TCStringLocaleBase* GetDefaultStringLocale();

// The shared defaults that every new locale takes.
TCCollator* GetDefaultCollator();
TCCollator* GetDefaultFoldingCollator();
TCMbStringConverter* GetDefaultConverter();
