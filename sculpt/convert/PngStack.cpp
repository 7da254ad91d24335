/*
 * Samples a box of voxels in slabs of eight slices, turns the distances into grey bytes and
 * encodes the slices as PNG files, with rows and then slices handled in parallel. One buffer
 * serves all slabs, so a slab must be written out before the next is sampled.
 */
#include "sculpt/convert/PngStack.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Path.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/image/ImageFile.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {
namespace {

constexpr int kSlab = 8;
constexpr float kBand = 2;

// Truncates rather than rounds: -2 gives 0, 0 gives 127 and 2 gives 255.
uint8_t greyOf(float distance) {
    return uint8_t((std::clamp(distance, -kBand, kBand) + kBand) * 0.25f * 255);
}

} // namespace

Result savePngStack(const BlockMap& blocks, Vec3i min, Vec3i max, const Path& folder, std::string_view pattern) {
    const Vec3i size = max - min;
    // An empty or inverted box succeeds before the folder is created.
    if (size.z <= 0 || size.x <= 0 || size.y <= 0) return Result::success();
    if (!folder.createDirectory()) return Result::internalErrorFmt("Cannot create {}", folder.toString());
    const size_t sliceSize = size_t(size.x) * size_t(size.y);
    std::vector<uint8_t> slab(kSlab * sliceSize);
    for (int first = 0; first < size.z; first += kSlab) {
        // Each row of the slab's slices is its own work, and writes only its own pixels.
        parallelForRange(size_t(kSlab * size.y), defaultBatchCount(), [&](size_t row) {
            // Rows are numbered through the slab: with 10 rows to a slice, row 25 is y = 5 of
            // layer 2.
            const int layer = int(row) / size.y;
            const int y = int(row) % size.y;
            uint8_t* pixel = slab.data() + row * size_t(size.x);
            for (int x = 0; x < size.x; ++x)
                pixel[x] = greyOf(blocks.distance(min + Vec3i(x, y, first + layer)));
        });
        // The slices are encoded side by side too, which takes longer than sampling them.
        std::array<Result, kSlab> written;
        parallelForRange(kSlab, kSlab, [&](size_t layer) {
            const Image image({.format = PixelFormat::R8, .width = uint32_t(size.x), .height = uint32_t(size.y)},
                              slab.data() + layer * sliceSize);
            written[layer] = writePng(image, folder / fmt::format(fmt::runtime(pattern), first + int(layer)));
        });
        // Looked at only after the whole slab was tried, so the failure of the lowest slice is
        // returned and later slabs are not begun.
        for (const Result& slice : written)
            TRY(slice);
    }
    return Result::success();
}

} // namespace morvane
