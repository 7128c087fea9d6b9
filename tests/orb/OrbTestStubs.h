/*
 * Declares proxies whose methods are remote calls, and a local callback object that the server can
 * call. An Echo comes from _bind() or Self(); a Callback_CallbackServant wraps a CallbackServant
 * and is passed to Echo::Register(), after which incoming calls go through its virtual methods to
 * the servant and into a CallbackLog. Left out, the environment is the calling thread's default
 * one and failures are thrown, while a caller's own environment keeps them. The log must outlive
 * the servant, which refers to it.
 */
#pragma once
// Client proxies and the callback TIE of OrbTest.idl, written in the shape that the protocol's
// generated code takes on the ORB layer.
#include <string>
#include <vector>

#include "orb/CORBA.h"

namespace OrbTest {

class Failure : public CORBA::UserException {
public:
    Failure() : CORBA::UserException("OrbTest::Failure") {}
    // Copies the full type, so code that holds only a CORBA::Exception keeps code, message and
    // detail.
    CORBA::Exception* _clone() const override { return new Failure(*this); }
    // Thrown from here the static type is Failure, so a handler for Failure catches it; thrown
    // through a base reference it would be sliced.
    [[noreturn]] void _raise() const override { throw *this; }
    void encodeOp(CORBA::Request& prmRequest) const override;
    void decodeOp(CORBA::Request& prmRequest);
    static Failure* _narrow(CORBA::Exception* prmException);

    CORBA::Short code = 0;
    CORBA::String_mgr message;
    CORBA::String_mgr detail;
};

// Both a proxy and the base of the TIE: the public constructors attach a remote reference, and the
// methods are virtual so that the skeleton reaches the overriding ones of a local object.
class Callback : public virtual CORBA::Object {
public:
    explicit Callback(const CORBA::ObjectReferenceImpl* prmReference);
    explicit Callback(const char* prmReferenceText);
    virtual void OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinal,
                          CORBA::Long prmResult, CORBA::Long prmExtra,
                          CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual CORBA::Long Add(CORBA::Long prmA, CORBA::Long prmB,
                            CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());

protected:
    Callback() = default;  // for the TIE
};

class Echo : public virtual CORBA::Object {
public:
    explicit Echo(const CORBA::ObjectReferenceImpl* prmReference);
    explicit Echo(const char* prmReferenceText);

    static Echo* _bind(const char* prmMarkerServer, const char* prmHost,
                       CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());

    virtual CORBA::Long EchoLong(CORBA::Long prmValue,
                                 CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    // The caller owns the returned string; it is null after a failure.
    virtual char* EchoString(const char* prmText, CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual CORBA::Long Mixed(const char* prmText, CORBA::Double prmNumber, CORBA::Long& prmOutLong, char*& prmOutText,
                              CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual void Raise(CORBA::Short prmCode, const char* prmMessage, const char* prmDetail,
                       CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual void RaiseSystem(CORBA::ULong prmMinor, CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual void Ping(CORBA::Long prmValue, CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual CORBA::Long PingSum(CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual std::vector<CORBA::Long> EchoLongs(const std::vector<CORBA::Long>& prmValues,
                                               CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    // The caller deletes the returned sequence; it is null after a failure.
    virtual _IDL_SEQUENCE_string* EchoStrings(const _IDL_SEQUENCE_string& prmValues,
                                              CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual Echo* Self(CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual void Register(Callback* prmCallback, CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual void Notify(CORBA::Long prmCount, CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual CORBA::Long CallbackAdd(CORBA::Long prmA, CORBA::Long prmB,
                                    CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
    virtual void Null(CORBA::Environment& prmEnvironment = CORBA::IT_chooseDefaultEnv());
};

// What the callback servant received.
struct CallbackLog {
    // One entry per OnReport call here and in results, so equal indexes belong to the same call.
    std::vector<std::string> messages;
    std::vector<CORBA::Long> results;
    int adds = 0;
    // Set by the servant's destructor, which lets a test see that the TIE has released its
    // servant.
    bool deleted = false;
};

class CallbackServant {
public:
    explicit CallbackServant(CallbackLog& prmLog) : itsLog(prmLog) {}
    ~CallbackServant() { itsLog.deleted = true; }
    void OnReport(CORBA::Short, const char* prmMessage, CORBA::Boolean, CORBA::Long prmResult, CORBA::Long) {
        // A std::string may not be built from a null pointer, hence the substitute text.
        itsLog.messages.emplace_back(prmMessage ? prmMessage : "<null>");
        itsLog.results.push_back(prmResult);
    }
    CORBA::Long Add(CORBA::Long prmA, CORBA::Long prmB) {
        ++itsLog.adds;
        return prmA + prmB;
    }

private:
    CallbackLog& itsLog;
};

// TIE binding Callback to CallbackServant; owns the servant.
class Callback_CallbackServant : public virtual Callback {
public:
    Callback_CallbackServant(CallbackServant* prmServant, const char* prmMarker, CORBA::LoaderClass* prmLoader, int);
    ~Callback_CallbackServant() override;
    // Hands out the servant untyped; the receiver must cast it to CallbackServant* and nothing
    // else.
    void* _deref() override { return itsServant; }
    // Default arguments follow the static type of the call: through a Callback pointer the
    // environment may be left out, through the TIE type it must be given.
    void OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinal, CORBA::Long prmResult,
                  CORBA::Long prmExtra, CORBA::Environment& prmEnvironment) override {
        itsServant->OnReport(prmPercent, prmMessage, prmFinal, prmResult, prmExtra);
    }
    CORBA::Long Add(CORBA::Long prmA, CORBA::Long prmB, CORBA::Environment&) override {
        return itsServant->Add(prmA, prmB);
    }

private:
    // Passed in by the creator, who must not delete it as long as the TIE may do so.
    CallbackServant* itsServant;
};

// Registers the factories and the implementation table entries (idempotent).
void registerOrbTest();

}  // namespace OrbTest
