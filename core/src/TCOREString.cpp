/*
 * Implements a byte string that stores its length and owns a heap buffer whose size is a multiple
 * of 16 and stays above the length, which leaves room for a terminator. Text comes in through
 * Store, which replaces, or AppendBytes, which adds; both cope with text that lies in the string's
 * own buffer. Searches and case changes step from character to character in a multibyte locale, so
 * that a trail byte isn't taken for a character, and the trims build on those searches. An empty
 * string may have no buffer at all.
 */
#include "TCString.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "TCMbChar.h"
#include "TCMemory.h"

using tc_detail::CToLower;
using tc_detail::CToUpper;
using tc_detail::IsMultibyteLocale;

namespace {

constexpr uint32_t kNpos = TCString::npos;
// The longest text whose buffer (the next multiple of 16 above it) still has
// a 32-bit size.
constexpr uint32_t kMaxLength = 0xFFFFFFEFu;

[[noreturn]] void ThrowLengthError() { throw std::length_error("length error"); }
[[noreturn]] void ThrowOutOfRange() { throw std::out_of_range("out of range error"); }

uint32_t CheckedLength(std::size_t prmLength) {
    if (prmLength > kMaxLength) ThrowLengthError();
    return static_cast<uint32_t>(prmLength);
}

// Always larger than the length, so the terminator fits: 15 gives 16, and 16 gives 32.
uint32_t BufferSizeFor(uint32_t prmLength) noexcept { return (prmLength / 16 + 1) * 16; }

char* AllocateBuffer(uint32_t prmLength) { return static_cast<char*>(TCMemAlloc(BufferSizeFor(prmLength))); }

// The bytes of a search set; byte 0 is never a member.
class ByteSet {
public:
    explicit ByteSet(const char* prmSetP) noexcept {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(prmSetP); *p != 0; ++p)
            itsMembers[*p] = true;
    }
    bool Contains(char prmByte) const noexcept { return itsMembers[static_cast<unsigned char>(prmByte)]; }

private:
    bool itsMembers[256] = {};
};

bool IsNullOrEmpty(const char* prmTextP) noexcept { return prmTextP == nullptr || *prmTextP == '\0'; }

// Walks the character starts of a text from prmStart on, while they are at or
// before prmLast, calling prmVisit(position, character length); stops early
// when prmVisit returns true and returns that position, else npos.
template <class Visit>
uint32_t WalkChars(const char* prmDataP, uint32_t prmLength, uint32_t prmStart, uint32_t prmLast, Visit prmVisit) {
    // The locale is asked once per walk. In a multibyte locale prmStart is taken as a character
    // start, so a start inside a character shifts the steps that follow.
    const bool multibyte = IsMultibyteLocale();
    for (uint32_t i = prmStart; i < prmLength && i <= prmLast;) {
        const uint32_t charLength = multibyte ? TCMbCharLength(prmDataP + i, prmLength - i) : 1;
        if (prmVisit(i, charLength)) return i;
        i += charLength;
    }
    return kNpos;
}

}  // namespace

// Delegating to the default constructor sets up the fields that Store reads, and lets the
// destructor run should Store throw.
TCString::TCString(const char* prmTextP) : TCString() {
    if (prmTextP == nullptr) prmTextP = "";
    Store(prmTextP, CheckedLength(std::strlen(prmTextP)));
}

TCString::TCString(char prmChar, uint32_t prmCount) : TCString() {
    if (prmCount > kMaxLength) ThrowLengthError();
    Reserve(prmCount, 0);
    std::memset(itsDataP, static_cast<unsigned char>(prmChar), prmCount);
    itsLength = prmCount;
    itsDataP[prmCount] = '\0';
}

TCString::TCString(const TCString& prmOther) : TCString() { Store(prmOther.CStr(), prmOther.itsLength); }

TCString::TCString(TCString&& prmOther) noexcept
    : itsLength(prmOther.itsLength), itsCapacity(prmOther.itsCapacity), itsDataP(prmOther.itsDataP) {
    // The source gives up its buffer; otherwise both destructors would free the same pointer.
    prmOther.itsLength = 0;
    prmOther.itsCapacity = 0;
    prmOther.itsDataP = nullptr;
}

TCString::~TCString() { ReleaseBuffer(); }

TCString& TCString::operator=(const TCString& prmOther) {
    if (this == &prmOther || (itsDataP != nullptr && itsDataP == prmOther.itsDataP)) return *this;
    Store(prmOther.CStr(), prmOther.itsLength);
    return *this;
}

// A 20-byte text in a 32-byte buffer is taken over by a string with 16 bytes, but copied into one
// that already has 32. After a copy the source still holds its text, so callers can't count on it
// being empty.
TCString& TCString::operator=(TCString&& prmOther) {
    if (this == &prmOther || (itsDataP != nullptr && itsDataP == prmOther.itsDataP)) return *this;
    // The source's buffer is taken over only where copying would have made
    // one of the same size; otherwise the text is copied into this buffer.
    const bool takeOver = itsCapacity <= prmOther.itsLength && prmOther.itsDataP != nullptr &&
                          prmOther.itsCapacity == BufferSizeFor(prmOther.itsLength);
    if (!takeOver) {
        Store(prmOther.CStr(), prmOther.itsLength);
        return *this;
    }
    ReleaseBuffer();
    itsLength = std::exchange(prmOther.itsLength, 0);
    itsCapacity = std::exchange(prmOther.itsCapacity, 0);
    itsDataP = std::exchange(prmOther.itsDataP, nullptr);
    return *this;
}

TCString& TCString::operator=(const char* prmTextP) {
    if (prmTextP == nullptr) prmTextP = "";
    Store(prmTextP, CheckedLength(std::strlen(prmTextP)));
    return *this;
}

TCString& TCString::Append(const TCString& prmOther) {
    AppendBytes(prmOther.CStr(), prmOther.itsLength);
    return *this;
}

TCString& TCString::Append(const char* prmTextP) {
    if (prmTextP == nullptr) prmTextP = "";
    AppendBytes(prmTextP, CheckedLength(std::strlen(prmTextP)));
    return *this;
}

// Reading at the length itself is allowed and gives the terminator; the writable overload below
// refuses it, so the terminator can't be overwritten that way.
char TCString::operator[](uint32_t prmIndex) const {
    if (prmIndex > itsLength) ThrowOutOfRange();
    return CStr()[prmIndex];
}

char& TCString::operator[](uint32_t prmIndex) {
    if (prmIndex >= itsLength) ThrowOutOfRange();
    return itsDataP[prmIndex];
}

// Leaves itsLength and itsCapacity alone, so a caller whose string lives on has to bring them into
// line afterwards.
void TCString::ReleaseBuffer() noexcept {
    if (itsDataP != nullptr) TCMemFree(itsDataP);
    itsDataP = nullptr;
}

// Makes room for prmLength bytes and a terminator, carrying over the first prmKeep bytes. Length
// and terminator are left to the caller; with prmKeep 0 a replaced buffer loses its text.
void TCString::Reserve(uint32_t prmLength, uint32_t prmKeep) {
    if (prmLength > kMaxLength) ThrowLengthError();
    if (itsCapacity > prmLength) return;
    char* bufferP = AllocateBuffer(prmLength);
    if (prmKeep != 0) std::memcpy(bufferP, itsDataP, prmKeep);
    ReleaseBuffer();
    itsDataP = bufferP;
    itsCapacity = BufferSizeFor(prmLength);
}

// Replaces the text, reusing the buffer if its capacity is above the new length. Exactly prmLength
// bytes are read, so prmTextP needs no terminator. A string with capacity 0 gets a 16-byte buffer
// even for empty text.
void TCString::Store(const char* prmTextP, uint32_t prmLength) {
    if (prmLength > kMaxLength) ThrowLengthError();
    if (itsCapacity <= prmLength) {
        // The new text is copied before the old buffer goes: it may lie in it.
        char* bufferP = AllocateBuffer(prmLength);
        std::memcpy(bufferP, prmTextP, prmLength);
        ReleaseBuffer();
        itsDataP = bufferP;
        itsCapacity = BufferSizeFor(prmLength);
    } else {
        std::memmove(itsDataP, prmTextP, prmLength);
    }
    itsLength = prmLength;
    itsDataP[prmLength] = '\0';
}

void TCString::AppendBytes(const char* prmTextP, uint32_t prmLength) {
    // Subtracting on the right avoids the 32-bit wrap that adding the lengths could cause.
    if (prmLength > kMaxLength - itsLength) ThrowLengthError();
    const uint32_t newLength = itsLength + prmLength;
    // Growth goes just to the next multiple of 16: with 10 bytes in a 16-byte buffer, adding 5
    // gives 15 and fits, adding 6 gives 16 and moves to 32.
    if (itsCapacity <= newLength) {
        char* bufferP = AllocateBuffer(newLength);
        if (itsLength != 0) std::memcpy(bufferP, itsDataP, itsLength);
        std::memcpy(bufferP + itsLength, prmTextP, prmLength);
        ReleaseBuffer();
        itsDataP = bufferP;
        itsCapacity = BufferSizeFor(newLength);
    } else {
        std::memmove(itsDataP + itsLength, prmTextP, prmLength);
    }
    itsLength = newLength;
    itsDataP[newLength] = '\0';
}

TCString TCString::SubString(uint32_t prmPosition, uint32_t prmCount) const {
    if (prmPosition > itsLength) ThrowOutOfRange();
    TCString result;
    // A count beyond the end is cut to what is left: from position 7 of 10, asking for 5 copies 3.
    result.Store(CStr() + prmPosition, std::min(prmCount, itsLength - prmPosition));
    return result;
}

void TCString::ToUpper() {
    if (itsDataP == nullptr) return;
    // Only the first byte of each character is mapped. Trail bytes are stepped over, as they can
    // share values with ASCII letters. The visitor returns false so that the walk runs to the end.
    WalkChars(itsDataP, itsLength, 0, kNpos, [this](uint32_t i, uint32_t) {
        itsDataP[i] = static_cast<char>(CToUpper(static_cast<unsigned char>(itsDataP[i])));
        return false;
    });
}

void TCString::ToLower() {
    if (itsDataP == nullptr) return;
    WalkChars(itsDataP, itsLength, 0, kNpos, [this](uint32_t i, uint32_t) {
        itsDataP[i] = static_cast<char>(CToLower(static_cast<unsigned char>(itsDataP[i])));
        return false;
    });
}

void TCString::TrimRight(const char* prmSetP) {
    // An empty set has to stop here: FindLastNotOf answers npos for it, which below means that
    // nothing is kept.
    if (IsNullOrEmpty(prmSetP) || itsLength == 0) return;
    const uint32_t lastKept = FindLastNotOf(prmSetP);
    // The cut comes after the whole last kept character, not after its first byte: 'ab' and two
    // blanks give lastKept 1, length 2.
    const uint32_t newLength = lastKept == kNpos ? 0
                                                 : lastKept + TCMbCharLength(itsDataP + lastKept, itsLength - lastKept);
    itsLength = newLength;
    itsDataP[newLength] = '\0';
}

void TCString::TrimLeft(const char* prmSetP) {
    if (IsNullOrEmpty(prmSetP) || itsLength == 0) return;
    const uint32_t firstKept = FindFirstNotOf(prmSetP);
    const uint32_t removed = firstKept == kNpos ? itsLength : firstKept;
    std::memmove(itsDataP, itsDataP + removed, itsLength - removed);
    itsLength -= removed;
    itsDataP[itsLength] = '\0';
}

void TCString::Resize(uint32_t prmLength, char prmFill) {
    // Length 0 gives the buffer back; other lengths that shrink the text keep the capacity and
    // just move the terminator.
    if (prmLength == 0) {
        ReleaseBuffer();
        itsLength = 0;
        itsCapacity = 0;
        return;
    }
    if (prmLength > itsLength) {
        Reserve(prmLength, itsLength);
        std::memset(itsDataP + itsLength, static_cast<unsigned char>(prmFill), prmLength - itsLength);
    }
    itsLength = prmLength;
    itsDataP[prmLength] = '\0';
}

// A match at a character start is also a byte match, so the byte search
// answers "not found" in every locale and a first byte match in a
// single-byte locale; only a multibyte locale walks by characters.
uint32_t TCString::Find(const char* prmTextP, uint32_t prmStart) const {
    // An empty search text is never found here, unlike in TCStringLocaleImpl::FindText, which
    // finds it at the start position.
    if (itsLength == 0 || IsNullOrEmpty(prmTextP) || prmStart >= itsLength) return kNpos;
    const std::string_view text(prmTextP);
    const std::size_t found = std::string_view(itsDataP, itsLength).find(text, prmStart);
    if (found == std::string_view::npos) return kNpos;
    if (!IsMultibyteLocale()) return static_cast<uint32_t>(found);
    const uint32_t lastStart = itsLength - static_cast<uint32_t>(text.size());
    return WalkChars(itsDataP, itsLength, prmStart, lastStart,
                     [&](uint32_t i, uint32_t) { return std::memcmp(itsDataP + i, text.data(), text.size()) == 0; });
}

uint32_t TCString::Find(char prmChar, uint32_t prmStart) const {
    if (itsLength == 0 || prmChar == '\0' || prmStart >= itsLength) return kNpos;
    const void* foundP = std::memchr(itsDataP + prmStart, static_cast<unsigned char>(prmChar), itsLength - prmStart);
    if (foundP == nullptr) return kNpos;
    if (!IsMultibyteLocale()) return static_cast<uint32_t>(static_cast<const char*>(foundP) - itsDataP);
    return WalkChars(itsDataP, itsLength, prmStart, kNpos,
                     [&](uint32_t i, uint32_t) { return itsDataP[i] == prmChar; });
}

uint32_t TCString::RFind(const char* prmTextP, uint32_t prmLast) const {
    if (itsLength == 0 || IsNullOrEmpty(prmTextP)) return kNpos;
    const std::size_t textLength = std::strlen(prmTextP);
    if (textLength > itsLength) return kNpos;
    // prmLast limits where a match starts, not where it ends: in 10 bytes a 3-byte text starts at
    // 7 at the latest.
    const uint32_t lastStart = std::min(prmLast, itsLength - static_cast<uint32_t>(textLength));
    if (!IsMultibyteLocale()) {
        const std::size_t found =
            std::string_view(itsDataP, itsLength).rfind(std::string_view(prmTextP, textLength), lastStart);
        return found == std::string_view::npos ? kNpos : static_cast<uint32_t>(found);
    }
    // Character starts are found by going forward, so the walk begins at 0 and the last hit
    // remains.
    uint32_t found = kNpos;
    WalkChars(itsDataP, itsLength, 0, lastStart, [&](uint32_t i, uint32_t) {
        if (std::memcmp(itsDataP + i, prmTextP, textLength) == 0) found = i;
        return false;
    });
    return found;
}

uint32_t TCString::RFind(char prmChar, uint32_t prmLast) const {
    if (itsLength == 0 || prmChar == '\0') return kNpos;
    const uint32_t last = std::min(prmLast, itsLength - 1);
    if (!IsMultibyteLocale()) {
        const void* foundP = memrchr(itsDataP, static_cast<unsigned char>(prmChar), last + 1);
        return foundP == nullptr ? kNpos : static_cast<uint32_t>(static_cast<const char*>(foundP) - itsDataP);
    }
    uint32_t found = kNpos;
    WalkChars(itsDataP, itsLength, 0, last, [&](uint32_t i, uint32_t) {
        if (itsDataP[i] == prmChar) found = i;
        return false;
    });
    return found;
}

uint32_t TCString::FindFirstOf(const char* prmSetP, uint32_t prmStart) const {
    if (itsLength == 0 || IsNullOrEmpty(prmSetP) || prmStart >= itsLength) return kNpos;
    const ByteSet set(prmSetP);
    // The set knows single bytes only, so a character of several bytes never matches, even if its
    // first byte is a member.
    return WalkChars(itsDataP, itsLength, prmStart, kNpos,
                     [&](uint32_t i, uint32_t charLength) { return charLength == 1 && set.Contains(itsDataP[i]); });
}

uint32_t TCString::FindFirstNotOf(const char* prmSetP, uint32_t prmStart) const {
    if (itsLength == 0 || IsNullOrEmpty(prmSetP) || prmStart >= itsLength) return kNpos;
    const ByteSet set(prmSetP);
    // The opposite rule to FindFirstOf: a character of several bytes counts as outside the set.
    return WalkChars(itsDataP, itsLength, prmStart, kNpos,
                     [&](uint32_t i, uint32_t charLength) { return charLength != 1 || !set.Contains(itsDataP[i]); });
}

uint32_t TCString::FindLastOf(const char* prmSetP, uint32_t prmLast) const {
    if (itsLength == 0 || IsNullOrEmpty(prmSetP)) return kNpos;
    const ByteSet set(prmSetP);
    uint32_t found = kNpos;
    WalkChars(itsDataP, itsLength, 0, prmLast, [&](uint32_t i, uint32_t charLength) {
        if (charLength == 1 && set.Contains(itsDataP[i])) found = i;
        return false;
    });
    return found;
}

uint32_t TCString::FindLastNotOf(const char* prmSetP, uint32_t prmLast) const {
    if (itsLength == 0 || IsNullOrEmpty(prmSetP)) return kNpos;
    const ByteSet set(prmSetP);
    uint32_t found = kNpos;
    WalkChars(itsDataP, itsLength, 0, prmLast, [&](uint32_t i, uint32_t charLength) {
        if (charLength != 1 || !set.Contains(itsDataP[i])) found = i;
        return false;
    });
    return found;
}

bool TCString::Equals(const char* prmTextP, bool prmIgnoreCase) const {
    if (prmTextP == nullptr) return itsLength == 0;
    if (prmIgnoreCase) return TCMbStrICmp(prmTextP, CStr()) == 0;
    // Comparing the lengths first gives memcmp equal ranges, and a string with a zero byte inside
    // can't equal a C text.
    return std::strlen(prmTextP) == itsLength && std::memcmp(prmTextP, CStr(), itsLength) == 0;
}

// Orders by unsigned byte values, and by length only when one text is a prefix of the other: 'ab'
// against 'abc' ties on 2 bytes and gives -1. prmTextP must not be null.
int TCString::Compare(const char* prmTextP, uint32_t prmLength) const noexcept {
    const int bytes = std::memcmp(CStr(), prmTextP, std::min(itsLength, prmLength));
    if (bytes != 0) return bytes;
    return itsLength < prmLength ? -1 : (itsLength > prmLength ? 1 : 0);
}

bool operator<(const TCString& prmA, const char* prmB) {
    if (prmB == nullptr) prmB = "";
    return prmA.Compare(prmB, CheckedLength(std::strlen(prmB))) < 0;
}

bool operator<(const char* prmA, const TCString& prmB) {
    if (prmA == nullptr) prmA = "";
    // The operands are swapped, so prmA is smaller exactly when prmB compares greater.
    return prmB.Compare(prmA, CheckedLength(std::strlen(prmA))) > 0;
}

TCString operator+(const TCString& prmA, const TCString& prmB) {
    TCString result(prmA);
    result += prmB;
    return result;
}

TCString operator+(const TCString& prmA, const char* prmB) {
    TCString result(prmA);
    result += prmB;
    return result;
}
