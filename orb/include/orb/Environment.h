#pragma once
// Environments carry the failure of a call; every thread has its own default environment.
#include <memory>

#include "orb/Exceptions.h"

namespace CORBA {

class Environment {
public:
    Environment() = default;
    // The environment a skeleton builds for an incoming request: starts empty.
    explicit Environment(Request& prmRequest);
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    // Non-zero while an exception is held.
    operator int() const { return itsException != nullptr ? 1 : 0; }
    Exception* exception() const { return itsException; }
    // Run-time name of the held exception; null when none is held.
    const char* exception_id() const { return itsException ? itsException->_id() : nullptr; }
    // Takes ownership of prmException (null clears), freeing the one held before.
    Environment& operator=(Exception* prmException);
    // Frees the held exception.
    void exception_free();
    void clear() { exception_free(); }
    // Stores a copy of an exception caught by a servant call.
    void propagate(const Exception& prmException);
    // Gives the held exception up to the caller.
    Exception* _retn();

    bool isDefault() const;

private:
    Exception* itsException = nullptr;
};

// The calling thread's default environment.
Environment& IT_chooseDefaultEnv();

// Registered by every stub around its call. When the registered environment is the thread's
// default one and still holds an exception when the raiser goes, the exception is taken out of it
// and thrown as an exception of its class (COMM_FAILURE, another SystemException, the user
// exception); it is not thrown while another exception is already unwinding the stack.
class EnvExcRaiser {
public:
    EnvExcRaiser();
    EnvExcRaiser(const EnvExcRaiser&) = delete;
    EnvExcRaiser& operator=(const EnvExcRaiser&) = delete;
    ~EnvExcRaiser() noexcept(false);

    Environment& registerEnv(Environment& prmEnvironment);
    Environment& registerEnv() { return registerEnv(IT_chooseDefaultEnv()); }

private:
    Environment* itsEnvironment = nullptr;
    int itsUncaught;
};

// Call context of a bind; carries nothing on the wire.
class Context {
public:
    explicit Context(const char* prmName = "", Context* prmParent = nullptr) : itsParent(prmParent) { (void)prmName; }
    Context* parent() const { return itsParent; }

private:
    Context* itsParent;
};

}  // namespace CORBA
