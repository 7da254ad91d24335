/*
 * Converts between DDS files and the engine's images. Reading takes the headers off the front of
 * the bytes, looks the stored format up in one of three tables, checks the layout and then builds
 * the image from the bytes that remain, repairing pixels whose channels differ from the engine's.
 * Writing searches two of the same tables backwards for a header and puts the image's storage
 * after it unchanged. Both directions share `isPlausible`, and both report failure by an empty
 * result, which the file functions turn into a warning or an error.
 */
#include "engine/image/DdsFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"

namespace morvane {

namespace {

using enum PixelFormat;

// Packs four letters as they lie in a little-endian file: "DXT1" gives 0x31545844. The array has
// five elements because of the closing zero.
constexpr uint32_t fourCC(const char (&text)[5]) {
    return static_cast<uint32_t>(text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24);
}

struct ChannelMasks {
    uint32_t bitCount, red, green, blue, alpha;

    bool operator==(const ChannelMasks&) const = default;
};

// Mirrors the start of the file byte for byte, so the order and width of the fields must not
// change.
struct Header {
    uint32_t magic, size, flags, height, width, pitch, depth, mipCount;
    uint32_t reserved[11];
    uint32_t formatSize, formatFlags, formatCode;
    ChannelMasks masks;
    uint32_t caps, caps2;
    uint32_t unused[3];
};
/// The size that the header gives of itself and of its format description, which leave out the magic.
constexpr uint32_t kHeaderSize = sizeof(Header) - sizeof(uint32_t);
constexpr uint32_t kFormatSize = 32;

struct Dx10Header {
    uint32_t dxgiFormat, dimension, miscFlags, arraySize, alphaMode;
};

// The headers are copied to and from files whole, which works only without padding and on a
// little-endian machine.
static_assert(sizeof(Header) == 128 && sizeof(Dx10Header) == 20 && std::endian::native == std::endian::little);

constexpr uint32_t kHasCaps = 0x1;
constexpr uint32_t kHasHeight = 0x2;
constexpr uint32_t kHasWidth = 0x4;
constexpr uint32_t kHasFormat = 0x1000;
constexpr uint32_t kHasMipCount = 0x20000;
constexpr uint32_t kFormatHasAlpha = 0x1;
constexpr uint32_t kFormatHasCode = 0x4;
constexpr uint32_t kFormatHasMasks = 0x40;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200;
// Six bits, one for each face of a cube.
constexpr uint32_t kCaps2CubeFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kDx10Dimension3d = 4;
constexpr uint32_t kDx10CubeMap = 0x4;
constexpr uint32_t kCubeFaces = 6;
/// Beyond every device's limit, and small enough that no size overflows.
constexpr uint32_t kMaxExtent = 1 << 16;

/// What a stored format needs to become one of the engine's.
enum class Repair { Nothing, FillAlpha, SwapRedAndBlue };

template <class Key>
struct FormatRow {
    Key key;
    PixelFormat format;
    Repair repair = Repair::Nothing;
};

// When writing, the first row with the image's format wins, so the order matters: `RGBATI1N_UNORM`
// is written as "ATI1", not "BC4U". The plain numbers are codes stored in the same field as the
// letters.
constexpr FormatRow<uint32_t> kCodeFormats[] = {
    {fourCC("DXT1"), RGBADXT1},
    {fourCC("DXT2"), RGBADXT3},
    {fourCC("DXT3"), RGBADXT3},
    {fourCC("DXT4"), RGBADXT5},
    {fourCC("DXT5"), RGBADXT5},
    {fourCC("ATI1"), RGBATI1N_UNORM},
    {fourCC("BC4U"), RGBATI1N_UNORM},
    {fourCC("BC4S"), RGBATI1N_SNORM},
    {fourCC("ATI2"), RGBATI2N_UNORM},
    {fourCC("BC5U"), RGBATI2N_UNORM},
    {fourCC("BC5S"), RGBATI2N_SNORM},
    {36, RGBA16},
    {110, RGBA16_SNORM},
    {111, R16F},
    {112, RG16F},
    {113, RGBA16F},
    {114, R32F},
    {115, RG32F},
    {116, RGBA32F},
};

// Used for reading only. Formats found in this table alone, such as the sRGB ones, cannot be
// written.
constexpr FormatRow<uint32_t> kDxgiFormats[] = {
    {2, RGBA32F},
    {3, RGBA32UI},
    {4, RGBA32I},
    {6, RGB32F},
    {7, RGB32UI},
    {8, RGB32I},
    {10, RGBA16F},
    {11, RGBA16},
    {12, RGBA16UI},
    {13, RGBA16_SNORM},
    {14, RGBA16I},
    {16, RG32F},
    {17, RG32UI},
    {18, RG32I},
    {26, RG11B10F},
    {28, RGBA8},
    {29, SRGB8A8},
    {30, RGBA8UI},
    {31, RGBA8_SNORM},
    {32, RGBA8I},
    {34, RG16F},
    {35, RG16},
    {36, RG16UI},
    {37, RG16_SNORM},
    {38, RG16I},
    {41, R32F},
    {42, R32UI},
    {43, R32I},
    {49, RG8},
    {50, RG8UI},
    {51, RG8_SNORM},
    {52, RG8I},
    {54, R16F},
    {56, R16},
    {57, R16UI},
    {58, R16_SNORM},
    {59, R16I},
    {61, R8},
    {62, R8UI},
    {63, R8_SNORM},
    {64, R8I},
    {71, RGBADXT1},
    {72, SRGBADXT1},
    {74, RGBADXT3},
    {75, SRGBADXT3},
    {77, RGBADXT5},
    {78, SRGBADXT5},
    {80, RGBATI1N_UNORM},
    {81, RGBATI1N_SNORM},
    {83, RGBATI2N_UNORM},
    {84, RGBATI2N_SNORM},
    {87, BGRA8_UNORM},
    {88, BGRA8_UNORM, Repair::FillAlpha},
    {91, SBGR8A8},
    {93, SBGR8A8, Repair::FillAlpha},
    {95, RGB_BP_UNSIGNED_FLOAT},
    {96, RGB_BP_SIGNED_FLOAT},
    {98, RGB_BP_UNORM},
    {99, SRGB_BP_UNORM},
};

// A row matches only if the bit count and all four masks are equal. The mask 0xFF is a pixel's
// first byte, so the 24-bit row with red at 0xFF0000 stores blue first and needs the swap. Rows
// that fill alpha are those whose fourth byte has no mask.
constexpr FormatRow<ChannelMasks> kMaskFormats[] = {
    {{32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, RGBA8},
    {{32, 0xFF, 0xFF00, 0xFF0000, 0}, RGBA8, Repair::FillAlpha},
    {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, BGRA8_UNORM},
    {{32, 0xFF0000, 0xFF00, 0xFF, 0}, BGRA8_UNORM, Repair::FillAlpha},
    {{32, 0xFFFF, 0xFFFF0000, 0, 0}, RG16},
    {{24, 0xFF, 0xFF00, 0xFF0000, 0}, RGB8},
    {{24, 0xFF0000, 0xFF00, 0xFF, 0}, RGB8, Repair::SwapRedAndBlue},
    {{16, 0xFFFF, 0, 0, 0}, R16},
    {{16, 0xFF, 0xFF00, 0, 0}, RG8},
    {{16, 0xFF, 0, 0, 0xFF00}, RG8},
    {{8, 0xFF, 0, 0, 0}, R8},
};

struct Description {
    ImageLayout layout;
    Repair repair = Repair::Nothing;

    // Without a match the format keeps its initial value, and `isPlausible` refuses the image
    // later.
    template <class Key, size_t Count>
    void lookUpFormat(const FormatRow<Key> (&rows)[Count], const Key& key) {
        const auto* row = std::ranges::find(rows, key, &FormatRow<Key>::key);
        if (row == std::end(rows)) return;
        layout.format = row->format;
        repair = row->repair;
    }
};

// Moves `file` past the value it read. If too few bytes remain, neither argument changes. The copy
// also avoids reading through a pointer that may not be aligned.
template <class T>
bool take(std::span<const std::byte>& file, T& value) {
    if (file.size() < sizeof(T)) return false;
    std::memcpy(&value, file.data(), sizeof(T));
    file = file.subspan(sizeof(T));
    return true;
}

/// Consumes the headers. The format is `None` when they describe nothing that can be loaded.
Description readHeaders(std::span<const std::byte>& file) {
    Header header;
    if (!take(file, header) || header.magic != fourCC("DDS ")) return {};

    Description description{{.width = header.width, .height = header.height}};
    ImageLayout& layout = description.layout;
    // A count of 0 still means the one full-size level.
    if (header.flags & kHasMipCount) layout.levels = std::max(header.mipCount, 1u);
    if (header.caps2 & kCaps2Volume) layout.depth = header.depth;
    // Counts the faces marked as present: 0xFC00 gives 6. A cube map that marks none gets 0 and is
    // refused by `isPlausible`.
    if (header.caps2 & kCaps2CubeMap) layout.faces = std::popcount(header.caps2 & kCaps2CubeFaces);

    if (!(header.formatFlags & kFormatHasCode)) {
        description.lookUpFormat(kMaskFormats, header.masks);
    } else if (header.formatCode != fourCC("DX10")) {
        description.lookUpFormat(kCodeFormats, header.formatCode);
    } else {
        Dx10Header extension;
        // The second header lies between the first and the pixels, so it has to be consumed even
        // where its fields add nothing. An array size of 0 passes as a single image.
        if (!take(file, extension) || extension.arraySize > 1) return {};
        if (extension.dimension == kDx10Dimension3d) layout.depth = header.depth;
        if (extension.miscFlags & kDx10CubeMap) layout.faces = kCubeFaces;
        description.lookUpFormat(kDxgiFormats, extension.dxgiFormat);
    }
    return description;
}

bool isPlausible(const ImageLayout& layout) {
    const auto [smallest, largest] = std::minmax({layout.width, layout.height, layout.depth});
    if (layout.format == None || smallest == 0 || largest > kMaxExtent || layout.faces == 0) return false;
    // Cube faces are square and have no depth.
    if (layout.faces > 1 && (layout.width != layout.height || layout.depth > 1)) return false;
    return layout.levels <= fullMipCount(largest, 1);
}

// Walks the whole storage, all levels and faces, in steps of one pixel. This relies on the table
// rows with a repair being uncompressed with a byte per channel: four bytes for `FillAlpha`, three
// for the swap, where 10 20 30 becomes 30 20 10.
void repairPixels(Image& image, Repair repair) {
    if (repair == Repair::Nothing) return;
    const std::span<std::byte> bytes = image.storage();
    const size_t stride = pixelFormatInfo(image.format()).blockBytes;
    for (size_t pixel = 0; pixel < bytes.size(); pixel += stride) {
        if (repair == Repair::FillAlpha) {
            bytes[pixel + 3] = std::byte{0xFF};
        } else {
            std::swap(bytes[pixel], bytes[pixel + 2]);
        }
    }
}

/// The header of an image whose format the plain header names, or none.
std::optional<Header> headerFor(const ImageLayout& layout) {
    Header header{.magic = fourCC("DDS "),
                  .size = kHeaderSize,
                  .flags = kHasCaps | kHasHeight | kHasWidth | kHasFormat | kHasMipCount,
                  .height = layout.height,
                  .width = layout.width,
                  .mipCount = layout.levels,
                  .formatSize = kFormatSize,
                  .caps = kCapsTexture};
    // Rows with a repair are passed over, since the storage is written as it stands. `RGB8`
    // therefore gets the masks with red first, and `RGBA8` the ones that keep its alpha.
    const auto plain = [&](const auto& row) { return row.format == layout.format && row.repair == Repair::Nothing; };
    if (const auto* row = std::ranges::find_if(kCodeFormats, plain); row != std::end(kCodeFormats)) {
        header.formatFlags = kFormatHasCode;
        header.formatCode = row->key;
    } else if (const auto* row = std::ranges::find_if(kMaskFormats, plain); row != std::end(kMaskFormats)) {
        header.formatFlags = kFormatHasMasks | (row->key.alpha ? kFormatHasAlpha : 0);
        header.masks = row->key;
    } else {
        return std::nullopt;
    }
    if (layout.levels > 1) header.caps |= kCapsComplex | kCapsMipMap;
    if (layout.faces == kCubeFaces) {
        header.caps |= kCapsComplex;
        header.caps2 = kCaps2CubeMap | kCaps2CubeFaces;
    }
    return header;
}

} // namespace

Image decodeDds(std::span<const std::byte> file) {
    const auto [layout, repair] = readHeaders(file);
    // The layout is checked first, so that the byte count is worked out from bounded sides. `file`
    // now starts at the pixels, and bytes left over after them are ignored.
    if (!isPlausible(layout) || layout.totalBytes() > file.size()) return {};
    Image image(layout, file.data());
    repairPixels(image, repair);
    return image;
}

std::vector<std::byte> encodeDds(const Image& image) {
    const ImageLayout& layout = image.layout();
    // `headerFor` writes neither a depth nor a partial set of faces, so such images are turned
    // away here.
    const bool flat = layout.depth == 1 && (layout.faces == 1 || layout.faces == kCubeFaces);
    const std::optional<Header> header = headerFor(layout);
    if (!flat || !header || !isPlausible(layout)) return {};
    const auto headerBytes = std::as_bytes(std::span(&*header, 1));
    std::vector<std::byte> file(headerBytes.begin(), headerBytes.end());
    file.insert(file.end(), image.storage().begin(), image.storage().end());
    return file;
}

std::optional<Image> loadDdsFile(const Path& path) {
    const std::optional<std::string> file = path.readAll();
    if (!file) return std::nullopt;
    Image image = decodeDds(std::as_bytes(std::span(*file)));
    if (image.empty()) {
        logWarning("Could not load image from DDS: '{}'", path);
        return std::nullopt;
    }
    return image;
}

Result writeDds(const Image& image, const Path& path) {
    const std::vector<std::byte> file = encodeDds(image);
    // Returns before the file at `path` is touched, so an image that cannot be encoded leaves the
    // old one in place.
    if (file.empty()) return Result::internalError("The DDS header cannot describe this image");
    return replaceFile(path, file);
}

} // namespace morvane
