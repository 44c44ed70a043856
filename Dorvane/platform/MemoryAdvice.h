#pragma once

#include <cstddef>

namespace MemoryAdvice {

// Asks the kernel to back the whole 2 MiB pages inside [begin, begin + bytes)
// with transparent huge pages, before they are first touched. A folder of
// 100,000 entries needs tens of megabytes of items; filling them 4 KiB page by
// page costs one page fault per page, which dominates a listing on machines
// where faults are slow (virtual machines). Does nothing for small ranges or
// where the kernel does not offer huge pages.
void preferHugePages(void *begin, std::size_t bytes);

// Lets the C library keep at most two heaps (the main one and one shared by
// every other thread) instead of up to eight per core. A listing of a million
// entries allocates its names on several threads; with a heap per thread the
// memory freed afterwards stays scattered between the entries kept, and the
// process holds about 100 MiB more per such listing (measured). Call first
// thing in main(), before any thread starts.
void limitHeaps();

} // namespace MemoryAdvice
