/*
 * Writes and reads CDR, the aligned binary encoding under GIOP. The output appends to a buffer
 * kept larger than its content, with itsEnd marking where the content stops, and can list large
 * arrays by pointer instead of copying them. The input advances itsPos only after checking the
 * bytes left, and a read that would pass the end goes to failNow. Encapsulations begin with an
 * octet that gives their own byte order.
 */
#include "orb/Cdr.h"

#include <algorithm>

namespace rk::orb {

CdrOutput::CdrOutput(CdrOutput&& prmOther) noexcept
    : itsData(std::move(prmOther.itsData)),
      itsWriting(prmOther.itsWriting),
      itsEnd(prmOther.itsEnd),
      itsReferred(std::move(prmOther.itsReferred)),
      itsReferredSize(prmOther.itsReferredSize),
      itsLittle(prmOther.itsLittle),
      itsBase(prmOther.itsBase) {
    // Moving copies the plain counters, so without this the source would still claim bytes that
    // its vector has given away.
    prmOther.clear();
}

CdrOutput& CdrOutput::operator=(CdrOutput&& prmOther) noexcept {
    if (this != &prmOther) {
        itsData = std::move(prmOther.itsData);
        itsWriting = prmOther.itsWriting;
        itsEnd = prmOther.itsEnd;
        itsReferred = std::move(prmOther.itsReferred);
        itsReferredSize = prmOther.itsReferredSize;
        itsLittle = prmOther.itsLittle;
        itsBase = prmOther.itsBase;
        prmOther.clear();
    }
    return *this;
}

void CdrOutput::makeRoom(size_t prmCount) {
    // Until writing starts, the vector's size is the content's size; afterwards itsEnd holds that
    // and the vector's size is only the room available.
    if (!itsWriting) {
        itsEnd = itsData.size();
        itsWriting = true;
    }
    if (itsData.size() - itsEnd >= prmCount) return;
    // Growing by at least half keeps many small writes from resizing each time: with 1000 bytes
    // written, the buffer becomes at least 1500.
    itsData.resize(itsEnd + std::max(prmCount, std::max(kSmallestRoom, itsEnd / 2)));
}

void CdrOutput::writeString(const char* prmText) {
    const char* text = prmText ? prmText : "";
    const size_t length = std::strlen(text);
    // The length on the wire counts the terminating zero: "abc" is sent as 4 and four bytes, null
    // as 1 and one zero byte.
    writeULong(static_cast<uint32_t>(length + 1));
    writeOctets(text, length + 1);
}

void CdrOutput::writeString(const std::string& prmText) {
    writeULong(static_cast<uint32_t>(prmText.size() + 1));
    writeOctets(prmText.c_str(), prmText.size() + 1);
}

void CdrOutput::writeOctetSequence(const void* prmBytes, size_t prmCount) {
    writeULong(static_cast<uint32_t>(prmCount));
    writeOctets(prmBytes, prmCount);
}

void CdrOutput::writeLongArray(const int32_t* prmValues, size_t prmCount) {
    if (prmCount == 0) return;
    align(4);
    if (itsLittle == kHostLittleEndian) {
        writeOctets(prmValues, prmCount * 4);
    } else {
        uint8_t* out = claim(prmCount * 4);
        for (size_t i = 0; i < prmCount; ++i) {
            const uint32_t v = swap(static_cast<uint32_t>(prmValues[i]));
            std::memcpy(out + i * 4, &v, 4);
        }
    }
}

void CdrOutput::referLongArray(const int32_t* prmValues, size_t prmCount) {
    // Short arrays and those that need swapping are copied. Otherwise only the pointer is kept, so
    // the caller's values must stay alive and unchanged while this output still refers to them.
    if (prmCount * 4 < kSmallestReferred || itsLittle != kHostLittleEndian) return writeLongArray(prmValues, prmCount);
    align(4);
    itsReferred.push_back({size(), reinterpret_cast<const uint8_t*>(prmValues), prmCount * 4});
    itsReferredSize += prmCount * 4;
}

void CdrOutput::writeBooleanArray(const uint8_t* prmValues, size_t prmCount) {
    if (prmCount == 0) return;
    uint8_t* out = claim(prmCount);
    for (size_t i = 0; i < prmCount; ++i) out[i] = prmValues[i] != 0 ? 1 : 0;
}

void CdrOutput::patchULong(size_t prmOffset, uint32_t prmValue) {
    // The offset indexes itsData, where referred arrays take no space, and its four bytes must
    // already exist there.
    if (itsLittle != kHostLittleEndian) prmValue = swap(prmValue);
    std::memcpy(itsData.data() + prmOffset, &prmValue, 4);
}

CdrOutput CdrOutput::encapsulation(bool prmLittleEndian) {
    CdrOutput out(prmLittleEndian, 0);
    out.writeOctet(prmLittleEndian ? 1 : 0);
    return out;
}

bool CdrInput::readString(std::string& prmText) {
    const char* text = nullptr;
    size_t length = 0;
    if (!readString(text, length)) {
        prmText.clear();
        return false;
    }
    prmText.assign(text, length);
    return true;
}

bool CdrInput::readString(const char*& prmText, size_t& prmLength) {
    prmText = "";
    prmLength = 0;
    uint32_t length;
    if (!readULong(length)) return false;
    // A length of 0 lacks even the terminator but is accepted as an empty string.
    if (length == 0) return true;
    if (length > itsSize - itsPos) return failNow();
    // The terminator must be present, since callers get a pointer into the input itself: a length
    // of 4 answers 3 characters.
    if (itsData[itsPos + length - 1] != 0) return failNow();
    prmText = reinterpret_cast<const char*>(itsData + itsPos);
    prmLength = length - 1;
    itsPos += length;
    return true;
}

bool CdrInput::readOctets(void* prmBytes, size_t prmCount) {
    if (itsFailed || prmCount > itsSize - itsPos) return failNow();
    // An empty range may come with null pointers, which memcpy does not permit even for zero
    // bytes.
    if (prmCount != 0) std::memcpy(prmBytes, itsData + itsPos, prmCount);
    itsPos += prmCount;
    return true;
}

bool CdrInput::skip(size_t prmCount) {
    if (itsFailed || prmCount > itsSize - itsPos) return failNow();
    itsPos += prmCount;
    return true;
}

bool CdrInput::readOctetSequence(std::vector<uint8_t>& prmBytes) {
    prmBytes.clear();
    uint32_t length;
    if (!readULong(length)) return false;
    if (length > itsSize - itsPos) return failNow();
    prmBytes.assign(itsData + itsPos, itsData + itsPos + length);
    itsPos += length;
    return true;
}

bool CdrInput::readOctetSequence(std::string& prmBytes) {
    prmBytes.clear();
    uint32_t length;
    if (!readULong(length)) return false;
    if (length > itsSize - itsPos) return failNow();
    prmBytes.assign(reinterpret_cast<const char*>(itsData + itsPos), length);
    itsPos += length;
    return true;
}

bool CdrInput::readLongArray(int32_t* prmValues, size_t prmCount) {
    if (prmCount == 0) return !itsFailed;
    // Alignment comes first because padding uses up bytes that the count check would otherwise
    // credit to the elements.
    if (!align(4) || !checkCount(prmCount, 4)) return failNow();
    std::memcpy(prmValues, itsData + itsPos, prmCount * 4);
    itsPos += prmCount * 4;
    if (itsLittle != kHostLittleEndian) {
        for (size_t i = 0; i < prmCount; ++i)
            prmValues[i] = static_cast<int32_t>(swap(static_cast<uint32_t>(prmValues[i])));
    }
    return true;
}

bool CdrInput::readBooleanArray(uint8_t* prmValues, size_t prmCount) {
    if (!checkCount(prmCount, 1)) return failNow();
    for (size_t i = 0; i < prmCount; ++i) prmValues[i] = itsData[itsPos + i] != 0 ? 1 : 0;
    itsPos += prmCount;
    return true;
}

bool CdrInput::checkCount(uint64_t prmCount, uint64_t prmElementSize) {
    if (itsFailed) return false;
    const uint64_t left = itsSize - itsPos;
    // Division avoids an overflowing product: with 10 bytes left, 4-byte elements allow a count of
    // 2 and refuse 3.
    if (prmElementSize != 0 && prmCount > left / prmElementSize) return failNow();
    return true;
}

CdrInput CdrInput::encapsulation(const std::vector<uint8_t>& prmBytes) {
    CdrInput in(prmBytes.data(), prmBytes.size(), true, 0);
    uint8_t order = 0;
    // The order passed above is provisional; one octet reads the same either way, and the real
    // order is set before any wider value is read.
    if (!in.readOctet(order) || order > 1) in.fail();
    in.littleEndian(order == 1);
    return in;
}

}  // namespace rk::orb
