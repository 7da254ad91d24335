// Writes the textures that the render device binds where a renderer gives none.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kExtent = 4;
constexpr uint32_t kCubeFaces = 6;

// Red is the lowest byte.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

struct DdsHeader {
    static constexpr uint32_t kHasCapsSizePitchAndFormat = 0x100F;
    static constexpr uint32_t kRgbWithAlpha = 0x41;
    static constexpr uint32_t kTexture = 0x1000;
    static constexpr uint32_t kComplex = 0x8;
    static constexpr uint32_t kCubeWithAllFaces = 0xFE00;

    std::array<char, 4> magic = {'D', 'D', 'S', ' '};
    uint32_t size = 124;
    uint32_t flags = kHasCapsSizePitchAndFormat;
    uint32_t height = kExtent;
    uint32_t width = kExtent;
    uint32_t pitch = kExtent * sizeof(uint32_t);
    uint32_t depth = 0;
    uint32_t mipCount = 0;
    std::array<uint32_t, 11> reserved = {};
    uint32_t formatSize = 32;
    uint32_t formatFlags = kRgbWithAlpha;
    uint32_t fourCC = 0;
    uint32_t bitsPerTexel = 32;
    std::array<uint32_t, 4> channelMasks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    uint32_t caps = kTexture;
    uint32_t caps2 = 0;
    std::array<uint32_t, 3> unused = {};
};
static_assert(sizeof(DdsHeader) == 128);

bool writePlainDds(const std::string& path, uint32_t color, uint32_t faces) {
    DdsHeader header;
    if (faces == kCubeFaces) {
        header.caps |= DdsHeader::kComplex;
        header.caps2 = DdsHeader::kCubeWithAllFaces;
    }
    const std::vector<uint32_t> texels(kExtent * kExtent * faces, color);

    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(&header), sizeof(header));
    file.write(reinterpret_cast<const char*>(texels.data()),
               static_cast<std::streamsize>(texels.size() * sizeof(color)));
    file.close();
    if (!file) std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return file.good();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/assets/raw/textures/test/";
    const bool written = writePlainDds(folder + "white.dds", kWhite, 1) &&
                         writePlainDds(folder + "black.dds", kBlack, 1) &&
                         writePlainDds(folder + "cube_8888.dds", kBlack, kCubeFaces);
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}
