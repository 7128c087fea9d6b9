#pragma once
// Callback holders: small polymorphic objects through which the library calls
// plain functions (the application's event callback, the body of a thread).
// The held function is never owned; an empty holder calls nothing.
#include "TCMemory.h"

class TCFunction : public TCPoolObject {
public:
    virtual ~TCFunction() = default;
    virtual void Invoke() = 0;
};

template <class A, class B>
class TCFunction2Args : public TCFunction {
public:
    using TCFunction::Invoke;
    virtual void Invoke(A prmA, B prmB) = 0;
};

template <class A, class B>
class TCFunctionVoid2Args : public TCFunction2Args<A, B> {
public:
    using Function = void (*)(A, B);

    explicit TCFunctionVoid2Args(Function prmFunction) : function(prmFunction), boundA(nullptr), boundB(nullptr) {}

    bool IsEmpty() const { return function == nullptr; }

    void Invoke(A prmA, B prmB) override {
        if (function != nullptr) function(prmA, prmB);
    }

    // Calls the function with the values behind the bound pointers as they
    // are at the time of the call; without both pointers nothing is called.
    void Invoke() override {
        if (function != nullptr && boundA != nullptr && boundB != nullptr) function(*boundA, *boundB);
    }
    void Bind(const A* prmBoundA, const B* prmBoundB) {
        boundA = prmBoundA;
        boundB = prmBoundB;
    }

private:
    Function function;
    const A* boundA;
    const B* boundB;
};

class TCFunctionVoid0Arg : public TCFunction {
public:
    using Function = void (*)();

    explicit TCFunctionVoid0Arg(Function prmFunction) : function(prmFunction) {}

    bool IsEmpty() const { return function == nullptr; }
    void Invoke() override {
        if (function != nullptr) function();
    }

private:
    Function function;
};
