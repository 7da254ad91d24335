/*
 * Measures how far memory use rises during a test, as resident size from the kernel's process
 * status and, under AddressSanitizer, as heap bytes seen by an allocation hook. Each object notes
 * a starting level and reports the peak above it. The peaks belong to the whole process and a new
 * object resets its kind, so measurements of one kind must not overlap.
 */
#include "libs/ml/core/testing/HeapPeak.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ML_HEAP_HOOKS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace OrvelQuorra::test {
namespace {

/// A field of /proc/self/status that the kernel gives in kB, such as "VmHWM", in bytes.
uint64_t statusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon test keeps a field from matching a longer name that begins with it.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            uint64_t kibibytes = 0;
            std::istringstream(line.substr(field.size() + 1)) >> kibibytes;
            return kibibytes << 10;
        }
    }
    ADD_FAILURE() << "/proc/self/status has no " << field;
    return 0;
}

} // namespace

ResidentPeak::ResidentPeak() {
    // Writing 5 sets the peak resident size to the resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    m_start = statusBytes("VmRSS");
}

uint64_t ResidentPeak::bytes() const {
    // The smaller value is subtracted because unsigned subtraction would wrap: a start of 500 and
    // a peak of 400 give 0.
    return statusBytes("VmHWM") - std::min(m_start, statusBytes("VmHWM"));
}

#ifdef ML_HEAP_HOOKS
namespace {

std::atomic<uint64_t> peak = 0;

void noteAllocation(const volatile void*, size_t) {
    const uint64_t now = __sanitizer_get_current_allocated_bytes();
    uint64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored a peak at
    // least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void noteFree(const volatile void*) {}

const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;

} // namespace

HeapPeak::HeapPeak() : m_start(__sanitizer_get_current_allocated_bytes()) {
    peak = m_start;
}

std::optional<uint64_t> HeapPeak::bytes() const {
    if (!hooked) return std::nullopt;
    return peak.load() - std::min(m_start, peak.load());
}
#else
HeapPeak::HeapPeak() : m_start(0) {}

std::optional<uint64_t> HeapPeak::bytes() const {
    return std::nullopt;
}
#endif

} // namespace OrvelQuorra::test
