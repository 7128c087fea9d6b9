#pragma once
// CDR encoding (GIOP 1.0) of primitives, strings, sequences and encapsulations.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rk::orb {

// Allocator whose growth leaves new bytes uninitialised: a coder always writes them next.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* prmPlace) noexcept {
        ::new (static_cast<void*>(prmPlace)) U;
    }
    template <class U, class... Args>
    void construct(U* prmPlace, Args&&... prmArgs) {
        ::new (static_cast<void*>(prmPlace)) U(std::forward<Args>(prmArgs)...);
    }
};
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

class CdrOutput {
public:
    // prmAlignBase: stream offset of the first byte (alignment is relative to stream offset 0).
    explicit CdrOutput(bool prmLittleEndian = kHostLittleEndian, size_t prmAlignBase = 0)
        : itsLittle(prmLittleEndian), itsBase(prmAlignBase) {}
    CdrOutput(const CdrOutput&) = default;
    CdrOutput& operator=(const CdrOutput&) = default;
    // The moved-from coder is left empty.
    CdrOutput(CdrOutput&& prmOther) noexcept;
    CdrOutput& operator=(CdrOutput&& prmOther) noexcept;

    // A block of the stream kept by reference (see referLongArray): it follows the first `at`
    // bytes of buffer() and the blocks before it.
    struct Referred {
        size_t at;
        const uint8_t* bytes;
        size_t size;
    };

    bool littleEndian() const { return itsLittle; }
    // The bytes of buffer(); streamSize() adds the referred blocks.
    size_t size() const { return itsWriting ? itsEnd : itsData.size(); }
    size_t streamSize() const { return size() + itsReferredSize; }
    const uint8_t* data() const { return itsData.data(); }
    // The coder's own bytes, exactly size() of them. The caller may read, replace or take the
    // vector; later writes go on after its last byte.
    std::vector<uint8_t>& buffer() {
        settle();
        return itsData;
    }
    const std::vector<Referred>& referred() const { return itsReferred; }
    void clear() {
        itsData.clear();
        itsWriting = false;
        itsEnd = 0;
        itsReferred.clear();
        itsReferredSize = 0;
    }

    // prmBoundary: 1, 2, 4 or 8 (a power of two).
    void align(size_t prmBoundary) {
        const size_t pad = padding(prmBoundary);
        if (pad != 0) std::memset(claim(pad), 0, pad);
    }
    void writeOctet(uint8_t prmValue) { *claim(1) = prmValue; }
    void writeBoolean(bool prmValue) { *claim(1) = prmValue ? 1 : 0; }
    void writeShort(int16_t prmValue) { writeUShort(static_cast<uint16_t>(prmValue)); }
    void writeUShort(uint16_t prmValue) { writeScalar(prmValue); }
    void writeLong(int32_t prmValue) { writeULong(static_cast<uint32_t>(prmValue)); }
    void writeULong(uint32_t prmValue) { writeScalar(prmValue); }
    void writeLongLong(int64_t prmValue) { writeScalar(static_cast<uint64_t>(prmValue)); }
    void writeDouble(double prmValue) {
        uint64_t bits;
        std::memcpy(&bits, &prmValue, sizeof bits);
        writeScalar(bits);
    }
    // Length (with the NUL), the bytes, the NUL; null writes "".
    void writeString(const char* prmText);
    void writeString(const std::string& prmText);
    void writeOctets(const void* prmBytes, size_t prmCount) {
        if (prmCount != 0) std::memcpy(claim(prmCount), prmBytes, prmCount);
    }
    // sequence<octet>: length then bytes.
    void writeOctetSequence(const void* prmBytes, size_t prmCount);
    void writeLongArray(const int32_t* prmValues, size_t prmCount);
    // As writeLongArray, but a large block already in this stream's byte order is not copied: the
    // stream refers to prmValues, which must stay unchanged until the stream has been sent.
    void referLongArray(const int32_t* prmValues, size_t prmCount);
    static constexpr size_t kSmallestReferred = 16 * 1024;
    void writeBooleanArray(const uint8_t* prmValues, size_t prmCount);
    // Overwrites a ulong already written at prmOffset (relative to this buffer).
    void patchULong(size_t prmOffset, uint32_t prmValue);

    // An encapsulation of this stream's byte order: byte-order octet first; its own alignment.
    static CdrOutput encapsulation(bool prmLittleEndian = kHostLittleEndian);

private:
    // While writing, the vector runs on past the stream's end (itsEnd) with room for the next
    // writes, so that a write is a copy and a move of the end; buffer() cuts it back to the
    // stream's bytes. Room is made zero-filled and grows with the stream.
    static constexpr size_t kSmallestRoom = 512;

    // Zero bytes that bring the stream to a multiple of prmBoundary (a power of two).
    size_t padding(size_t prmBoundary) const { return (0 - (itsBase + streamSize())) & (prmBoundary - 1); }
    // The place of the next prmCount bytes; the stream's end moves past them.
    uint8_t* claim(size_t prmCount) {
        if (!itsWriting || itsData.size() - itsEnd < prmCount) makeRoom(prmCount);
        uint8_t* place = itsData.data() + itsEnd;
        itsEnd += prmCount;
        return place;
    }
    void makeRoom(size_t prmCount);
    void settle() {
        if (!itsWriting) return;
        itsData.resize(itsEnd);
        itsWriting = false;
    }
    // The padding and the value in one claim: eight zero bytes cover any padding, the value follows.
    template <class T>
    void writeScalar(T prmValue) {
        if (itsLittle != kHostLittleEndian) prmValue = swap(prmValue);
        const size_t pad = padding(sizeof(T));
        uint8_t* place = claim(8 + sizeof(T));
        std::memset(place, 0, 8);
        std::memcpy(place + pad, &prmValue, sizeof(T));
        itsEnd -= 8 - pad;
    }
    static uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
    static uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
    static uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

    std::vector<uint8_t> itsData;
    bool itsWriting = false;  // the vector runs on past itsEnd
    size_t itsEnd = 0;
    std::vector<Referred> itsReferred;
    size_t itsReferredSize = 0;
    bool itsLittle;
    size_t itsBase;
};

// Reads CDR from a byte range it does not own. Every read checks the bytes left; the first
// failure sets failed() and every later read gives 0 / empty and fails too.
class CdrInput {
public:
    CdrInput() = default;
    CdrInput(const uint8_t* prmData, size_t prmSize, bool prmLittleEndian, size_t prmAlignBase = 0)
        : itsData(prmData), itsSize(prmSize), itsLittle(prmLittleEndian), itsBase(prmAlignBase) {}

    bool littleEndian() const { return itsLittle; }
    void littleEndian(bool prmLittle) { itsLittle = prmLittle; }
    bool failed() const { return itsFailed; }
    void fail() { itsFailed = true; }
    size_t position() const { return itsPos; }
    size_t remaining() const { return itsFailed ? 0 : itsSize - itsPos; }
    const uint8_t* current() const { return itsData + itsPos; }

    // Inline: these run for every value of a reply.
    bool align(size_t prmBoundary) {
        if (itsFailed) return false;
        const size_t at = itsBase + itsPos;
        const size_t offset = (prmBoundary & (prmBoundary - 1)) == 0 ? at & (prmBoundary - 1) : at % prmBoundary;
        if (offset == 0) return true;
        const size_t pad = prmBoundary - offset;
        if (itsSize - itsPos < pad) return failNow();
        itsPos += pad;
        return true;
    }
    bool readOctet(uint8_t& prmValue) {
        prmValue = 0;
        if (itsFailed || itsPos >= itsSize) return failNow();
        prmValue = itsData[itsPos++];
        return true;
    }
    // Any non-zero octet is true.
    bool readBoolean(bool& prmValue) {
        uint8_t octet;
        const bool ok = readOctet(octet);
        prmValue = octet != 0;
        return ok;
    }
    bool readShort(int16_t& prmValue) { return readScalarAs<uint16_t>(prmValue); }
    bool readUShort(uint16_t& prmValue) { return readScalar(prmValue); }
    bool readLong(int32_t& prmValue) { return readScalarAs<uint32_t>(prmValue); }
    bool readULong(uint32_t& prmValue) { return readScalar(prmValue); }
    bool readLongLong(int64_t& prmValue) { return readScalarAs<uint64_t>(prmValue); }
    bool readDouble(double& prmValue) { return readScalarAs<uint64_t>(prmValue); }
    // A string: length includes the NUL; length 0 is read as "". The text must end with NUL.
    bool readString(std::string& prmText);
    // The same, as the text's place in the stream (valid while the stream's bytes are) and its
    // length without the NUL.
    bool readString(const char*& prmText, size_t& prmLength);
    bool readOctets(void* prmBytes, size_t prmCount);
    bool skip(size_t prmCount);
    // sequence<octet> (length checked against the bytes left before allocating).
    bool readOctetSequence(std::vector<uint8_t>& prmBytes);
    bool readOctetSequence(std::string& prmBytes);
    bool readLongArray(int32_t* prmValues, size_t prmCount);
    bool readBooleanArray(uint8_t* prmValues, size_t prmCount);
    // True when prmCount elements of prmElementSize bytes can still be in the stream.
    bool checkCount(uint64_t prmCount, uint64_t prmElementSize);

    // Opens an encapsulation held in prmBytes (byte-order octet first). prmBytes must outlive it.
    static CdrInput encapsulation(const std::vector<uint8_t>& prmBytes);

private:
    template <class T>
    bool readScalar(T& prmValue) {
        prmValue = 0;
        if (!align(sizeof(T)) || itsSize - itsPos < sizeof(T)) return failNow();
        std::memcpy(&prmValue, itsData + itsPos, sizeof(T));
        itsPos += sizeof(T);
        if (itsLittle != kHostLittleEndian) prmValue = swap(prmValue);
        return true;
    }
    // Reads the bytes of a Raw into prmValue (same size), 0 after a failure.
    template <class Raw, class T>
    bool readScalarAs(T& prmValue) {
        static_assert(sizeof(Raw) == sizeof(T));
        Raw raw;
        const bool ok = readScalar(raw);
        std::memcpy(&prmValue, &raw, sizeof raw);
        return ok;
    }
    bool failNow() {
        itsFailed = true;
        return false;
    }
    static uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
    static uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
    static uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

    const uint8_t* itsData = nullptr;
    size_t itsSize = 0;
    size_t itsPos = 0;
    bool itsLittle = kHostLittleEndian;
    bool itsFailed = false;
    size_t itsBase = 0;
};

}  // namespace rk::orb
