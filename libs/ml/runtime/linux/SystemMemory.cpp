/*
 * Multiplies `sysconf`'s page count by its page size in 64 bits; 0 means either was unavailable.
 */
#include "libs/ml/runtime/linux/SystemMemory.h"

#include <unistd.h>

namespace OrvelQuorra {

uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

} // namespace OrvelQuorra
