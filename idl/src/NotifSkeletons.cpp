// Module Notif: the client stubs (never called by the library) and the skeletons through which the
// server's oneway calls reach the TIE objects.
#include <cstring>

#include "idl/Notif.h"

namespace Notif {

void NotificationAgent::OnEvent(CORBA::Long prmEventType, const _IDL_SEQUENCE_string& prmArguments,
                                CORBA::Long prmCount, CORBA::Long prmInfo, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    rk::idl::callStub(this, "OnEvent", rk::idl::StubKind::Oneway, prmEnv,
                      rk::idl::ins(prmEventType, prmArguments, prmCount, prmInfo), none);
}

void Progress::OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinished,
                        CORBA::Long prmResult, CORBA::Long prmExtra, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    rk::idl::callStub(this, "OnReport", rk::idl::StubKind::Oneway, prmEnv,
                      rk::idl::ins(prmPercent, prmMessage, prmFinished, prmResult, prmExtra), none);
}

namespace {

// The steps every skeleton shares around decoding and the call: operation check, argument check,
// the filter, the call with CORBA exceptions kept in the request's environment, and the reply
// step (which sends nothing for a oneway operation). Answers whether the request was handled.
template <class Interface, class Decode, class Call>
bool runSkeleton(CORBA::Request& prmRequest, unsigned char prmFinalTarget, CORBA::Object* prmTarget,
                 CORBA::PPTR& prmDispatcher, const char* prmOperation, const char* prmDescription, Decode&& prmDecode,
                 Call&& prmCall) {
    if (std::strcmp(prmRequest.getOperation(), prmOperation) != 0) {
        if (prmFinalTarget) prmRequest.makeRuntimeException2();
        return false;
    }
    CORBA::Environment env(prmRequest);
    CORBA::Filter* filter = CORBA::Orbix.getFilter();
    if (!prmRequest.tcAssert(prmDescription)) return true;
    prmDecode();
    if (filter != nullptr && !prmRequest.isException(env)) filter->inRequestPostM(prmRequest, env);
    if (!prmRequest.isException(env)) {
        auto* target = dynamic_cast<Interface*>(prmTarget != nullptr ? prmTarget : prmDispatcher.object());
        try {
            if (target != nullptr) prmCall(*target, env);
        } catch (const CORBA::SystemException& prmFailure) {
            env.propagate(prmFailure);
        } catch (const CORBA::UserException& prmFailure) {
            env.propagate(prmFailure);
        }
    }
    prmRequest.reply(CORBA::Flags(CORBA::INV_NO_RESPONSE), env);
    return true;
}

}  // namespace

bool NotificationAgent_dispatch::dispatch(CORBA::Request& prmRequest, unsigned char prmFinalTarget,
                                          CORBA::Object* prmTarget) {
    CORBA::Long eventType = 0, count = 0, info = 0;
    _IDL_SEQUENCE_string arguments;
    return runSkeleton<NotificationAgent>(
        prmRequest, prmFinalTarget, prmTarget, *this, "OnEvent", "Ro~OnEvent~>{v},O{}",
        // The declared count goes to the servant as it arrived, whatever the sequence holds: the
        // servant believes it only as far as texts arrived. What cannot be read (a length past
        // the bytes of the message) refuses the request before the servant.
        [&] { rk::idl::getAll(prmRequest, eventType, arguments, count, info); },
        [&](NotificationAgent& prmAgent, CORBA::Environment& prmEnv) {
            prmAgent.OnEvent(eventType, arguments, count, info, prmEnv);
        });
}

bool Progress_dispatch::dispatch(CORBA::Request& prmRequest, unsigned char prmFinalTarget, CORBA::Object* prmTarget) {
    CORBA::Short percent = 0;
    CORBA::String_mgr message;
    CORBA::Boolean finished = 0;
    CORBA::Long result = 0, extra = 0;
    return runSkeleton<Progress>(
        prmRequest, prmFinalTarget, prmTarget, *this, "OnReport", "Ro~OnReport~>{v},O{}",
        [&] { rk::idl::getAll(prmRequest, percent, message, finished, result, extra); },
        [&](Progress& prmProgress, CORBA::Environment& prmEnv) {
            prmProgress.OnReport(percent, message.in() ? message.in() : "", finished, result, extra, prmEnv);
        });
}

}  // namespace Notif
