/*
 * Builds small DDS and OpenEXR files in memory for tests. The DDS one is put together word by word
 * from the given fields, with no check that they agree with each other or with the pixels, while
 * the OpenEXR one is written by tinyexr from four constant planes.
 */
#include "engine/image/testing/ImageFiles.h"

#include <cstdlib>
#include <cstring>

#include <tinyexr.h>

namespace morvane::test {

std::vector<std::byte> ddsFile(const DdsFields& fields, const std::vector<uint8_t>& pixels) {
    constexpr uint32_t kCommonFlags = 0x1007, kMipCountFlag = 0x20000, kDepthFlag = 0x800000;
    constexpr uint32_t kFourCCFlag = 0x4, kRgbaFlags = 0x41;
    constexpr uint32_t kTextureCap = 0x1000, kCubeCap = 0x200, kFirstCubeFace = 0x400, kVolumeCap = 0x200000;
    constexpr uint32_t kTexture2d = 3;

    uint32_t magic = 0, code = 0;
    std::memcpy(&magic, "DDS ", sizeof magic);
    // Copies at most four characters. An empty `fourCC` leaves `code` at 0, which selects the
    // masks below.
    fields.fourCC.copy(reinterpret_cast<char*>(&code), sizeof code);
    const uint32_t flags = kCommonFlags | kMipCountFlag | (fields.depth ? kDepthFlag : 0);

    std::vector<uint32_t> words{magic, 124, flags, fields.height, fields.width, 0, fields.depth, fields.levels};
    // Eleven reserved words. With them the magic and header come to 32 words, or 128 bytes; "DX10"
    // adds five more.
    words.resize(words.size() + 11);
    words.insert(words.end(), {32, code ? kFourCCFlag : kRgbaFlags, code});
    words.insert(words.end(), fields.masks.begin(), fields.masks.end());
    // One bit for each listed face, from 0x400 up: six faces give 0xFC00, and 0xFE00 with the cube
    // bit.
    const uint32_t cubeCaps = kCubeCap | (kFirstCubeFace * ((1u << fields.cubeFaces) - 1));
    words.insert(words.end(), {kTextureCap, fields.cube ? cubeCaps : fields.depth ? kVolumeCap : 0, 0, 0, 0});
    if (fields.fourCC == "DX10") words.insert(words.end(), {fields.dxgiFormat, kTexture2d, 0, fields.arraySize, 0});

    std::vector<std::byte> file;
    for (const auto part : {std::as_bytes(std::span(words)), std::as_bytes(std::span(pixels))}) {
        file.insert(file.end(), part.begin(), part.end());
    }
    return file;
}

std::vector<std::byte> exrFile(int width, int height, const std::array<float, 4>& rgba) {
    // The format wants its channels in alphabetical order.
    constexpr std::string_view kNames = "ABGR";
    std::array<std::vector<float>, 4> planes;
    std::array<unsigned char*, 4> planePointers{};
    std::array<EXRChannelInfo, 4> channels{};
    std::array<int, 4> types{};
    for (size_t i = 0; i < kNames.size(); ++i) {
        // The names run A, B, G, R, so the index is reversed: plane 0 is alpha, from `rgba[3]`.
        planes[i].assign(static_cast<size_t>(width) * height, rgba[3 - i]);
        planePointers[i] = reinterpret_cast<unsigned char*>(planes[i].data());
        // The rest of the name is already zero, which ends the string.
        channels[i].name[0] = kNames[i];
        types[i] = TINYEXR_PIXELTYPE_FLOAT;
    }

    EXRImage image;
    InitEXRImage(&image);
    image.images = planePointers.data();
    image.width = width;
    image.height = height;
    EXRHeader header;
    InitEXRHeader(&header);
    header.num_channels = image.num_channels = 4;
    // Header and image only borrow the local arrays, which must live until the save; `memory`
    // alone is freed.
    header.channels = channels.data();
    header.pixel_types = header.requested_pixel_types = types.data();

    unsigned char* memory = nullptr;
    const size_t size = SaveEXRImageToMemory(&image, &header, &memory, nullptr);
    const auto bytes = std::as_bytes(std::span(memory, size));
    std::vector file(bytes.begin(), bytes.end());
    std::free(memory);
    return file;
}

} // namespace morvane::test
