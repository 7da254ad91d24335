/*
 * Replaces the global allocation operators to keep a running total of heap bytes and its highest
 * value. The operators report to two atomic counters that all threads share, and a `HeapPeak`
 * resets them and switches the counting on and off.
 */
#include "bench/exchange/HeapPeak.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

// Every allocation of the program goes through here; it is counted only while a `HeapPeak` lives.

namespace {

std::atomic<bool> counting = false;
std::atomic<int64_t> held = 0;
std::atomic<int64_t> peak = 0;

void allocated(void* memory) {
    if (!counting.load(std::memory_order_relaxed)) return;
    // `fetch_add` returns the total before the addition, so the size is added once more to get the
    // total after it.
    const int64_t now = held.fetch_add(int64_t(malloc_usable_size(memory))) + int64_t(malloc_usable_size(memory));
    int64_t seen = peak.load();
    // A failed exchange reloads `seen`. If this thread has 150 and another has just raised the
    // peak to 180, the loop ends and 180 stays.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void released(void* memory) {
    // The size is read from the block itself, so this must run before `free`.
    if (memory && counting.load(std::memory_order_relaxed)) held.fetch_sub(int64_t(malloc_usable_size(memory)));
}

} // namespace

void* operator new(size_t size) {
    // `malloc(0)` may return null, which would look like a failure here.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    allocated(memory);
    return memory;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    void* memory = std::malloc(size ? size : 1);
    if (memory) allocated(memory);
    return memory;
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
    released(memory);
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    operator delete(memory);
}
void operator delete(void* memory, size_t) noexcept {
    operator delete(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    operator delete(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    operator delete(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    operator delete(memory);
}

namespace morvane::bench {

HeapPeak::HeapPeak() {
    // Both totals are cleared before counting starts, so that no counted allocation is wiped out.
    held = 0;
    peak = 0;
    counting = true;
}

HeapPeak::~HeapPeak() {
    counting = false;
}

int64_t HeapPeak::growth() const {
    return held.load();
}

int64_t HeapPeak::peakGrowth() const {
    return peak.load();
}

} // namespace morvane::bench
