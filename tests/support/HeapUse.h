#pragma once

#include <chrono>
#include <cstdint>

namespace morvane::test {

/// The bytes that the process's allocator has handed out and not had back, on every thread and from every library,
/// the Vulkan driver's among them. Under a sanitizer its own allocator is asked.
uint64_t heapBytesInUse();

/// Waits until every other thread of the process has gone to sleep, for at most `bound`; false when one still ran.
/// The allocator gives each thread a cache, and often an arena, at its first allocation, which adds some kilobytes to
/// heapBytesInUse(). On a loaded machine a thread that a library started may first run much later, so a figure meant
/// as the settled one waits for this before it is taken.
bool awaitOtherThreadsAsleep(std::chrono::milliseconds bound = std::chrono::minutes(2));

} // namespace morvane::test
