// libFuzzer target: the GIOP message, IOR and request decoders on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../../orb/src/RequestState.h"

namespace {

// Reads a request's arguments the way stubs and skeletons do.
void decodeLikeAStub(const rk::orb::Message& prmMessage) {
    auto state = std::make_unique<CORBA::Request::State>();
    state->serving = true;
    state->message = prmMessage;
    // The input is made from the state's own message, so the copy above has to come first.
    state->in = state->message.input();
    state->haveInput = true;
    CORBA::Request request(std::move(state));
    CORBA::Long number = 0;
    CORBA::Short small = 0;
    CORBA::Double real = 0;
    CORBA::Boolean flag = 0;
    // Starts null so that string_free gets a defined pointer even if the decoding sets nothing.
    char* text = nullptr;
    request >> number >> small >> flag >> real;
    request.decodeStringOp(text);
    CORBA::string_free(text);
    _IDL_SEQUENCE_string strings;
    strings.decodeOp(request);
    CORBA::ULong count = 0;
    request >> count;
    // The count comes from the input, so it is checked at 4 bytes an element before anything is
    // allocated: 0xFFFFFFFF would otherwise ask for almost 16 GiB.
    if (request.checkLength(count, 4)) {
        std::vector<CORBA::Long> values(count);
        request.decodeLongArray(values.data(), count);
    }
    CORBA::release(static_cast<CORBA::Object*>(request.decodeObjRef("Fuzz_NoFactory")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    rk::orb::Message message;
    // The size test must come first, because parseMessageHeader is given no length.
    if (prmSize >= rk::orb::kGiopHeaderSize && rk::orb::parseMessageHeader(prmData, message.header)) {
        const size_t available = prmSize - rk::orb::kGiopHeaderSize;
        // The body is cut to the bytes present: 20 bytes of input whose header claims 100 give a
        // body of 8, while bodySize stays 100.
        message.body.assign(prmData + rk::orb::kGiopHeaderSize,
                            prmData + rk::orb::kGiopHeaderSize + std::min<size_t>(available, message.header.bodySize));
        rk::orb::CdrInput in = message.input();
        switch (message.header.type) {
            case rk::orb::MsgType::Request: {
                rk::orb::RequestHeader header;
                if (rk::orb::readRequestHeader(in, header)) {
                    // Drops the request header so that the body starts at the arguments. This
                    // moves the bytes under the input, which is not read again.
                    message.body.erase(message.body.begin(), message.body.begin() + static_cast<long>(in.position()));
                    decodeLikeAStub(message);
                }
                break;
            }
            case rk::orb::MsgType::Reply: {
                rk::orb::ReplyHeader header;
                CORBA::ObjectReferenceImpl forward;
                // Only a LOCATION_FORWARD reply has its body read as an IOR.
                if (rk::orb::readReplyHeader(in, header) && header.status == rk::orb::LOCATION_FORWARD)
                    rk::orb::readIor(in, forward);
                break;
            }
            case rk::orb::MsgType::LocateRequest: {
                uint32_t id;
                std::string key;
                rk::orb::readLocateRequest(in, id, key);
                break;
            }
            default: break;
        }
    }
    // Runs whatever the header was, so readIor also gets bytes that form no GIOP message, in both
    // byte orders.
    for (bool little : {false, true}) {
        rk::orb::CdrInput in(prmData, prmSize, little);
        CORBA::ObjectReferenceImpl reference;
        rk::orb::readIor(in, reference);
    }
    CORBA::ObjectReferenceImpl reference;
    rk::orb::parseIiopProfile(std::vector<uint8_t>(prmData, prmData + prmSize), reference);
    // The copy adds the terminating zero that the fuzzer's bytes lack; fromString sees the text up
    // to the first zero byte.
    const std::string text(reinterpret_cast<const char*>(prmData), prmSize);
    CORBA::ObjectReferenceImpl::fromString(text.c_str(), reference);
    return 0;
}
