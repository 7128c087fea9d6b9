/*
 * Names system and user exceptions, and makes system exceptions from names. Scoped ids become
 * "IDL:...:1.0" repository ids; in the other direction, SystemException::_create looks a name up
 * in a constant table of creator functions, and UnknownUserException derives a scoped name from
 * the id it was given. The _narrow functions rest on dynamic_cast, so they give null for an
 * exception of another kind and never a copy.
 */
#include "orb/Exceptions.h"

#include <cstring>
#include <ostream>

namespace CORBA {

namespace {
const char* completionText(CompletionStatus prmStatus) {
    switch (prmStatus) {
        case COMPLETED_YES: return "YES";
        case COMPLETED_NO: return "NO";
        default: return "MAYBE";
    }
}

// Gives the constructors one common function type, so that they fit in a table. The object comes
// from new and is the caller's to delete.
template <class E>
SystemException* make(ULong prmMinor, CompletionStatus prmCompleted) {
    return new E(prmMinor, prmCompleted);
}

struct Known {
    const char* name;
    SystemException* (*create)(ULong, CompletionStatus);
};

// The text and the class come from the same token, so a name in the table cannot differ from the
// type it creates.
#define RK_KNOWN(NAME) \
    { #NAME, &make < NAME> }
const Known kKnown[] = {
    RK_KNOWN(UNKNOWN),
    RK_KNOWN(BAD_PARAM),
    RK_KNOWN(NO_MEMORY),
    RK_KNOWN(IMP_LIMIT),
    RK_KNOWN(COMM_FAILURE),
    RK_KNOWN(INV_OBJREF),
    RK_KNOWN(NO_PERMISSION),
    RK_KNOWN(INTERNAL),
    RK_KNOWN(MARSHAL),
    RK_KNOWN(INITIALIZE),
    RK_KNOWN(NO_IMPLEMENT),
    RK_KNOWN(BAD_TYPECODE),
    RK_KNOWN(BAD_OPERATION),
    RK_KNOWN(NO_RESOURCES),
    RK_KNOWN(NO_RESPONSE),
    RK_KNOWN(PERSIST_STORE),
    RK_KNOWN(BAD_INV_ORDER),
    RK_KNOWN(TRANSIENT),
    RK_KNOWN(FREE_MEM),
    RK_KNOWN(INV_IDENT),
    RK_KNOWN(INV_FLAG),
    RK_KNOWN(INTF_REPOS),
    RK_KNOWN(BAD_CONTEXT),
    RK_KNOWN(OBJ_ADAPTER),
    RK_KNOWN(DATA_CONVERSION),
    RK_KNOWN(OBJECT_NOT_EXIST),
    RK_KNOWN(TRANSACTION_REQUIRED),
    RK_KNOWN(TRANSACTION_ROLLEDBACK),
    RK_KNOWN(INVALID_TRANSACTION),
};
#undef RK_KNOWN

constexpr const char kStExcep[] = "CORBA::StExcep::";
}  // namespace

std::string Exception::_repoId() const {
    // "A::B" -> "IDL:A/B:1.0"
    std::string name = _id();
    std::string result = "IDL:";
    for (size_t i = 0; i < name.size(); ++i) {
        // At the last character compare sees only one character, which never equals "::", so
        // nothing is read past the end. A single colon is copied as it is.
        if (name.compare(i, 2, "::") == 0) {
            result += '/';
            // Steps over the second colon; the loop's own increment takes the first.
            ++i;
        } else {
            result += name[i];
        }
    }
    return result + ":1.0";
}

const char* SystemException::_name() const {
    const char* id = _id();
    // sizeof counts the terminating null, hence the -1: "CORBA::StExcep::UNKNOWN" is entered 16
    // characters on, giving "UNKNOWN". The result points into the id and is no copy.
    return std::strncmp(id, kStExcep, sizeof kStExcep - 1) == 0 ? id + sizeof kStExcep - 1 : id;
}

std::string SystemException::_repoId() const { return std::string("IDL:omg.org/CORBA/") + _name() + ":1.0"; }

SystemException* SystemException::_narrow(Exception* prmException) {
    return dynamic_cast<SystemException*>(prmException);
}
const SystemException* SystemException::_narrow(const Exception* prmException) {
    return dynamic_cast<const SystemException*>(prmException);
}

SystemException* SystemException::_create(const std::string& prmName, ULong prmMinor, CompletionStatus prmCompleted) {
    std::string name = prmName;
    constexpr const char kPrefix[] = "IDL:omg.org/CORBA/";
    // Both forms are accepted: "IDL:omg.org/CORBA/TRANSIENT:1.0" is cut down to "TRANSIENT", while
    // a bare "TRANSIENT" goes to the lookup unchanged.
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) == 0) {
        name.erase(0, sizeof kPrefix - 1);
        const size_t colon = name.find(':');
        if (colon != std::string::npos) name.erase(colon);
    }
    // A number beyond the enumerators becomes MAYBE, the answer that promises least.
    if (prmCompleted > COMPLETED_MAYBE) prmCompleted = COMPLETED_MAYBE;
    for (const Known& known : kKnown) {
        if (name == known.name) return known.create(prmMinor, prmCompleted);
    }
    // An unlisted name is lost here, but its minor code and completion status are kept.
    return new UNKNOWN(prmMinor, prmCompleted);
}

std::ostream& operator<<(std::ostream& prmStream, const SystemException& prmException) {
    return prmStream << prmException._id() << " (minor " << prmException.minor() << ", completed "
                     << completionText(prmException.completed()) << ")";
}

void UserException::encodeOp(Request&) const {}

UserException* UserException::_narrow(Exception* prmException) { return dynamic_cast<UserException*>(prmException); }
const UserException* UserException::_narrow(const Exception* prmException) {
    return dynamic_cast<const UserException*>(prmException);
}

UnknownUserException::UnknownUserException(std::string prmRepoId) : UserException(""), itsRepoId(std::move(prmRepoId)) {
    // "IDL:A/B:1.0" -> "A::B"; any other form is kept as it is.
    std::string name = itsRepoId;
    if (name.compare(0, 4, "IDL:") == 0) {
        name.erase(0, 4);
        // The search runs from the end, so only the version goes: "A/B:1.0" becomes "A/B". Without
        // a colon the whole rest is the name. itsRepoId keeps the id as received.
        const size_t colon = name.rfind(':');
        if (colon != std::string::npos) name.erase(colon);
        std::string converted;
        for (char c : name) {
            if (c == '/')
                converted += "::";
            else
                converted += c;
        }
        name = converted;
    }
    itsName = name;
}

}  // namespace CORBA
