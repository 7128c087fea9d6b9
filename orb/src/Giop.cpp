/*
 * Reads and writes GIOP 1.0 headers and object references on top of CDR streams. A message starts
 * with beginMessage, which leaves the size zero, and finishMessage fills it in once the rest is
 * written. The readers take fields in wire order and stop with false at the first that fails, when
 * earlier output fields may already be set. A reference holds its profiles as raw bytes, and its
 * address fields are decoded from the first IIOP profile.
 */
#include "orb/Giop.h"

namespace rk::orb {

// The caller must supply at least 12 bytes, as there is no length to check. On false, prmHeader
// may be partly filled.
bool parseMessageHeader(const uint8_t* prmBytes, MessageHeader& prmHeader) {
    if (prmBytes[0] != 'G' || prmBytes[1] != 'I' || prmBytes[2] != 'O' || prmBytes[3] != 'P') return false;
    prmHeader.major = prmBytes[4];
    prmHeader.minor = prmBytes[5];
    if (prmHeader.major != 1 || prmHeader.minor != 0) return false;
    if (prmBytes[6] > 1) return false;
    prmHeader.littleEndian = prmBytes[6] == 1;
    // Checked before the cast, so that type holds no value above MessageError.
    if (prmBytes[7] > static_cast<uint8_t>(MsgType::MessageError)) return false;
    prmHeader.type = static_cast<MsgType>(prmBytes[7]);
    uint32_t size;
    // Copied because the bytes need not be aligned for a uint32_t. Big-endian 00 00 01 00 reads as
    // 65536 on a little-endian host and is swapped to 256.
    std::memcpy(&size, prmBytes + 8, 4);
    if (prmHeader.littleEndian != kHostLittleEndian) size = __builtin_bswap32(size);
    // This is the size the peer states; no upper limit is applied here.
    prmHeader.bodySize = size;
    return true;
}

// The output must be empty: the size is patched later at the fixed offset 8.
void beginMessage(CdrOutput& prmOut, MsgType prmType) {
    const uint8_t header[8] = {
        'G', 'I', 'O', 'P', 1, 0, static_cast<uint8_t>(prmOut.littleEndian() ? 1 : 0), static_cast<uint8_t>(prmType)};
    prmOut.writeOctets(header, sizeof header);
    prmOut.writeULong(0);
}

// The size leaves out the 12-byte header: 40 bytes in all are announced as 28.
// ClientConnection::call patches the field itself, because its body lies in a second output.
void finishMessage(CdrOutput& prmOut) { prmOut.patchULong(8, static_cast<uint32_t>(prmOut.size() - kGiopHeaderSize)); }

bool skipServiceContexts(CdrInput& prmIn) {
    uint32_t count;
    // A context takes at least 8 bytes, its id and its length, even when it is empty.
    if (!prmIn.readULong(count) || !prmIn.checkCount(count, 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id, length;
        if (!prmIn.readULong(id) || !prmIn.readULong(length) || !prmIn.skip(length)) return false;
    }
    return true;
}

bool readRequestHeader(CdrInput& prmIn, RequestHeader& prmHeader) {
    bool response = false;
    std::string principal;
    // The comma expression stores the flag and yields true, so a request that expects no response
    // does not end the chain. The principal is read only to get past it, leaving the input at the
    // arguments.
    return skipServiceContexts(prmIn) && prmIn.readULong(prmHeader.requestId) && prmIn.readBoolean(response) &&
           (prmHeader.responseExpected = response, true) && prmIn.readOctetSequence(prmHeader.objectKey) &&
           prmIn.readString(prmHeader.operation) && prmIn.readOctetSequence(principal);
}

bool readReplyHeader(CdrInput& prmIn, ReplyHeader& prmHeader) {
    // The status is passed on as a plain number, without a check that it is a known one.
    return skipServiceContexts(prmIn) && prmIn.readULong(prmHeader.requestId) && prmIn.readULong(prmHeader.status);
}

bool readLocateRequest(CdrInput& prmIn, uint32_t& prmRequestId, std::string& prmObjectKey) {
    return prmIn.readULong(prmRequestId) && prmIn.readOctetSequence(prmObjectKey);
}

void writeRequestHeader(CdrOutput& prmOut, const RequestHeader& prmHeader) {
    prmOut.writeULong(0);  // no service contexts
    prmOut.writeULong(prmHeader.requestId);
    prmOut.writeBoolean(prmHeader.responseExpected);
    prmOut.writeOctetSequence(prmHeader.objectKey.data(), prmHeader.objectKey.size());
    prmOut.writeString(prmHeader.operation);
    // The principal carries nothing; its length makes the body start on an 8-byte boundary.
    prmOut.align(4);
    // The position just after the principal's length word. If the word starts at 48 it ends at 52,
    // and 4 zeros bring the body to 56; if it starts at 52 it ends at 56 and none are needed.
    // Positions count from the start of the output, so the message header must already be in it.
    const size_t after = prmOut.size() + 4;
    const size_t pad = (8 - after % 8) % 8;
    static const uint8_t zeros[8] = {};
    prmOut.writeOctetSequence(zeros, pad);
}

// These 12 bytes follow the 12 of the message header, so the body starts at 24, a multiple of 8,
// without padding.
void writeReplyHeader(CdrOutput& prmOut, uint32_t prmRequestId, uint32_t prmStatus) {
    prmOut.writeULong(0);
    prmOut.writeULong(prmRequestId);
    prmOut.writeULong(prmStatus);
}

bool parseIiopProfile(const std::vector<uint8_t>& prmData, CORBA::ObjectReferenceImpl& prmReference) {
    CdrInput in = CdrInput::encapsulation(prmData);
    uint8_t major = 0, minor = 0;
    uint16_t port = 0;
    std::string host, key;
    // Any minor version is accepted, and data after the key is left unread. The reference is
    // changed only once all fields have been read.
    if (!in.readOctet(major) || !in.readOctet(minor) || major != 1 || !in.readString(host) || !in.readUShort(port) ||
        !in.readOctetSequence(key))
        return false;
    prmReference.hasAddress = true;
    prmReference.iiopMajor = major;
    prmReference.iiopMinor = minor;
    prmReference.host = std::move(host);
    prmReference.port = port;
    prmReference.objectKey = std::move(key);
    return true;
}

bool readIor(CdrInput& prmIn, CORBA::ObjectReferenceImpl& prmReference) {
    // Clears what an earlier use left, so that old profiles or an old address do not mix with the
    // new ones.
    prmReference = CORBA::ObjectReferenceImpl();
    uint32_t count;
    if (!prmIn.readString(prmReference.typeId) || !prmIn.readULong(count) || !prmIn.checkCount(count, 8)) return false;
    prmReference.profiles.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        CORBA::TaggedProfile profile;
        if (!prmIn.readULong(profile.tag) || !prmIn.readOctetSequence(profile.data)) return false;
        prmReference.profiles.push_back(std::move(profile));
    }
    for (const CORBA::TaggedProfile& profile : prmReference.profiles) {
        // Only the first IIOP profile gives the address; later ones stay as raw bytes. A reference
        // without one is still read successfully.
        if (profile.tag != CORBA::ObjectReferenceImpl::TAG_INTERNET_IOP) continue;
        if (!parseIiopProfile(profile.data, prmReference)) {
            // The profile was read through an input of its own, so its failure has to be marked on
            // the outer one.
            prmIn.fail();
            return false;
        }
        break;
    }
    return true;
}

// Only the type id and raw profiles are written: a change to host, port or objectKey alone does
// not reach the output.
void writeIor(CdrOutput& prmOut, const CORBA::ObjectReferenceImpl& prmReference) {
    prmOut.writeString(prmReference.typeId);
    prmOut.writeULong(static_cast<uint32_t>(prmReference.profiles.size()));
    for (const CORBA::TaggedProfile& profile : prmReference.profiles) {
        prmOut.writeULong(profile.tag);
        prmOut.writeOctetSequence(profile.data.data(), profile.data.size());
    }
}

}  // namespace rk::orb

namespace CORBA {

// The address goes in twice, as fields for local use and as an encoded profile for writeIor; the
// two must agree.
ObjectReferenceImpl ObjectReferenceImpl::makeIiop(const std::string& prmTypeId, const std::string& prmHost,
                                                  UShort prmPort, const std::string& prmObjectKey) {
    ObjectReferenceImpl reference;
    reference.typeId = prmTypeId;
    reference.hasAddress = true;
    reference.host = prmHost;
    reference.port = prmPort;
    reference.objectKey = prmObjectKey;
    rk::orb::CdrOutput body = rk::orb::CdrOutput::encapsulation();
    body.writeOctet(1);
    body.writeOctet(0);
    body.writeString(prmHost);
    body.writeUShort(prmPort);
    body.writeOctetSequence(prmObjectKey.data(), prmObjectKey.size());
    reference.profiles.push_back({TAG_INTERNET_IOP, std::vector<Octet>(body.buffer().begin(), body.buffer().end())});
    return reference;
}

std::string ObjectReferenceImpl::toString() const {
    rk::orb::CdrOutput out = rk::orb::CdrOutput::encapsulation();
    rk::orb::writeIor(out, *this);
    static const char digits[] = "0123456789abcdef";
    std::string text = "IOR:";
    // Four characters for the prefix and two hex digits for each byte.
    text.reserve(4 + out.size() * 2);
    for (uint8_t byte : out.buffer()) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool ObjectReferenceImpl::fromString(const char* prmText, ObjectReferenceImpl& prmResult) {
    if (prmText == nullptr) return false;
    const std::string text = prmText;
    // The digits must be even in number, which keeps text[i + 1] below in range. "Ior:" in mixed
    // case is refused.
    if (text.size() < 4 || (text.compare(0, 4, "IOR:") != 0 && text.compare(0, 4, "ior:") != 0) ||
        (text.size() - 4) % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() - 4) / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 4; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    rk::orb::CdrInput in = rk::orb::CdrInput::encapsulation(bytes);
    // On failure prmResult may already be reset or partly filled, so it is of use only after true.
    return !in.failed() && rk::orb::readIor(in, prmResult);
}

}  // namespace CORBA
