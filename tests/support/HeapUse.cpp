#include "tests/support/HeapUse.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FORMWELL_SANITIZED_HEAP 1
#endif
#endif

#ifdef FORMWELL_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace morvane::test {

uint64_t heapBytesInUse() {
#ifdef FORMWELL_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    // Small blocks from the arenas, and large ones mapped on their own.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

} // namespace morvane::test
