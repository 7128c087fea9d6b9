#pragma once
// Runs a test body on a thread with a small stack, where work that nests one
// call per element of its input runs out of stack long before the input ends.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

inline constexpr size_t kSmallStackBytes = 256 * 1024;

inline void RunOnSmallStack(const std::function<void()>& prmBody) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStackBytes), 0);
    auto run = [](void* prmBodyP) -> void* {
        (*static_cast<const std::function<void()>*>(prmBodyP))();
        return nullptr;
    };
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&prmBody));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}
