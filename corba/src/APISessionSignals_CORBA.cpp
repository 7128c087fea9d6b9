// The signal lists of a session: the signal types it may instantiate, and its
// signal objects kept in line with the instances the server holds for it.
#include <algorithm>

#include "APIEvents.h"
#include "APIRecords.h"
#include "APISession_CORBA.h"
#include "APISignal_CORBA.h"
#include "CorbaFrame.h"

// Appends the signal types the server offers, each with its arguments in the server's order.
// Without a session reference or an answer the caller's list stays as it was.
void APISession_CORBA::LoadAvailableSignals(std::vector<SignalInfo>& prmSignalsOut) {
    RunFramed([&] {
        if (CORBA::is_nil(GetSessionRef())) return;
        ObjSrv::SignalDescriptionSeq_var received;
        GetSessionRef()->GetAvailableSignals(received.out());
        if (received.in() == nullptr) return;
        prmSignalsOut.reserve(prmSignalsOut.size() + received->length());
        for (CORBA::ULong i = 0; i < received->length(); ++i) {
            const ObjSrv::SignalDescription& description = received[i];
            SignalInfo signal;
            signal.name = description.name.in();
            signal.arguments.reserve(description.arguments.length());
            for (CORBA::ULong k = 0; k < description.arguments.length(); ++k) {
                // Zeroed before the name is copied in, as the structure has a fixed text field.
                SigArgInfo argument{};
                APICopyFixedText(argument.name, sizeof argument.name, description.arguments[k].name.in());
                argument.valueType = MapFieldType(static_cast<int32_t>(description.arguments[k].type));
                signal.arguments.push_back(argument);
            }
            prmSignalsOut.push_back(std::move(signal));
        }
    });
}

// Brings the signal objects in line with the server in two passes. If the server lists 4 and 7
// while objects exist for 4 and 9, the first pass creates one for 7 and the second releases the
// one for 9.
void APISession_CORBA::LoadInstanciatedSignals() {
    RunFramed([&] {
        if (CORBA::is_nil(GetSessionRef())) return;
        ObjSrv::SignalInstanceSeq_var received;
        SetLastSessionError(GetSessionRef()->GetInstanciatedSignals(received.out()));
        // No list at all ends the work with every object kept. A list of length 0 is different: it
        // goes on, and the second pass then releases all signal objects of the session.
        if (received.in() == nullptr) return;
        std::vector<int32_t> listedIds;
        listedIds.reserve(received->length());
        for (CORBA::ULong i = 0; i < received->length(); ++i) {
            ObjSrv::SignalInstance* instanceP = received[i];
            if (CORBA::is_nil(instanceP)) continue;
            const int32_t id = instanceP->instanceId();
            // Noted before the test for an existing object, so that old and new objects alike
            // survive the second pass.
            listedIds.push_back(id);
            // Published, the registry keeps it.
            if (!APISignal::IsInstanceWrapped(id, *this))
                APISignal::Publish(TCPtr<APISignal>(new APISignal_CORBA(instanceP, id, *this)));
        }
        // Every signal object is looked at before any goes.
        std::vector<TCPtr<APISignal>> gone;
        for (APIHandle signalHdl : GetSignalHandles()) {
            // A handle that no longer leads to an object is skipped.
            TCPtr<APISignal> signal = APISignal::FindByHandle(signalHdl);
            if (signal && std::find(listedIds.begin(), listedIds.end(), signal->GetSignalID()) == listedIds.end())
                gone.push_back(signal);
        }
        for (const TCPtr<APISignal>& signal : gone) signal->Release();
    });
}
