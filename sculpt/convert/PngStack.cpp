#include "sculpt/convert/PngStack.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Path.h"
#include "engine/image/ImageFile.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {
namespace {

constexpr int kSlab = 8;
constexpr float kBand = 2;

uint8_t greyOf(float distance) {
    return uint8_t((std::clamp(distance, -kBand, kBand) + kBand) * 0.25f * 255);
}

} // namespace

Result savePngStack(const BlockMap& blocks, Vec3i min, Vec3i max, const Path& folder, std::string_view pattern) {
    const Vec3i size = max - min;
    if (size.z <= 0 || size.x <= 0 || size.y <= 0) return Result::success();
    if (!folder.createDirectory()) return Result::internalErrorFmt("Cannot create {}", folder.toString());
    std::vector<uint8_t> slice(size_t(size.x) * size_t(size.y));
    for (int slab = 0; slab < size.z; slab += kSlab) {
        for (int layer = 0; layer < kSlab; ++layer) {
            const int z = slab + layer;
            for (int y = 0; y < size.y; ++y) {
                for (int x = 0; x < size.x; ++x)
                    slice[size_t(y) * size_t(size.x) + size_t(x)] = greyOf(blocks.distance(min + Vec3i(x, y, z)));
            }
            const Image image({.format = PixelFormat::R8, .width = uint32_t(size.x), .height = uint32_t(size.y)},
                              slice.data());
            TRY(writePng(image, folder / fmt::format(fmt::runtime(pattern), z)));
        }
    }
    return Result::success();
}

} // namespace morvane
