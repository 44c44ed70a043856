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

} // namespace MemoryAdvice
