/*
 * Implements string operations on a data pointer and a locale pointer, where the locale decides
 * whether the buffer holds 8-bit or 16-bit units. TCStringLocaleBase manages buffers, width
 * changes and comparisons, and TCStringLocaleImpl stores, edits and searches in either width.
 * Assigning text of the other width, or inserting a unit above 0xFF into a narrow string, moves
 * the string to the locale's counterpart, and the call carries on there. No length is stored: it
 * is counted up to the terminator when needed, and a null buffer stands for the empty string.
 */
#include "TCStringLocale.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "TCCriticalSection.h"
#include "TCLocaleString.h"
#include "TCMemory.h"
#include "platform/CharClass.h"

namespace {

constexpr uint32_t kNpos = TCStringLocaleBase::npos;

// Going through unsigned char keeps a byte such as 0xE9 at 233 where char is signed, so that it
// equals the 16-bit unit of the same code.
inline unsigned CodeOf(char prmChar) { return static_cast<unsigned char>(prmChar); }
inline unsigned CodeOf(TCWChar prmUnit) { return static_cast<unsigned>(prmUnit); }

template <class Text>
uint32_t TextLength(const Text* prmTextP) {
    if (prmTextP == nullptr) return 0;
    uint32_t n = 0;
    while (prmTextP[n] != 0) {
        if (n == kNpos - 1) throw std::length_error("length error");
        ++n;
    }
    return n;
}

// Length of a text, reading no further than the limit.
template <class Text>
uint32_t BoundedLength(const Text* prmTextP, uint32_t prmLimit) {
    uint32_t n = 0;
    // The limit is tested before the unit is read, so a text with no terminator works if its limit
    // is right. prmTextP must not be null.
    while (n < prmLimit && prmTextP[n] != 0) {
        if (n == kNpos - 1) throw std::length_error("length error");
        ++n;
    }
    return n;
}

// Rounds up to 8-byte blocks: 8 bytes are 1 block, 9 are 2.
inline uint32_t Blocks(uint64_t prmBytes) { return static_cast<uint32_t>((prmBytes + 7) / 8); }

// Byte count of n characters and a terminator, refused when it leaves 32 bits.
template <class Unit>
uint32_t BytesFor(uint64_t prmCount) {
    // Counted in 64 bits, so the sum can't wrap before the check: 5 wide units give (5 + 1) * 2 =
    // 12 bytes.
    const uint64_t bytes = (prmCount + 1) * sizeof(Unit);
    if (bytes > 0xFFFFFFF0u) throw std::length_error("length error");
    return static_cast<uint32_t>(bytes);
}

// The registry of counterparts and its lock; both live until unloading.
struct CounterpartRegistry {
    TCCriticalSection lock;
    // The pointers kept here hold on to the counterparts, to which the locales themselves have
    // plain pointers only.
    std::vector<TCSmartPtr<TCStringLocaleBase>> locales;
};

CounterpartRegistry& Registry() {
    static CounterpartRegistry registry;
    return registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

TCCollator* GetDefaultCollator() {
    // Built once, on the first call, even with several threads; the static smart pointer holds it
    // and callers get a plain pointer. The other defaults below work the same way.
    static TCSmartPtr<TCCollator> collator(new TCTableCollator);
    return collator.Get();
}

TCCollator* GetDefaultFoldingCollator() {
    static TCSmartPtr<TCCollator> collator(new TCTableIgnoreCaseAndAccentCollator);
    return collator.Get();
}

TCMbStringConverter* GetDefaultConverter() {
    static TCSmartPtr<TCMbStringConverter> converter(new TCLatinStringConverter);
    return converter.Get();
}

TCStringLocaleBase* GetDefaultStringLocale() {
    static TCSmartPtr<TCStringLocaleBase> locale(new TCStringLocale);
    return locale.Get();
}

// ---------------------------------------------------------------------------
// TCStringLocaleBase

TCStringLocaleBase::TCStringLocaleBase(bool prmWide)
    : itsWide(prmWide),
      itsCollator(GetDefaultCollator()),
      itsFoldingCollator(GetDefaultFoldingCollator()),
      itsConverter(GetDefaultConverter()),
      itsCounterpartP(nullptr) {}

TCStringLocaleBase::~TCStringLocaleBase() {
    TCStringLocaleBase* counterpartP = itsCounterpartP.load(std::memory_order_acquire);
    if (counterpartP != nullptr) {
        // The counterpart's back pointer is cleared only if it still names this locale, so that it
        // isn't left pointing to a destroyed object.
        TCStringLocaleBase* expected = this;
        counterpartP->itsCounterpartP.compare_exchange_strong(expected, nullptr);
    }
}

void* TCStringLocaleBase::Data(const TCLocaleString& s) noexcept { return s.itsDataP; }
void TCStringLocaleBase::SetData(TCLocaleString& s, void* prmDataP) noexcept { s.itsDataP = prmDataP; }
void TCStringLocaleBase::SetLocale(TCLocaleString& s, TCStringLocaleBase* prmLocaleP) noexcept {
    s.itsLocaleP = prmLocaleP;
}

void* TCStringLocaleBase::AllocateFor(uint64_t n) {
    // Asks for 16 bytes per 8-byte block, twice the rounded need: 12 bytes are 2 blocks and get
    // 32. The largest n that passes is therefore 0x7FFFFFF8.
    const uint64_t bytes = uint64_t{16} * Blocks(n);
    if (bytes > 0xFFFFFFFFu) throw std::length_error("length error");
    return TCMemAlloc(static_cast<std::size_t>(bytes));
}

void TCStringLocaleBase::FreeBuffer(TCLocaleString& s) noexcept {
    if (s.itsDataP != nullptr) {
        TCMemFree(s.itsDataP);
        s.itsDataP = nullptr;
    }
}

// Derived from the present text, not from the size of the allocation, so it can be less than the
// buffer has. After the text gets shorter, the room that it used to fill is no longer counted.
uint32_t TCStringLocaleBase::BlockCount(const TCLocaleString& s) const { return Blocks(ByteSize(s)); }

// Makes room for n bytes but doesn't keep the old text when the buffer is replaced, so it suits
// only callers that overwrite everything. A narrow text of 5 characters has 6 bytes, 1 block; 7
// characters still fit there, while 8 need 9 bytes and a new buffer.
void TCStringLocaleBase::Reserve(TCLocaleString& s, uint32_t n) {
    if (Blocks(n) <= BlockCount(s)) return;
    void* bufferP = AllocateFor(n);
    FreeBuffer(s);
    s.itsDataP = bufferP;
}

void TCStringLocaleBase::Grow(TCLocaleString& s, uint32_t n) {
    const uint32_t oldBlocks = BlockCount(s);
    if (Blocks(n) <= oldBlocks) return;
    void* bufferP = AllocateFor(n);  // zero-filled: starts with a zero unit
    // Whole blocks are copied, which brings the terminator along; the old buffer has that many
    // bytes, since AllocateFor works in whole blocks.
    if (s.itsDataP != nullptr) std::memcpy(bufferP, s.itsDataP, std::size_t{oldBlocks} * 8);
    FreeBuffer(s);
    s.itsDataP = bufferP;
}

void TCStringLocaleBase::Copy(TCLocaleString& prmTarget, const TCLocaleString& prmSource) {
    if (&prmTarget == &prmSource) return;
    TCStringLocaleBase* localeP = prmSource.itsLocaleP != nullptr ? prmSource.itsLocaleP : GetDefaultStringLocale();
    void* bufferP = nullptr;
    // The copy is complete before the target's buffer is freed, so an exception from AllocateFor
    // leaves the target as it was.
    if (prmSource.itsDataP != nullptr) {
        const uint32_t bytes = localeP->ByteSize(prmSource);
        bufferP = AllocateFor(bytes);
        std::memcpy(bufferP, prmSource.itsDataP, bytes);
    }
    FreeBuffer(prmTarget);
    prmTarget.itsDataP = bufferP;
    prmTarget.itsLocaleP = localeP;
}

void TCStringLocaleBase::InsertChar(TCLocaleString& s, uint32_t p, char c) {
    const char text[2] = {c, 0};
    Insert(s, p, text);
}

void TCStringLocaleBase::InsertCharW(TCLocaleString& s, uint32_t p, TCWChar c) {
    const TCWChar text[2] = {c, 0};
    InsertW(s, p, text);
}

bool TCStringLocaleBase::MakeNarrow(TCLocaleString& s) {
    // A unit above 0xFF has no 8-bit form, so the string is refused and left untouched.
    if (NeedsWide(s)) return false;
    if (!itsWide) return true;
    TCSmartPtr<TCStringLocaleBase> counterpart(GetCounterpart());
    if (s.itsDataP != nullptr) {
        const uint32_t length = Length(s);
        char* bufferP = static_cast<char*>(AllocateFor(uint64_t{length} + 1));
        const TCWChar* unitsP = static_cast<const TCWChar*>(s.itsDataP);
        // The loop leaves out the terminator and counts on the buffer coming zero-filled from
        // AllocateFor; the loop in MakeWide does too.
        for (uint32_t i = 0; i < length; ++i) bufferP[i] = static_cast<char>(unitsP[i]);
        FreeBuffer(s);
        s.itsDataP = bufferP;
    }
    // From here the counterpart is in charge of s; a caller that goes on must ask s for its locale
    // again, as this one would read the buffer at the wrong width.
    s.itsLocaleP = counterpart.Get();
    return true;
}

bool TCStringLocaleBase::MakeWide(TCLocaleString& s) {
    if (itsWide) return true;
    TCSmartPtr<TCStringLocaleBase> counterpart(GetCounterpart());
    if (s.itsDataP != nullptr) {
        const uint32_t length = Length(s);
        TCWChar* bufferP = static_cast<TCWChar*>(AllocateFor(2 * (uint64_t{length} + 1)));
        const char* bytesP = static_cast<const char*>(s.itsDataP);
        // CodeOf matters here: byte 0xE9 must become 0x00E9, whereas a signed char would be
        // extended to 0xFFE9.
        for (uint32_t i = 0; i < length; ++i) bufferP[i] = static_cast<TCWChar>(CodeOf(bytesP[i]));
        FreeBuffer(s);
        s.itsDataP = bufferP;
    }
    s.itsLocaleP = counterpart.Get();
    return true;
}

int TCStringLocaleBase::Compare(const TCLocaleString& s, const char* prmTextP) const {
    return itsWide ? itsCollator->Compare(WCStr(s), prmTextP) : itsCollator->Compare(CStr(s), prmTextP);
}

int TCStringLocaleBase::CompareW(const TCLocaleString& s, const TCWChar* prmTextP) const {
    // For narrow s and wide text the wide side goes in as the first argument and the sign is
    // turned round, so the result is still that of s against the text.
    return itsWide ? itsCollator->Compare(WCStr(s), prmTextP) : -itsCollator->Compare(prmTextP, CStr(s));
}

int TCStringLocaleBase::CompareFolded(const TCLocaleString& s, const char* prmTextP) const {
    return itsWide ? itsFoldingCollator->Compare(WCStr(s), prmTextP) : itsFoldingCollator->Compare(CStr(s), prmTextP);
}

int TCStringLocaleBase::CompareFoldedW(const TCLocaleString& s, const TCWChar* prmTextP) const {
    return itsWide ? itsFoldingCollator->Compare(WCStr(s), prmTextP) : -itsFoldingCollator->Compare(prmTextP, CStr(s));
}

TCStringLocaleBase* TCStringLocaleBase::GetCounterpart() {
    // The usual path takes no lock: this acquire load pairs with the release store in
    // MakeCounterpart, so a thread that sees the pointer also sees the counterpart's fields.
    TCStringLocaleBase* counterpartP = itsCounterpartP.load(std::memory_order_acquire);
    return counterpartP != nullptr ? counterpartP : MakeCounterpart();
}

TCStringLocaleBase* TCStringLocaleBase::MakeCounterpart() {
    CounterpartRegistry& registry = Registry();
    TCScopedLock lock(registry.lock);
    if (TCStringLocaleBase* existingP = itsCounterpartP.load(std::memory_order_acquire)) return existingP;
    TCSmartPtr<TCStringLocaleBase> counterpart(NewCounterpart());
    // The new locale starts with the defaults, so this one's collators and converter are handed
    // over before other threads can see it.
    counterpart->itsCollator = itsCollator;
    counterpart->itsFoldingCollator = itsFoldingCollator;
    counterpart->itsConverter = itsConverter;
    // The link back makes a string that goes wide and then narrow again return to this same
    // locale, not to a third one.
    counterpart->itsCounterpartP.store(this, std::memory_order_release);
    registry.locales.push_back(counterpart);
    // Published last, after push_back, which can throw; a failure there leaves no pointer to a
    // counterpart that has been dropped.
    itsCounterpartP.store(counterpart.Get(), std::memory_order_release);
    return counterpart.Get();
}

// ---------------------------------------------------------------------------
// TCStringLocaleImpl

namespace {

template <class Unit>
struct UnitTraits {
    static constexpr bool kWide = std::is_same_v<Unit, TCWChar>;
};

// True when the text lies inside the buffer of s.
template <class Text>
bool PointsInto(const void* prmBufferP, uint32_t prmBufferBytes, const Text* prmTextP) {
    if (prmBufferP == nullptr || prmTextP == nullptr) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(prmBufferP);
    const auto at = reinterpret_cast<std::uintptr_t>(prmTextP);
    return at >= begin && at < begin + prmBufferBytes;
}

template <class Set>
bool InSet(const Set* prmSetP, unsigned prmCode) {
    for (const Set* s = prmSetP; *s != 0; ++s) {
        if (CodeOf(*s) == prmCode) return true;
    }
    return false;
}

}  // namespace

template <class Unit>
TCStringLocaleImpl<Unit>::TCStringLocaleImpl() : TCStringLocaleBase(UnitTraits<Unit>::kWide) {}

template <class Unit>
bool TCStringLocaleImpl<Unit>::NeedsWide(const TCLocaleString& s) const {
    if constexpr (UnitTraits<Unit>::kWide) {
        const Unit* unitsP = static_cast<const Unit*>(Data(s));
        if (unitsP == nullptr) return false;
        for (; *unitsP != 0; ++unitsP) {
            if (*unitsP > 0xFF) return true;
        }
    }
    return false;
}

template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::Length(const TCLocaleString& s) const {
    return TextLength(static_cast<const Unit*>(Data(s)));
}

template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::ByteSize(const TCLocaleString& s) const {
    // Counts the terminator: three wide units take 8 bytes. Without a buffer it is 0, which makes
    // Reserve and Grow allocate.
    return Data(s) == nullptr ? 0 : (Length(s) + 1) * static_cast<uint32_t>(sizeof(Unit));
}

template <class Unit>
const char* TCStringLocaleImpl<Unit>::CStr(const TCLocaleString& s) const {
    // A string without a buffer gives an empty text in either width; with one, the call for the
    // wrong width gives null, so check the width first.
    if (Data(s) == nullptr) return "";
    if constexpr (UnitTraits<Unit>::kWide) {
        return nullptr;
    } else {
        return static_cast<const char*>(Data(s));
    }
}

template <class Unit>
const TCWChar* TCStringLocaleImpl<Unit>::WCStr(const TCLocaleString& s) const {
    if (Data(s) == nullptr) return u"";
    if constexpr (UnitTraits<Unit>::kWide) {
        return static_cast<const TCWChar*>(Data(s));
    } else {
        return nullptr;
    }
}

template <class Unit>
void TCStringLocaleImpl<Unit>::StoreUnits(TCLocaleString& s, const Unit* prmUnitsP, uint32_t n) {
    if (n == 0) {
        FreeBuffer(s);
        return;
    }
    // Reserve may free the old buffer, so prmUnitsP must not point into s; AssignText sees to that
    // by copying.
    Reserve(s, BytesFor<Unit>(n));
    Unit* bufferP = static_cast<Unit*>(Data(s));
    std::memcpy(bufferP, prmUnitsP, std::size_t{n} * sizeof(Unit));
    bufferP[n] = 0;
}

template <class Unit>
void TCStringLocaleImpl<Unit>::Fill(TCLocaleString& s, Unit c, uint32_t n) {
    if (n == 0) {
        FreeBuffer(s);
        return;
    }
    Reserve(s, BytesFor<Unit>(n));
    Unit* bufferP = static_cast<Unit*>(Data(s));
    for (uint32_t i = 0; i < n; ++i) bufferP[i] = c;
    bufferP[n] = 0;
}

template <class Unit>
void TCStringLocaleImpl<Unit>::AssignRepeat(TCLocaleString& s, char c, uint32_t n) {
    Fill(s, static_cast<Unit>(CodeOf(c)), n);
}

template <class Unit>
void TCStringLocaleImpl<Unit>::AssignRepeatW(TCLocaleString& s, TCWChar c, uint32_t n) {
    if constexpr (UnitTraits<Unit>::kWide) {
        Fill(s, c, n);
    } else {
        // Freed first, so MakeWide has no text to convert and only changes the locale. The string
        // becomes wide even if c would fit in a byte; with n 0 it stays narrow.
        FreeBuffer(s);
        if (n == 0) return;
        MakeWide(s);
        s.GetLocale()->AssignRepeatW(s, c, n);
    }
}

// A text of the locale's own width is stored here; text of the other width
// moves s to the counterpart, which stores it.
template <class Unit>
template <class Text>
void TCStringLocaleImpl<Unit>::AssignText(TCLocaleString& s, const Text* prmTextP, uint32_t prmLimit) {
    if constexpr (std::is_same_v<Text, Unit>) {
        if (prmTextP == nullptr || prmLimit == 0) {
            FreeBuffer(s);
            return;
        }
        const uint32_t n = BoundedLength(prmTextP, prmLimit);
        if (PointsInto(Data(s), ByteSize(s), prmTextP)) {
            // Assigning a string to itself in full changes nothing; a part of it is copied first,
            // as StoreUnits needs text from outside the buffer.
            if (prmTextP == Data(s) && n == Length(s)) return;
            const std::basic_string<Unit> copy(prmTextP, n);
            StoreUnits(s, copy.data(), n);
        } else {
            StoreUnits(s, prmTextP, n);
        }
    } else {
        std::basic_string<Text> copy;
        const bool hasText = prmTextP != nullptr && prmLimit != 0;
        // The copy is made before the buffer goes, as the text may lie in it. With the old text
        // freed, MakeNarrow can't refuse. The width changes even when there is nothing to store.
        if (hasText) copy.assign(prmTextP, BoundedLength(prmTextP, prmLimit));
        FreeBuffer(s);
        if constexpr (UnitTraits<Unit>::kWide) {
            MakeNarrow(s);
        } else {
            MakeWide(s);
        }
        if constexpr (std::is_same_v<Text, char>) {
            // The counterpart's unit is the type of the text, so this call ends in the branch
            // above and doesn't come back here.
            if (hasText) s.GetLocale()->Assign(s, copy.c_str(), static_cast<uint32_t>(copy.size()));
        } else {
            if (hasText) s.GetLocale()->AssignW(s, copy.c_str(), static_cast<uint32_t>(copy.size()));
        }
    }
}

template <class Unit>
void TCStringLocaleImpl<Unit>::AssignW(TCLocaleString& s, const TCWChar* prmTextP, uint32_t prmLimit) {
    AssignText(s, prmTextP, prmLimit);
}

template <class Unit>
void TCStringLocaleImpl<Unit>::Assign(TCLocaleString& s, const char* prmTextP, uint32_t prmLimit) {
    AssignText(s, prmTextP, prmLimit);
}

template <class Unit>
void TCStringLocaleImpl<Unit>::ToUpper(TCLocaleString& s) {
    Unit* unitsP = static_cast<Unit*>(Data(s));
    if (unitsP == nullptr) return;
    for (; *unitsP != 0; ++unitsP)
        *unitsP = static_cast<Unit>(rk::platform::toUpper(static_cast<int>(CodeOf(*unitsP))));
}

template <class Unit>
void TCStringLocaleImpl<Unit>::ToLower(TCLocaleString& s) {
    Unit* unitsP = static_cast<Unit*>(Data(s));
    if (unitsP == nullptr) return;
    for (; *unitsP != 0; ++unitsP)
        *unitsP = static_cast<Unit>(rk::platform::toLower(static_cast<int>(CodeOf(*unitsP))));
}

template <class Unit>
void TCStringLocaleImpl<Unit>::SubString(TCLocaleString& prmResult, const TCLocaleString& s, uint32_t p, uint32_t n) {
    const uint32_t length = Length(s);
    // The part is copied out first because prmResult may be s itself. Then the old buffer is freed
    // before the locale changes, as its units may have another width.
    std::basic_string<Unit> part;
    if (p < length) {
        const uint32_t count = n < length - p ? n : length - p;
        part.assign(static_cast<const Unit*>(Data(s)) + p, count);
    }
    FreeBuffer(prmResult);
    SetLocale(prmResult, this);
    StoreUnits(prmResult, part.data(), static_cast<uint32_t>(part.size()));
}

template <class Unit>
void TCStringLocaleImpl<Unit>::Erase(TCLocaleString& s, uint32_t p, uint32_t n) {
    const uint32_t length = Length(s);
    if (p >= length || n == 0) return;
    // Written as a subtraction because p + n could wrap, for instance with n as npos.
    if (n > length - p) {
        if (p == 0) {
            FreeBuffer(s);
            return;
        }
        n = length - p;
    }
    Unit* unitsP = static_cast<Unit*>(Data(s));
    // The + 1 brings the terminator along: with length 10, p 3 and n 4, the 3 units behind the gap
    // and the terminator move down.
    std::memmove(unitsP + p, unitsP + p + n, (std::size_t{length} - p - n + 1) * sizeof(Unit));
}

template <class Unit>
void TCStringLocaleImpl<Unit>::InsertUnits(TCLocaleString& s, uint32_t p, const Unit* prmUnitsP, uint32_t n) {
    const uint32_t length = Length(s);
    Grow(s, BytesFor<Unit>(uint64_t{length} + n));
    if (p > length) p = length;
    Unit* bufferP = static_cast<Unit*>(Data(s));
    // For 'abcd', p 1 and n 2, the last 3 units and the terminator move from 1 to 3, then the 2
    // new units fill the gap. A p past the end has become an append.
    std::memmove(bufferP + p + n, bufferP + p, (std::size_t{length} - p + 1) * sizeof(Unit));
    std::memcpy(bufferP + p, prmUnitsP, std::size_t{n} * sizeof(Unit));
}

template <class Unit>
template <class Text>
void TCStringLocaleImpl<Unit>::InsertText(TCLocaleString& s, uint32_t p, const Text* prmTextP) {
    const uint32_t n = TextLength(prmTextP);
    if constexpr (!UnitTraits<Unit>::kWide && std::is_same_v<Text, TCWChar>) {
        // One unit above 0xFF sends the whole insertion to the wide counterpart; without one the
        // text is narrowed and s keeps its width, unlike in AssignText, which changes the width
        // for text of the other kind.
        for (uint32_t i = 0; i < n; ++i) {
            if (prmTextP[i] > 0xFF) {
                const std::u16string copy(prmTextP, n);
                MakeWide(s);
                s.GetLocale()->InsertW(s, p, copy.c_str());
                return;
            }
        }
    }
    // A copy in the locale's width; it also keeps text from s's own buffer
    // valid while the buffer grows.
    std::basic_string<Unit> units(n, Unit{0});
    for (uint32_t i = 0; i < n; ++i) units[i] = static_cast<Unit>(CodeOf(prmTextP[i]));
    InsertUnits(s, p, units.data(), n);
}

template <class Unit>
void TCStringLocaleImpl<Unit>::InsertW(TCLocaleString& s, uint32_t p, const TCWChar* prmTextP) {
    InsertText(s, p, prmTextP);
}

template <class Unit>
void TCStringLocaleImpl<Unit>::Insert(TCLocaleString& s, uint32_t p, const char* prmTextP) {
    InsertText(s, p, prmTextP);
}

// Removes the run of c that ends at p.
template <class Unit>
void TCStringLocaleImpl<Unit>::TrimRight(TCLocaleString& s, TCWChar c, uint32_t p) {
    if (!UnitTraits<Unit>::kWide && c > 0xFF) return;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    const uint32_t length = Length(s);
    if (unitsP == nullptr || length == 0) return;
    // A p past the end means the last unit. In 'abxx' with c 'x', p becomes 3 and run 2, so
    // Erase(s, 2, 2) leaves 'ab'; with p 2, run is 1 and the 'x' behind it stays.
    if (p > length - 1) p = length - 1;
    uint32_t run = 0;
    while (run <= p && CodeOf(unitsP[p - run]) == c) ++run;
    if (run > 0) Erase(s, p + 1 - run, run);
}

template <class Unit>
void TCStringLocaleImpl<Unit>::TrimLeft(TCLocaleString& s, TCWChar c, uint32_t p) {
    if (!UnitTraits<Unit>::kWide && c > 0xFF) return;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    const uint32_t length = Length(s);
    if (unitsP == nullptr || length == 0) return;
    if (p > length - 1) p = length - 1;
    // With p 0, 'xxab' gives first 2 and loses two units; a text of c alone is erased up to its
    // terminator.
    uint32_t first = p;
    while (first < length && CodeOf(unitsP[first]) == c) ++first;
    if (first > 0) Erase(s, 0, first);
}

// Searches compare character codes, so text or sets of the other width need
// no conversion: a unit above 0xFF never equals a byte.
template <class Unit>
template <class Text>
uint32_t TCStringLocaleImpl<Unit>::FindText(const TCLocaleString& s, const Text* prmTextP, uint32_t p) const {
    const uint32_t length = Length(s);
    if (p >= length) return kNpos;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    const uint32_t n = TextLength(prmTextP);
    // Has to come before the loop, where length - n would wrap for a longer text. With length 10
    // and n 3 the last start tried is 7. An empty or null text matches at p.
    if (n > length) return kNpos;
    for (uint32_t at = p; at <= length - n; ++at) {
        uint32_t i = 0;
        while (i < n && CodeOf(unitsP[at + i]) == CodeOf(prmTextP[i])) ++i;
        if (i == n) return at;
    }
    return kNpos;
}

template <class Unit>
template <class Text>
uint32_t TCStringLocaleImpl<Unit>::RFindText(const TCLocaleString& s, const Text* prmTextP, uint32_t p) const {
    const uint32_t length = Length(s);
    if (length == 0) return kNpos;
    if (p > length - 1) p = length - 1;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    const uint32_t n = TextLength(prmTextP);
    if (n > length) return kNpos;
    uint32_t at = p < length - n ? p : length - n;
    for (;; --at) {
        uint32_t i = 0;
        while (i < n && CodeOf(unitsP[at + i]) == CodeOf(prmTextP[i])) ++i;
        if (i == n) return at;
        // at is unsigned, so 0 has to be caught before the loop steps down.
        if (at == 0) return kNpos;
    }
}

template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindCode(const TCLocaleString& s, unsigned c, uint32_t p) const {
    const uint32_t length = Length(s);
    if (p >= length) return kNpos;
    // Code 0 is found at the terminator, hence the length; RFindCode answers npos for it instead.
    if (c == 0) return length;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    for (uint32_t at = p; at < length; ++at) {
        if (CodeOf(unitsP[at]) == c) return at;
    }
    return kNpos;
}

template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::RFindCode(const TCLocaleString& s, unsigned c, uint32_t p) const {
    const uint32_t length = Length(s);
    if (length == 0 || c == 0) return kNpos;
    if (p > length - 1) p = length - 1;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    // Visits p down to 0 and ends after 0 without using a wrapped index; p + 1 can't wrap, as p is
    // at most length - 1.
    for (uint32_t at = p + 1; at-- > 0;) {
        if (CodeOf(unitsP[at]) == c) return at;
    }
    return kNpos;
}

template <class Unit>
template <class Set>
uint32_t TCStringLocaleImpl<Unit>::FindFirstIn(const TCLocaleString& s, const Set* prmSetP, uint32_t p,
                                               bool prmInSet) const {
    const uint32_t length = Length(s);
    if (p >= length) return kNpos;
    const bool emptySet = prmSetP == nullptr || *prmSetP == 0;
    if (emptySet) return prmInSet ? kNpos : 0;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    for (uint32_t at = p; at < length; ++at) {
        // One loop serves both kinds of search: prmInSet true stops at the first member, false at
        // the first unit that isn't one.
        if (InSet(prmSetP, CodeOf(unitsP[at])) == prmInSet) return at;
    }
    return kNpos;
}

template <class Unit>
template <class Set>
uint32_t TCStringLocaleImpl<Unit>::FindLastIn(const TCLocaleString& s, const Set* prmSetP, uint32_t p,
                                              bool prmInSet) const {
    const uint32_t length = Length(s);
    const bool emptySet = prmSetP == nullptr || *prmSetP == 0;
    if (emptySet) return prmInSet ? kNpos : length - 1;  // npos for an empty string
    if (length == 0) return kNpos;
    if (p > length - 1) p = length - 1;
    const Unit* unitsP = static_cast<const Unit*>(Data(s));
    for (uint32_t at = p + 1; at-- > 0;) {
        if (InSet(prmSetP, CodeOf(unitsP[at])) == prmInSet) return at;
    }
    return kNpos;
}

template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindFirstOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const {
    return FindFirstIn(s, prmSetP, p, true);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindFirstOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const {
    return FindFirstIn(s, prmSetP, p, true);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindFirstNotOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const {
    return FindFirstIn(s, prmSetP, p, false);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindFirstNotOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const {
    return FindFirstIn(s, prmSetP, p, false);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindLastOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const {
    return FindLastIn(s, prmSetP, p, true);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindLastOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const {
    return FindLastIn(s, prmSetP, p, true);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindLastNotOfW(const TCLocaleString& s, const TCWChar* prmSetP, uint32_t p) const {
    return FindLastIn(s, prmSetP, p, false);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindLastNotOf(const TCLocaleString& s, const char* prmSetP, uint32_t p) const {
    return FindLastIn(s, prmSetP, p, false);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::RFindChar(const TCLocaleString& s, char c, uint32_t p) const {
    return RFindCode(s, CodeOf(c), p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::RFindCharW(const TCLocaleString& s, TCWChar c, uint32_t p) const {
    return RFindCode(s, CodeOf(c), p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::RFindW(const TCLocaleString& s, const TCWChar* prmTextP, uint32_t p) const {
    return RFindText(s, prmTextP, p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::RFind(const TCLocaleString& s, const char* prmTextP, uint32_t p) const {
    return RFindText(s, prmTextP, p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindCharW(const TCLocaleString& s, TCWChar c, uint32_t p) const {
    if (!UnitTraits<Unit>::kWide && c > 0xFF) return kNpos;
    return FindCode(s, CodeOf(c), p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindChar(const TCLocaleString& s, char c, uint32_t p) const {
    return FindCode(s, CodeOf(c), p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::FindW(const TCLocaleString& s, const TCWChar* prmTextP, uint32_t p) const {
    return FindText(s, prmTextP, p);
}
template <class Unit>
uint32_t TCStringLocaleImpl<Unit>::Find(const TCLocaleString& s, const char* prmTextP, uint32_t p) const {
    return FindText(s, prmTextP, p);
}

// The member bodies are in a source file, so the two widths are instantiated here for the rest of
// the program. This has to come after the definitions, as only members defined by then are
// instantiated.
template class TCStringLocaleImpl<char>;
template class TCStringLocaleImpl<TCWChar>;

TCStringLocaleBase* TCStringLocale::NewCounterpart() const { return new TCWStringLocale; }
TCStringLocaleBase* TCWStringLocale::NewCounterpart() const { return new TCStringLocale; }

// ---------------------------------------------------------------------------
// TCLatinStringConverter

void TCLatinStringConverter::Decode(TCLocaleString& prmTarget, const char* prmTextP) const {
    // Copied first, as the text may lie in the target's buffer, which is emptied before MakeNarrow
    // because that refuses units above 0xFF.
    const std::string copy = prmTextP != nullptr ? prmTextP : "";
    prmTarget.Erase(0, TCLocaleString::npos);
    prmTarget.MakeNarrow();
    prmTarget.Assign(copy.c_str());
}

TCString TCLatinStringConverter::Encode(const TCLocaleString& prmText) const {
    if (!prmText.IsWide()) return TCString(prmText.CStr());
    std::string bytes;
    for (const TCWChar* unitsP = prmText.WCStr(); *unitsP != 0; ++unitsP) {
        // Each unit gives one byte: 0xE9 stays 0xE9, and 0x20AC becomes a question mark.
        bytes.push_back(*unitsP <= 0xFF ? static_cast<char>(*unitsP) : '?');
    }
    return TCString(bytes.c_str());
}
