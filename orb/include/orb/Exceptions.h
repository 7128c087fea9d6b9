#pragma once
// CORBA exceptions of the run time: system exceptions with minor codes, user exceptions.
#include <iosfwd>
#include <string>

#include "orb/Basic.h"

namespace CORBA {

class Request;

enum CompletionStatus : ULong { COMPLETED_YES = 0, COMPLETED_NO = 1, COMPLETED_MAYBE = 2 };

// Minor codes that this run time gives its system exceptions.
constexpr ULong MINOR_NARROW_FAILED = 10023;        // BAD_PARAM: object has no part of that interface
constexpr ULong MINOR_CONNECT_FAILED = 10600;       // COMM_FAILURE: connection refused, host unknown
constexpr ULong MINOR_CLOSED_BEFORE_WRITE = 10601;  // COMM_FAILURE: connection found closed, request not sent
constexpr ULong MINOR_CONNECTION_LOST = 10602;      // COMM_FAILURE: EOF or reset while waiting for the reply
constexpr ULong MINOR_WRITE_FAILED = 10603;         // COMM_FAILURE: request only partly written
constexpr ULong MINOR_MESSAGE_TOO_LARGE = 10604;    // COMM_FAILURE / MARSHAL: above the configured cap
constexpr ULong MINOR_BAD_MESSAGE = 10605;          // COMM_FAILURE: peer sent a malformed GIOP message
constexpr ULong MINOR_MESSAGE_ERROR = 10606;        // COMM_FAILURE: peer answered with MessageError
constexpr ULong MINOR_TIMEOUT = 10607;              // COMM_FAILURE: connect or call time-out
constexpr ULong MINOR_TRUNCATED = 10700;            // MARSHAL: a value runs past the end of the message
constexpr ULong MINOR_SEQUENCE_BOUND = 10701;       // MARSHAL: sequence length above its maximum
constexpr ULong MINOR_BAD_REFERENCE = 10702;        // MARSHAL: malformed object reference
constexpr ULong MINOR_BAD_VALUE = 10703;            // MARSHAL: value outside its type (boolean not 0/1 ...)
constexpr ULong MINOR_UNKNOWN_OPERATION = 10800;    // BAD_OPERATION: no servant handled the operation
constexpr ULong MINOR_NOT_SERVED = 10801;           // NO_IMPLEMENT: the client serves no such interface
constexpr ULong MINOR_UNKNOWN_OBJECT = 10802;       // OBJECT_NOT_EXIST: no servant under that key
constexpr ULong MINOR_NO_PROFILE = 10803;           // INV_OBJREF: reference without IIOP address
constexpr ULong MINOR_TOO_MANY_FORWARDS = 10804;    // TRANSIENT: location forwards did not end
constexpr ULong MINOR_NO_FACTORY = 10805;           // INV_OBJREF: no proxy factory for the marker

class Exception {
public:
    virtual ~Exception() = default;
    // Run-time name: "CORBA::StExcep::COMM_FAILURE", "ObjSrv::TCException", ...
    virtual const char* _id() const = 0;
    // Repository identifier on the wire: "IDL:omg.org/CORBA/COMM_FAILURE:1.0", ...
    virtual std::string _repoId() const;
    virtual Exception* _clone() const = 0;
    [[noreturn]] virtual void _raise() const = 0;
    // 1 for a user exception, 2 for a system exception.
    virtual int _kind() const = 0;

protected:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
};

class SystemException : public Exception {
public:
    ULong minor() const { return itsMinor; }
    void minor(ULong prmMinor) { itsMinor = prmMinor; }
    CompletionStatus completed() const { return itsCompleted; }
    void completed(CompletionStatus prmCompleted) { itsCompleted = prmCompleted; }
    int _kind() const override { return 2; }
    std::string _repoId() const override;
    // Short name: "COMM_FAILURE".
    const char* _name() const;

    static SystemException* _narrow(Exception* prmException);
    static const SystemException* _narrow(const Exception* prmException);
    // A new system exception of the class named by a repository identifier or short name
    // (UNKNOWN when the name is not a standard one).
    static SystemException* _create(const std::string& prmName, ULong prmMinor, CompletionStatus prmCompleted);

protected:
    SystemException(ULong prmMinor, CompletionStatus prmCompleted) : itsMinor(prmMinor), itsCompleted(prmCompleted) {}

private:
    ULong itsMinor;
    CompletionStatus itsCompleted;
};

// Prints "CORBA::StExcep::COMM_FAILURE (minor 10601, completed NO)".
std::ostream& operator<<(std::ostream& prmStream, const SystemException& prmException);

#define RK_ORB_SYSTEM_EXCEPTION(NAME)                                                               \
    class NAME : public SystemException {                                                           \
    public:                                                                                         \
        explicit NAME(ULong prmMinor = 0, CompletionStatus prmCompleted = COMPLETED_NO)             \
            : SystemException(prmMinor, prmCompleted) {}                                            \
        const char* _id() const override { return "CORBA::StExcep::" #NAME; }                       \
        Exception* _clone() const override { return new NAME(*this); }                              \
        [[noreturn]] void _raise() const override { throw *this; }                                  \
        static NAME* _narrow(Exception* prmException) { return dynamic_cast<NAME*>(prmException); } \
    };

RK_ORB_SYSTEM_EXCEPTION(UNKNOWN)
RK_ORB_SYSTEM_EXCEPTION(BAD_PARAM)
RK_ORB_SYSTEM_EXCEPTION(NO_MEMORY)
RK_ORB_SYSTEM_EXCEPTION(IMP_LIMIT)
RK_ORB_SYSTEM_EXCEPTION(COMM_FAILURE)
RK_ORB_SYSTEM_EXCEPTION(INV_OBJREF)
RK_ORB_SYSTEM_EXCEPTION(NO_PERMISSION)
RK_ORB_SYSTEM_EXCEPTION(INTERNAL)
RK_ORB_SYSTEM_EXCEPTION(MARSHAL)
RK_ORB_SYSTEM_EXCEPTION(INITIALIZE)
RK_ORB_SYSTEM_EXCEPTION(NO_IMPLEMENT)
RK_ORB_SYSTEM_EXCEPTION(BAD_TYPECODE)
RK_ORB_SYSTEM_EXCEPTION(BAD_OPERATION)
RK_ORB_SYSTEM_EXCEPTION(NO_RESOURCES)
RK_ORB_SYSTEM_EXCEPTION(NO_RESPONSE)
RK_ORB_SYSTEM_EXCEPTION(PERSIST_STORE)
RK_ORB_SYSTEM_EXCEPTION(BAD_INV_ORDER)
RK_ORB_SYSTEM_EXCEPTION(TRANSIENT)
RK_ORB_SYSTEM_EXCEPTION(FREE_MEM)
RK_ORB_SYSTEM_EXCEPTION(INV_IDENT)
RK_ORB_SYSTEM_EXCEPTION(INV_FLAG)
RK_ORB_SYSTEM_EXCEPTION(INTF_REPOS)
RK_ORB_SYSTEM_EXCEPTION(BAD_CONTEXT)
RK_ORB_SYSTEM_EXCEPTION(OBJ_ADAPTER)
RK_ORB_SYSTEM_EXCEPTION(DATA_CONVERSION)
RK_ORB_SYSTEM_EXCEPTION(OBJECT_NOT_EXIST)
RK_ORB_SYSTEM_EXCEPTION(TRANSACTION_REQUIRED)
RK_ORB_SYSTEM_EXCEPTION(TRANSACTION_ROLLEDBACK)
RK_ORB_SYSTEM_EXCEPTION(INVALID_TRANSACTION)

#undef RK_ORB_SYSTEM_EXCEPTION

// Base of every IDL user exception. prmName is the run-time name ("ObjSrv::TCException"),
// a string literal that outlives the exception.
class UserException : public Exception {
public:
    const char* _id() const override { return itsName; }
    int _kind() const override { return 1; }
    // Writes the members after the repository identifier (servant side); nothing by default.
    virtual void encodeOp(Request& prmRequest) const;

    static UserException* _narrow(Exception* prmException);
    static const UserException* _narrow(const Exception* prmException);

protected:
    explicit UserException(const char* prmName) : itsName(prmName) {}

private:
    const char* itsName;
};

// A user exception that a reply carried and that nobody has decoded yet: the run time's record of
// it. Its id is the run-time name made from the repository identifier ("IDL:ObjSrv/TCException:1.0"
// gives "ObjSrv::TCException"); the members are still in the reply.
class UnknownUserException : public UserException {
public:
    explicit UnknownUserException(std::string prmRepoId);
    const char* _id() const override { return itsName.c_str(); }
    std::string _repoId() const override { return itsRepoId; }
    Exception* _clone() const override { return new UnknownUserException(*this); }
    [[noreturn]] void _raise() const override { throw *this; }

private:
    std::string itsRepoId;
    std::string itsName;
};

}  // namespace CORBA
