#pragma once
// GIOP 1.0 messages and IIOP object references on top of CDR.
#include <cstdint>
#include <string>
#include <vector>

#include "orb/Cdr.h"
#include "orb/Object.h"

namespace rk::orb {

constexpr size_t kGiopHeaderSize = 12;

enum class MsgType : uint8_t {
    Request = 0,
    Reply = 1,
    CancelRequest = 2,
    LocateRequest = 3,
    LocateReply = 4,
    CloseConnection = 5,
    MessageError = 6,
};

enum ReplyStatus : uint32_t { NO_EXCEPTION = 0, USER_EXCEPTION = 1, SYSTEM_EXCEPTION = 2, LOCATION_FORWARD = 3 };
enum LocateStatus : uint32_t { UNKNOWN_OBJECT = 0, OBJECT_HERE = 1, OBJECT_FORWARD = 2 };

struct MessageHeader {
    uint8_t major = 1;
    uint8_t minor = 0;
    bool littleEndian = kHostLittleEndian;
    MsgType type = MsgType::Request;
    uint32_t bodySize = 0;
};

// Checks magic, version 1.0, flags and type; false when the 12 bytes are no GIOP 1.0 header.
bool parseMessageHeader(const uint8_t* prmBytes, MessageHeader& prmHeader);
// Starts a message: the 12-byte header with size 0 (patched by finishMessage).
void beginMessage(CdrOutput& prmOut, MsgType prmType);
void finishMessage(CdrOutput& prmOut);

struct RequestHeader {
    uint32_t requestId = 0;
    bool responseExpected = true;
    std::string objectKey;
    std::string operation;
};
struct ReplyHeader {
    uint32_t requestId = 0;
    uint32_t status = 0;
};

// Readers of the message bodies; an input positioned at the body (alignment base 12).
bool skipServiceContexts(CdrInput& prmIn);
bool readRequestHeader(CdrInput& prmIn, RequestHeader& prmHeader);
bool readReplyHeader(CdrInput& prmIn, ReplyHeader& prmHeader);
bool readLocateRequest(CdrInput& prmIn, uint32_t& prmRequestId, std::string& prmObjectKey);

// Writes a request header; the principal is sized so that the body starts 8-aligned.
void writeRequestHeader(CdrOutput& prmOut, const RequestHeader& prmHeader);
void writeReplyHeader(CdrOutput& prmOut, uint32_t prmRequestId, uint32_t prmStatus);

// IOR: type id and tagged profiles; the first IIOP profile (any 1.x version, either byte order)
// gives host, port and key.
bool readIor(CdrInput& prmIn, CORBA::ObjectReferenceImpl& prmReference);
void writeIor(CdrOutput& prmOut, const CORBA::ObjectReferenceImpl& prmReference);
bool parseIiopProfile(const std::vector<uint8_t>& prmData, CORBA::ObjectReferenceImpl& prmReference);

}  // namespace rk::orb
