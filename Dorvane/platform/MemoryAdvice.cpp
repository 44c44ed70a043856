/*
 * Rounds a range inward to whole 2 MiB pages before advising the kernel, and caps the C library's
 * malloc arenas at two.
 */
#include "platform/MemoryAdvice.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

namespace MemoryAdvice {

void preferHugePages(void *begin, std::size_t bytes)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    if (!begin || bytes < 2 * hugePage)
        return;
    // Example: begin 0x300000 with 6 MiB rounds to [0x400000, 0x800000), two whole pages.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(hugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE); // a hint; failure is harmless
}

void limitHeaps()
{
    mallopt(M_ARENA_MAX, 2);
}

} // namespace MemoryAdvice
