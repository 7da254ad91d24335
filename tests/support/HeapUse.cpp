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

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace morvane::test {
namespace {

/// Whether each thread of the process but the calling one is asleep or gone, from the state in its stat file, which
/// follows the parenthesised name.
bool otherThreadsAsleep() {
    const std::string self = std::to_string(gettid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (entry.path().filename() == self) continue;
        std::string stat;
        if (!std::getline(std::ifstream(entry.path() / "stat"), stat)) continue;
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) continue;
        const char state = stat[nameEnd + 2];
        if (state == 'R' || state == 'D') return false;
    }
    return !error;
}

} // namespace

uint64_t heapBytesInUse() {
#ifdef FORMWELL_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    // Small blocks from the arenas, and large ones mapped on their own.
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

bool awaitOtherThreadsAsleep(std::chrono::milliseconds bound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!otherThreadsAsleep()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace morvane::test
