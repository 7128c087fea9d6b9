#pragma once
// Module Notif: the two callback interfaces that the client serves for the server
// (NotificationAgent, Progress), their proxies, dispatchers (skeletons), factories and TIE classes.
#include "idl/Interface.h"

namespace Notif {

class NotificationAgent : public virtual CORBA::Object, public rk::idl::InterfaceStatics<NotificationAgent> {
public:
    static constexpr const char* IT_marker = "Notif_NotificationAgent";
    static constexpr const char* IT_repositoryId = "IDL:Notif/NotificationAgent:1.0";

    explicit NotificationAgent(const CORBA::ObjectReferenceImpl* prmReference);
    explicit NotificationAgent(const char* prmReferenceText);

    // oneway
    virtual void OnEvent(CORBA::Long prmEventType, const _IDL_SEQUENCE_string& prmArguments, CORBA::Long prmCount,
                         CORBA::Long prmInfo, CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv());

protected:
    NotificationAgent() = default;  // for a TIE object
};

class Progress : public virtual CORBA::Object, public rk::idl::InterfaceStatics<Progress> {
public:
    static constexpr const char* IT_marker = "Notif_Progress";
    static constexpr const char* IT_repositoryId = "IDL:Notif/Progress:1.0";

    explicit Progress(const CORBA::ObjectReferenceImpl* prmReference);
    explicit Progress(const char* prmReferenceText);

    // oneway
    virtual void OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinished,
                          CORBA::Long prmResult, CORBA::Long prmExtra,
                          CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv());

protected:
    Progress() = default;  // for a TIE object
};

using NotificationAgent_var = rk::idl::ObjVar<NotificationAgent>;
using NotificationAgent_mgr = rk::idl::ObjMgr<NotificationAgent>;
using NotificationAgent_SeqElem = rk::idl::ObjSeqElem<NotificationAgent>;
using Progress_var = rk::idl::ObjVar<Progress>;
using Progress_mgr = rk::idl::ObjMgr<Progress>;
using Progress_SeqElem = rk::idl::ObjSeqElem<Progress>;

// Dispatchers: for a proxy (built on a reference) and for a TIE object (built on a servant);
// dispatch is the skeleton of the interface's one oneway operation.
class NotificationAgent_dispatch : public CORBA::PPTR {
public:
    NotificationAgent_dispatch(const CORBA::ObjectReferenceImpl* prmReference, NotificationAgent* prmProxy,
                               CORBA::Object* prmObject)
        : CORBA::PPTR(prmReference, prmProxy, prmObject, 1) {}
    NotificationAgent_dispatch(const char* prmText, NotificationAgent* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmText, prmProxy, prmObject, 1) {}
    NotificationAgent_dispatch(CORBA::Object* prmObject, const char* prmMarker, CORBA::LoaderClass* prmLoader,
                               void* prmServant)
        : CORBA::PPTR(prmObject, prmMarker, prmLoader, NotificationAgent::IT_marker, prmServant) {}
    bool dispatch(CORBA::Request& prmRequest, unsigned char prmFinalTarget, CORBA::Object* prmTarget) override;
};

class Progress_dispatch : public CORBA::PPTR {
public:
    Progress_dispatch(const CORBA::ObjectReferenceImpl* prmReference, Progress* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmReference, prmProxy, prmObject, 1) {}
    Progress_dispatch(const char* prmText, Progress* prmProxy, CORBA::Object* prmObject)
        : CORBA::PPTR(prmText, prmProxy, prmObject, 1) {}
    Progress_dispatch(CORBA::Object* prmObject, const char* prmMarker, CORBA::LoaderClass* prmLoader, void* prmServant)
        : CORBA::PPTR(prmObject, prmMarker, prmLoader, Progress::IT_marker, prmServant) {}
    bool dispatch(CORBA::Request& prmRequest, unsigned char prmFinalTarget, CORBA::Object* prmTarget) override;
};

using NotificationAgentProxyFactoryClass = rk::idl::ProxyFactoryOf<NotificationAgent>;
using ProgressProxyFactoryClass = rk::idl::ProxyFactoryOf<Progress>;

// TIE classes: bind the interface to a servant object, which the TIE owns. Servant needs
//   void OnEvent(CORBA::Long, _IDL_SEQUENCE_string, CORBA::Long, CORBA::Long, CORBA::Environment&)
// or
//   void OnReport(CORBA::Short, const char*, CORBA::Boolean, CORBA::Long, CORBA::Long, CORBA::Environment&).
// The TIE goes with its last reference (CORBA::release); it then deletes the servant when the
// run time allows it.
template <class Servant>
class NotificationAgentTie : public virtual NotificationAgent {
public:
    NotificationAgentTie(Servant* prmServant, const char* prmMarker = "", CORBA::LoaderClass* prmLoader = nullptr,
                         int = 1)
        : CORBA::Object(1), itsServant(prmServant) {
        new NotificationAgent_dispatch(this, prmMarker, prmLoader, prmServant);
    }
    ~NotificationAgentTie() override {
        if (_okToDeleteImpl()) delete itsServant;
    }
    void* _deref() override { return itsServant; }
    void OnEvent(CORBA::Long prmEventType, const _IDL_SEQUENCE_string& prmArguments, CORBA::Long prmCount,
                 CORBA::Long prmInfo, CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) override {
        itsServant->OnEvent(prmEventType, _IDL_SEQUENCE_string(prmArguments), prmCount, prmInfo, prmEnv);
    }

private:
    Servant* itsServant;
};

template <class Servant>
class ProgressTie : public virtual Progress {
public:
    ProgressTie(Servant* prmServant, const char* prmMarker = "", CORBA::LoaderClass* prmLoader = nullptr, int = 1)
        : CORBA::Object(1), itsServant(prmServant) {
        new Progress_dispatch(this, prmMarker, prmLoader, prmServant);
    }
    ~ProgressTie() override {
        if (_okToDeleteImpl()) delete itsServant;
    }
    void* _deref() override { return itsServant; }
    void OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinished, CORBA::Long prmResult,
                  CORBA::Long prmExtra, CORBA::Environment& prmEnv = CORBA::IT_chooseDefaultEnv()) override {
        itsServant->OnReport(prmPercent, prmMessage, prmFinished, prmResult, prmExtra, prmEnv);
    }

private:
    Servant* itsServant;
};

}  // namespace Notif
