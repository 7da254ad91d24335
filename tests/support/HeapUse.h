#pragma once

#include <cstdint>

namespace morvane::test {

/// The bytes that the process's allocator has handed out and not had back, on every thread and from every library,
/// the Vulkan driver's among them. Under a sanitizer its own allocator is asked.
uint64_t heapBytesInUse();

} // namespace morvane::test
