#include "TCMemory.h"

#include "TCMemoryPool.h"

// The library's allocation functions stand on the process-wide memory pool.
// Every call gets a distinct block, also for 0 bytes.
void* TCMemAlloc(std::size_t prmSize) { return TCMemoryPool::Process().Allocate(prmSize == 0 ? 1 : prmSize); }

void TCMemFree(void* prmBlockP) noexcept { TCMemoryPool::Process().Release(prmBlockP); }
