// The pool of free arena blocks shared by every decoding thread.
#include "idl/DecodeArena.h"

#include <mutex>

namespace rk::idl {

namespace {

// At most 1 MiB of free blocks is kept: enough for a few cursors reading blocks of thousands of
// records one after another.
constexpr size_t kSpareBlocks = 16;

struct SparePool {
    std::mutex lock;
    char* blocks[kSpareBlocks] = {};
    size_t count = 0;
};

// Never destroyed: arenas may be freed by static destructors at exit.
SparePool& sparePool() {
    static SparePool* const thePool = new SparePool;
    return *thePool;
}

}  // namespace

char* DecodeArena::takeSpareBlock() {
    SparePool& pool = sparePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.count != 0 ? pool.blocks[--pool.count] : nullptr;
}

bool DecodeArena::giveSpareBlock(char* prmBlock) {
    SparePool& pool = sparePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (pool.count == kSpareBlocks) return false;
    pool.blocks[pool.count++] = prmBlock;
    return true;
}

}  // namespace rk::idl
