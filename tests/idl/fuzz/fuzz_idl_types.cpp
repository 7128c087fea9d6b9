// libFuzzer target: the protocol's structs, unions and sequences decoded from a reply body,
// fresh and in place, as the stubs read them. The first byte picks the type and the byte order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "../../../orb/src/RequestState.h"
#include "idl/ObjSrv.h"

namespace {

// Copies the message into the state first and only then takes the input from that copy, so the
// reader never depends on the caller's prmMessage. The state sits on the heap, so moving its
// unique_ptr into the Request leaves the copy where it is.
CORBA::Request RequestOver(const rk::orb::Message& prmMessage) {
    auto state = std::make_unique<CORBA::Request::State>();
    state->serving = true;
    state->message = prmMessage;
    state->in = state->message.input();
    state->haveInput = true;
    return CORBA::Request(std::move(state));
}

// Reads the same body in two passes, each over a Request of its own because reading uses the input
// up. The second pass reads twice from one Request: the second getInOut goes on where the first
// stopped and meets a value that may already be filled.
template <class T>
void Decode(const rk::orb::Message& prmMessage) {
    {
        CORBA::Request request = RequestOver(prmMessage);
        T fresh;
        rk::idl::get(request, fresh);
        T copy = fresh;
        (void)copy;
    }
    CORBA::Request request = RequestOver(prmMessage);
    T reused;
    rk::idl::getInOut(request, reused);
    rk::idl::getInOut(request, reused);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    if (prmSize == 0) return 0;
    rk::orb::Message message;
    message.header.type = rk::orb::MsgType::Reply;
    // For a first byte of 0x83 the top bit gives little endian and the low four bits give case 3,
    // FieldDescriptionSeq. The three bits between are ignored.
    message.header.littleEndian = (prmData[0] & 0x80) != 0;
    // An input of one byte leaves the body empty, so the decoders also meet a reply that ends at
    // once.
    message.body.assign(prmData + 1, prmData + prmSize);
    message.header.bodySize = static_cast<uint32_t>(message.body.size());
    switch (prmData[0] & 0x0F) {
        case 0: Decode<ObjSrv::ValueSeqSeq>(message); break;
        case 1: Decode<ObjSrv::RecordSeq>(message); break;
        case 2: Decode<ObjSrv::ArgumentValueSeq>(message); break;
        case 3: Decode<ObjSrv::FieldDescriptionSeq>(message); break;
        case 4: Decode<ObjSrv::TableDescriptionSeq>(message); break;
        case 5: Decode<ObjSrv::CursorDefinition>(message); break;
        case 6: Decode<ObjSrv::ChildCursorDefinition>(message); break;
        case 7: Decode<ObjSrv::ErrorMessageSeq>(message); break;
        case 8: Decode<ObjSrv::CallbackInfo>(message); break;
        case 9: Decode<ObjSrv::ArgumentDescriptionSeq>(message); break;
        case 10: Decode<ObjSrv::UserInfoSeq>(message); break;
        case 11: Decode<ObjSrv::SignalDescriptionSeq>(message); break;
        case 12: Decode<ObjSrv::StringSeq>(message); break;
        case 13: Decode<ObjSrv::LongSeq>(message); break;
        case 14: Decode<ObjSrv::IndexDescriptionSeq>(message); break;
        default: Decode<ObjSrv::Value>(message); break;
    }
    return 0;
}
