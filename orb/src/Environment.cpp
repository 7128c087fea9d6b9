#include "orb/Environment.h"

#include <exception>

namespace CORBA {

Environment::Environment(Request&) {}

Environment::~Environment() { delete itsException; }

Environment& Environment::operator=(Exception* prmException) {
    if (prmException != itsException) {
        delete itsException;
        itsException = prmException;
    }
    return *this;
}

void Environment::exception_free() {
    delete itsException;
    itsException = nullptr;
}

void Environment::propagate(const Exception& prmException) { *this = prmException._clone(); }

Exception* Environment::_retn() {
    Exception* held = itsException;
    itsException = nullptr;
    return held;
}

bool Environment::isDefault() const { return this == &IT_chooseDefaultEnv(); }

Environment& IT_chooseDefaultEnv() {
    thread_local Environment defaultEnvironment;
    return defaultEnvironment;
}

EnvExcRaiser::EnvExcRaiser() : itsUncaught(std::uncaught_exceptions()) {}

Environment& EnvExcRaiser::registerEnv(Environment& prmEnvironment) {
    itsEnvironment = &prmEnvironment;
    return prmEnvironment;
}

EnvExcRaiser::~EnvExcRaiser() noexcept(false) {
    if (itsEnvironment == nullptr || !itsEnvironment->isDefault() || !*itsEnvironment) return;
    if (std::uncaught_exceptions() > itsUncaught) return;
    std::unique_ptr<Exception> held(itsEnvironment->_retn());
    held->_raise();
}

}  // namespace CORBA
