/*
 * Times the decryption of one secured component and then measures how high the heap climbs during
 * a single decryption. The workload first proves that the output matches the plain bytes, then
 * runs the timed loop into one reused buffer, and last repeats the call with sampling switched on.
 * The replaced allocation operators feed that last step: while `sampling` is set, large
 * allocations raise `peakInUse`. The heap baseline has to be read before the measured input and
 * output exist, since the counter is the peak minus that baseline.
 */
#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

#include "bench/ml/Workloads.h"
#include "libs/ml/crypto/QuorraEncryption.h"

// The heap's peak during one decryption: every large allocation samples what is in use.
namespace {

/// Small blocks from the arenas and large ones mapped on their own, as the tests count the heap.
uint64_t heapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

std::atomic<bool> sampling = false;
std::atomic<uint64_t> peakInUse = 0;
// 1 MiB. Smaller requests return from `sample` before the heap is queried, which keeps the
// replaced operators cheap.
constexpr size_t kSampledAllocation = size_t{1} << 20;

void sample(size_t size) {
    if (size < kSampledAllocation || !sampling) return;
    const uint64_t now = heapInUse();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends as
    // soon as another thread has stored a value at least as high: with `now` 50 and a stored 40 it
    // writes 50, with a stored 60 it leaves it.
    uint64_t seen = peakInUse;
    while (now > seen && !peakInUse.compare_exchange_weak(seen, now)) {
    }
}

} // namespace

void* operator new(size_t size) {
    // A request for zero bytes must still yield a distinct non-null pointer, hence the one byte.
    // The sample follows the allocation so that the new block is counted.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    sample(size);
    return memory;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}

namespace OrvelQuorra::bench {
namespace {

void ml_decrypt(benchmark::State& state) {
    const std::vector<unsigned char>& secured = securedComponent();
    const auto size = static_cast<uint32_t>(secured.size());
    WinCrypto crypto;
    std::vector<unsigned char> output(secured.size());
    unsigned char* out = output.data();
    if (!crypto.AES_decrypt(secured.data(), size, out, kKey).ok() ||
        crypto.getDecryptedSize(out, size) != plainComponent().size() ||
        !std::equal(plainComponent().begin(), plainComponent().end(), output.begin())) {
        state.SkipWithError("the component does not decrypt to its plain bytes");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto.AES_decrypt(secured.data(), size, out, kKey));
        benchmark::DoNotOptimize(crypto.getDecryptedSize(out, size));
    }

    // Input, scratch and output, from before the input and output were made.
    output.clear();
    // `clear` alone keeps the capacity, and the baseline would then include this buffer. `out`
    // dangles from here on, so the measured call uses its own `target`.
    output.shrink_to_fit();
    const uint64_t before = heapInUse();
    {
        std::vector<unsigned char> input(secured);
        std::vector<unsigned char> decrypted(input.size());
        // Starts the peak with input and output already in place, because both were allocated
        // while sampling was off. If the decryption makes no large allocation, this value stands
        // as the peak.
        peakInUse = heapInUse();
        sampling = true;
        unsigned char* target = decrypted.data();
        benchmark::DoNotOptimize(crypto.AES_decrypt(input.data(), size, target, kKey));
        sampling = false;
    }
    state.counters["bytes"] = static_cast<double>(peakInUse - before);
}
BENCHMARK(ml_decrypt)->Name("ml_decrypt/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
