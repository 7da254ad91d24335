// Writes the pictures that the device's render samples sample: a large gradient with rings, a checkerboard and a tile
// pattern. The samples also read white.dds, which the default textures bring, and a missing file on purpose.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/image/DdsFile.h"

namespace {

using Texel = std::function<uint32_t(uint32_t x, uint32_t y)>;

constexpr uint32_t kLargeExtent = 2048;
constexpr uint32_t kTestExtent = 256;
constexpr uint32_t kCheckerSquare = 32;
constexpr uint32_t kTile = 64;
constexpr uint32_t kGrout = 4;

// Red is the lowest byte.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | b << 16 | g << 8 | r;
}

bool writePicture(const std::string& path, uint32_t extent, const Texel& texel) {
    std::vector<uint32_t> texels(size_t{extent} * extent);
    for (uint32_t y = 0; y < extent; ++y) {
        for (uint32_t x = 0; x < extent; ++x)
            texels[size_t{y} * extent + x] = texel(x, y);
    }
    const morvane::Image image({.format = morvane::PixelFormat::RGBA8, .width = extent, .height = extent},
                               texels.data());
    const morvane::Result written = morvane::writeDds(image, morvane::Path::external(path));
    if (!written) std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return bool(written);
}

uint32_t gradientWithRings(uint32_t x, uint32_t y) {
    const double centre = kLargeExtent / 2.0;
    const double radius = std::hypot(x - centre, y - centre);
    const uint32_t ring = (uint32_t(radius) / 64) % 2 ? 64 : 0;
    return rgba(x * 255 / kLargeExtent, y * 255 / kLargeExtent, 191 - ring);
}

uint32_t checkerboard(uint32_t x, uint32_t y) {
    return (x / kCheckerSquare + y / kCheckerSquare) % 2 ? rgba(255, 255, 255) : rgba(0, 0, 0);
}

// Tiles in four colours, with grout between them.
uint32_t tiles(uint32_t x, uint32_t y) {
    if (x % kTile < kGrout || y % kTile < kGrout) return rgba(64, 64, 64);
    constexpr uint32_t kColors[] = {rgba(200, 60, 40), rgba(230, 180, 50), rgba(60, 140, 200), rgba(90, 170, 90)};
    return kColors[(x / kTile + 2 * (y / kTile)) % 4];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/assets/raw/textures/";
    const bool written = writePicture(folder + "Formwell_LowerRes_2k.dds", kLargeExtent, gradientWithRings) &&
                         writePicture(folder + "test/checkerboard.dds", kTestExtent, checkerboard) &&
                         writePicture(folder + "test/tiledA.dds", kTestExtent, tiles);
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}
