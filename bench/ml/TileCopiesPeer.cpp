/*
 * Measures how fast the images' bytes can be moved with no conversion or reordering, as a baseline
 * for the tile copies. Both workloads allocate their destinations before timing and pass each
 * image to the same row-parallel copy. One image copy serves as the peer of three tile workloads.
 */
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "bench/ml/TileCopies.h"
#include "bench/ml/Workloads.h"

// The floor of every tile copy: the same bytes moved by a parallel memcpy, row by row.

namespace OrvelQuorra::bench {

// rowBytes must not be zero, and from must be a whole number of rows, since a remainder is not
// copied. The target must be at least as long as the source.
void parallelCopy(std::span<std::byte> to, std::span<const std::byte> from, std::size_t rowBytes) {
    const std::size_t rows = from.size() / rowBytes;
    // Rows do not overlap, so the threads need no locking, and the call returns once all rows are
    // done.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t row = range.begin(); row != range.end(); ++row)
            std::memcpy(to.data() + row * rowBytes, from.data() + row * rowBytes, rowBytes);
    });
}

namespace {

void copyImage(benchmark::State& state) {
    const std::vector<float>& image = tileImage();
    std::vector<float> copy(image.size());
    // 4096 * 3 * 4 = 49152 bytes, which makes 4096 rows.
    const std::size_t rowBytes = kTileImageSide * kTileImageChannels * sizeof(float);
    for (auto _ : state)
        parallelCopy(std::as_writable_bytes(std::span(copy)), std::as_bytes(std::span(image)), rowBytes);
    benchmark::DoNotOptimize(copy.data());
}
BENCHMARK(copyImage)->Name("tile_planar/peer")->Apply(inRealTime);
BENCHMARK(copyImage)->Name("tile_half/peer")->Apply(inRealTime);
BENCHMARK(copyImage)->Name("tile_back/peer")->Apply(inRealTime);

void copyMaps(benchmark::State& state) {
    std::vector<std::vector<float>> copies;
    for (const MaterialMap& map : materialMaps())
        copies.emplace_back(map.pixels.size());
    for (auto _ : state)
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // Maps are copied one after another, each with its own row length: 24576 bytes for
            // basecolor, 8192 for roughness.
            const MaterialMap& map = materialMaps()[i];
            parallelCopy(std::as_writable_bytes(std::span(copies[i])), std::as_bytes(std::span(map.pixels)),
                         kMaterialSide * map.channels * sizeof(float));
        }
    benchmark::DoNotOptimize(copies.data());
}
BENCHMARK(copyMaps)->Name("material_gather/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
