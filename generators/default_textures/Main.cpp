// Writes the textures that the render device binds where a renderer gives none.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/image/DdsFile.h"

namespace {

using morvane::Image;

constexpr uint32_t kExtent = 4;
constexpr uint32_t kCubeFaces = 6;

// Red is the lowest byte.
constexpr uint32_t kWhite = 0xFFFFFFFF;
// Opaque black: alpha is the highest byte, so red, green and blue are 0 and alpha is 255.
constexpr uint32_t kBlack = 0xFF000000;

bool writePlainDds(const std::string& path, uint32_t color, uint32_t faces) {
    // One colour fills the faces back to back: 4 * 4 * 1 = 16 texels for a plain texture, 4 * 4 *
    // 6 = 96 for a cube.
    const std::vector<uint32_t> texels(kExtent * kExtent * faces, color);
    const Image image({.format = morvane::PixelFormat::RGBA8, .width = kExtent, .height = kExtent, .faces = faces},
                      texels.data());
    const morvane::Result written = morvane::writeDds(image, morvane::Path::external(path));
    if (!written) std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return bool(written);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/assets/raw/textures/test/";
    // The chain stops at the first file that fails, so the ones after it are not written and the
    // exit code reports failure.
    const bool written = writePlainDds(folder + "white.dds", kWhite, 1) &&
                         writePlainDds(folder + "black.dds", kBlack, 1) &&
                         writePlainDds(folder + "cube_8888.dds", kBlack, kCubeFaces);
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}
