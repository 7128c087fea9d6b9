#pragma once
// One thread-local storage slot: a pointer per thread, null until set.
namespace rk::platform {

class ThreadLocalSlot {
public:
    ThreadLocalSlot();
    ~ThreadLocalSlot();
    ThreadLocalSlot(const ThreadLocalSlot&) = delete;
    ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;

    // False when the system had no slot left; get() then gives null and set() does nothing.
    bool valid() const { return itsValid; }
    void* get() const;
    void set(void* prmValue);

private:
    unsigned int itsKey = 0;
    bool itsValid = false;
};

}  // namespace rk::platform
