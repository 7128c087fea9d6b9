/*
 * Holds one pointer per thread under a pthread key; if no key could be created, get() returns null
 * and set() does nothing. No destructor is registered, so stored objects are not freed at thread
 * exit.
 */
#include "platform/ThreadLocal.h"

#include <pthread.h>

namespace rk::platform {

ThreadLocalSlot::ThreadLocalSlot() {
    pthread_key_t key{};
    itsValid = pthread_key_create(&key, nullptr) == 0;
    itsKey = key;
}

ThreadLocalSlot::~ThreadLocalSlot() {
    if (itsValid) pthread_key_delete(itsKey);
}

void* ThreadLocalSlot::get() const { return itsValid ? pthread_getspecific(itsKey) : nullptr; }

void ThreadLocalSlot::set(void* prmValue) {
    if (itsValid) pthread_setspecific(itsKey, prmValue);
}

}  // namespace rk::platform
