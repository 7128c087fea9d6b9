#include "orb/Environment.h"

#include <atomic>
#include <exception>

#include "Internal.h"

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

namespace {
std::atomic<uint64_t> theDefaultsEnded{0};
// A thread's default environment; its end is counted, so that a pointer to one kept for a thread
// is known to be stale once a thread has ended (its identity may be given to a new one).
struct DefaultEnvironment {
    Environment environment;
    ~DefaultEnvironment() { theDefaultsEnded.fetch_add(1, std::memory_order_release); }
};
}  // namespace

Environment& IT_chooseDefaultEnv() {
    thread_local DefaultEnvironment defaultEnvironment;
    return defaultEnvironment.environment;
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

namespace rk::orb {
uint64_t defaultEnvironmentsEnded() { return CORBA::theDefaultsEnded.load(std::memory_order_acquire); }
}  // namespace rk::orb
