#pragma once
// Base of every object that lives under a handle of the registry.
#include <atomic>
#include <cstdint>

#include "TCLetter.h"

// A handle as the registry keys it: always 32 bits wide; 0 names no object.
using APIHandle = uint32_t;

class APIBase : public TCLetter {
public:
    APIBase() noexcept = default;
    APIBase(const APIBase& prmOther) noexcept : TCLetter(prmOther), userData(prmOther.GetUserData()) {}
    APIBase& operator=(const APIBase& prmOther) noexcept {
        SetUserData(prmOther.GetUserData());
        return *this;
    }
    ~APIBase() override = default;

    // The application's datum; nothing in the library interprets it.
    intptr_t GetUserData() const noexcept { return userData.load(std::memory_order_relaxed); }
    void SetUserData(intptr_t prmUserData) noexcept { userData.store(prmUserData, std::memory_order_relaxed); }

private:
    std::atomic<intptr_t> userData{0};
};
