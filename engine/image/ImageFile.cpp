/*
 * Turns encoded image bytes into `Image` objects and back, with stb_image, tinyexr and lodepng
 * doing the coding. Input is first wrapped as an `EncodedFile`, then checked for damage that a
 * decoder would not survive or would pay for in memory, and only then decoded; those checks have
 * to stay ahead of the decoder calls. Decoded buffers pass through `adoptPixels`, except 16-bit
 * PNM files, whose samples are rebuilt here. `kPlainFormats` ties both directions together:
 * decoding looks up a format by channels and depth, PNG encoding looks up the PNG type by format.
 */
#include "engine/image/ImageFile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <lodepng.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tinyexr.h>

#include "engine/core/PendingFile.h"
#include "engine/image/EncodedExtent.h"

namespace morvane {

namespace {

using MallocPtr = std::unique_ptr<void, decltype([](void* pixels) { std::free(pixels); })>;

struct PlainFormat {
    PixelFormat format;
    int channels;
    unsigned bits;
    LodePNGColorType pngType;
};

// The order matters, since `plainFormat` takes the first row that fits: three or four channels of
// 8 bits give `RGB8` and `RGBA8`, and the sRGB rows are reached only by `encodePng`, which
// searches by format. No row has three channels of 16 bits.
constexpr PlainFormat kPlainFormats[] = {
    {PixelFormat::R8, 1, 8, LCT_GREY},        {PixelFormat::R16, 1, 16, LCT_GREY},
    {PixelFormat::RG8, 2, 8, LCT_GREY_ALPHA}, {PixelFormat::RG16, 2, 16, LCT_GREY_ALPHA},
    {PixelFormat::RGB8, 3, 8, LCT_RGB},       {PixelFormat::SRGB8, 3, 8, LCT_RGB},
    {PixelFormat::RGBA8, 4, 8, LCT_RGBA},     {PixelFormat::SRGB8A8, 4, 8, LCT_RGBA},
    {PixelFormat::RGBA16, 4, 16, LCT_RGBA},
};

// The pair must be in the table, as the search result is dereferenced without a test for the end.
// `decodeImage` keeps to this by never asking for three channels.
PixelFormat plainFormat(int channels, unsigned bits) {
    return std::ranges::find_if(
               kPlainFormats,
               [&](const PlainFormat& plain) { return plain.channels == channels && plain.bits == bits; })
        ->format;
}

/// A file's content in the form that the decoders take. One too long for their `int` is handed over as empty.
struct EncodedFile {
    // Only borrows the bytes, so the caller's buffer must outlive this object. A size of 0 stands
    // for both an empty and an overlong file, and the callers test just that.
    explicit EncodedFile(std::span<const std::byte> file)
        : data(reinterpret_cast<const unsigned char*>(file.data())),
          size(file.size() <= INT_MAX ? static_cast<int>(file.size()) : 0) {}

    const unsigned char* data;
    int size;
};

// Takes ownership of a buffer that a decoder allocated with `malloc` and frees it on every path,
// so callers must not touch it afterwards. Null, the decoders' sign of failure, gives an empty
// image.
Image adoptPixels(void* decoded, PixelFormat format, int width, int height) {
    const MallocPtr pixels(decoded);
    if (!pixels || width < 1 || height < 1) return {};
    return Image({.format = format, .width = static_cast<uint32_t>(width), .height = static_cast<uint32_t>(height)},
                 pixels.get());
}

/// Whether the file is a binary PNM image of 16-bit samples. The decoder hands out their bytes as stored, most
/// significant first, and changes their channels as if they had 8 bits, reading past the pixels it made.
bool isSixteenBitPnm(EncodedFile file) {
    // The size test comes first so that the two signature bytes exist. P5 is binary grey and P6
    // binary colour.
    return file.size >= 2 && file.data[0] == 'P' && (file.data[1] == '5' || file.data[1] == '6') &&
           stbi_is_16_bit_from_memory(file.data, file.size);
}

/// One pixel of `stored` samples (grey, or red, green and blue) as `channels` of them, as the decoder changes the
/// channels of other 16-bit files: grey from colour by its weights, and an opaque alpha.
void changeChannels(const uint16_t* in, int stored, uint16_t* out, int channels) {
    const bool grey = stored == 1;
    // The weights add up to 256, so the shift by 8 keeps the 16-bit range: 65535 in all three
    // gives 65535 again. For 0x1234, 0x5678, 0x9abc the sum is 4827968, which gives 18859.
    const auto luma = grey ? in[0] : static_cast<uint16_t>((in[0] * 77 + in[1] * 150 + in[2] * 29) >> 8);
    if (channels <= 2) {
        out[0] = luma;
        if (channels == 2) out[1] = 0xFFFF;
        return;
    }
    for (int channel = 0; channel < 3; ++channel)
        out[channel] = in[grey ? 0 : channel];
    if (channels == 4) out[3] = 0xFFFF;
}

/// A 16-bit PNM image, decoded as stored and given its samples' values and the channels and depth asked for here.
Image decodeSixteenBitPnm(EncodedFile file, int channels, unsigned bits) {
    int width = 0, height = 0, stored = 0;
    // The final 0 asks for no change of channels, so the buffer holds exactly `stored` samples a
    // pixel and the conversion can be done below.
    const MallocPtr decoded(stbi_load_16_from_memory(file.data, file.size, &width, &height, &stored, 0));
    // `changeChannels` knows just one or three stored samples; with another count it would read
    // the wrong ones.
    if (!decoded || width < 1 || height < 1 || (stored != 1 && stored != 3)) return {};
    Image image({.format = plainFormat(channels, bits),
                 .width = static_cast<uint32_t>(width),
                 .height = static_cast<uint32_t>(height)});
    const auto* samples = static_cast<const uint8_t*>(decoded.get());
    const size_t pixels = size_t(width) * size_t(height);
    std::array<uint16_t, 4> in{}, out{};
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        // `samples` walks over bytes, two for each sample, and joins them by value, which works
        // whatever the byte order of the machine: 0x12, 0x34 becomes 0x1234.
        for (int channel = 0; channel < stored; ++channel, samples += 2)
            in[size_t(channel)] = static_cast<uint16_t>(samples[0] << 8 | samples[1]);
        changeChannels(in.data(), stored, out.data(), channels);
        for (int channel = 0; channel < channels; ++channel) {
            const size_t at = pixel * size_t(channels) + size_t(channel);
            // For 8 bits the upper byte is kept, so 0xabcd becomes 0xab. The depth must be the one
            // given to `plainFormat` above, or the index would not match the image's storage.
            if (bits == 16)
                image.channels<uint16_t>()[at] = out[size_t(channel)];
            else
                image.channels<uint8_t>()[at] = static_cast<uint8_t>(out[size_t(channel)] >> 8);
        }
    }
    return image;
}

// The PNM test has to come before the general path, whose channel conversion cannot be used on
// such files. For the rest stb_image converts both channels and depth itself, so `stored` is not
// needed afterwards.
Image decodePlain(EncodedFile file, int channels, unsigned bits) {
    if (isSixteenBitPnm(file)) return decodeSixteenBitPnm(file, channels, bits);
    int width = 0, height = 0, stored = 0;
    void* pixels = nullptr;
    if (bits == 16) {
        pixels = stbi_load_16_from_memory(file.data, file.size, &width, &height, &stored, channels);
    } else {
        pixels = stbi_load_from_memory(file.data, file.size, &width, &height, &stored, channels);
    }
    return adoptPixels(pixels, plainFormat(channels, bits), width, height);
}

// Both checks run before tinyexr sees the file, because it trusts what the header and the offset
// table say. Its result has four floats a pixel, whatever channels the file stores.
ResultOf<Image> decodeExr(EncodedFile file) {
    const auto bytes = std::as_bytes(std::span(file.data, size_t(file.size)));
    if (!exrHeaderCanBeRead(bytes)) return LocId::literal("The file's header is damaged");
    if (!exrBlocksAreTheirOwn(bytes)) return LocId::literal("The file's blocks of scanlines overlap or lie outside it");
    float* pixels = nullptr;
    int width = 0, height = 0;
    const char* error = nullptr;
    if (LoadEXRFromMemory(&pixels, &width, &height, file.data, static_cast<size_t>(file.size), &error) !=
        TINYEXR_SUCCESS) {
        // The message is made before the decoder's text is freed, since it is built from that
        // text. The text may be null, hence the fallback.
        const LocId message = LocId::literal(error ? error : "Unknown error");
        FreeEXRErrorMessage(error);
        return message;
    }
    Image image = adoptPixels(pixels, PixelFormat::RGBA32F, width, height);
    if (image.empty()) return LocId::literal("The image has no pixels");
    return image;
}

/// Whether every run-length coded scanline of a Radiance file ends within the file. The decoder waits for ever on a
/// run of no values, which a damaged file gives it, and so does a file cut short, past whose end it reads zeros. Only
/// what the decoder reads by runs is looked at; the header and the other scanlines it checks itself.
bool radianceRunsEnd(EncodedFile file) {
    const std::string_view text(reinterpret_cast<const char*>(file.data), static_cast<size_t>(file.size));
    // The header ends at an empty line, the line after it gives the size, and the scanlines follow.
    const size_t headerEnd = text.find("\n\n");
    if (headerEnd == std::string_view::npos) return true;
    const size_t sizeLine = headerEnd + 2, sizeEnd = text.find('\n', sizeLine);
    if (sizeEnd == std::string_view::npos) return true;
    int width = 0, height = 0;
    // The size line is copied to a string because `sscanf` needs a terminating zero, which the
    // file's bytes do not have.
    if (std::sscanf(std::string(text.substr(sizeLine, sizeEnd - sizeLine)).c_str(), "-Y %d +X %d", &height, &width) !=
        2)
        return true;
    // Narrower or wider scanlines are never coded by runs.
    constexpr int kNarrowestRuns = 8, kWidestRuns = 0x8000;
    if (width < kNarrowestRuns || width >= kWidestRuns) return true;
    const auto byteAt = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    size_t at = sizeEnd + 1;
    for (int row = 0; row < height; ++row) {
        // A scanline that does not begin as a coded one, and all after it, are read as they stand.
        if (at + 4 > text.size() || byteAt(at) != 2 || byteAt(at + 1) != 2 || (byteAt(at + 2) & 0x80) != 0) return true;
        // A coded scanline starts with 2, 2 and its width in two bytes, high byte first: 2, 2, 1,
        // 44 announces 300 pixels. A different width is left for the decoder to refuse.
        if ((byteAt(at + 2) << 8 | byteAt(at + 3)) != width) return true;
        at += 4;
        constexpr int kChannels = 4, kRepeated = 128;
        // The four components of a scanline are coded one after the other, each filling `width`
        // values with its own runs.
        for (int channel = 0; channel < kChannels; ++channel) {
            for (int filled = 0; filled < width;) {
                if (at >= text.size()) return false;
                int count = byteAt(at++);
                // A count above 128 repeats the one byte that follows, and a lower one is followed
                // by that many bytes. So 144 is 16 copies of one value, 5 means five bytes as they
                // stand, and 128 is still a plain run.
                const bool repeated = count > kRepeated;
                if (repeated) count -= kRepeated;
                // A run of no values would leave `filled` where it is; this is the case on which
                // the decoder never finishes.
                if (count == 0) return false;
                if (count > width - filled) return true;
                at += repeated ? 1 : size_t(count);
                filled += count;
            }
        }
    }
    return true;
}

ResultOf<Image> decodeRadiance(EncodedFile file) {
    if (!radianceRunsEnd(file)) return LocId::literal("Corrupt HDR image");
    int width = 0, height = 0, stored = 0;
    float* pixels = stbi_loadf_from_memory(file.data, file.size, &width, &height, &stored, STBI_rgb_alpha);
    Image image = adoptPixels(pixels, PixelFormat::RGBA32F, width, height);
    if (image.empty()) return LocId::literal("Corrupt HDR image");
    return image;
}

} // namespace

Image decodeImage(std::span<const std::byte> bytes, ImageChannels channels) {
    const EncodedFile file(bytes);
    // `holdsItsPixels` has to pass before any decoding, since the decoders allocate by the size in
    // the header, however short the file is.
    if (file.size == 0 || !holdsItsPixels(bytes.first(size_t(file.size)))) return {};
    if (channels == ImageChannels::Rgba8) {
        // stb_image also decodes Radiance files when asked for 8 bits, so the endless-run check is
        // needed on this path as well as in `decodeRadiance`.
        if (stbi_is_hdr_from_memory(file.data, file.size) && !radianceRunsEnd(file)) return {};
        return decodePlain(file, STBI_rgb_alpha, 8);
    }

    int width = 0, height = 0, stored = 0;
    // Reads the header alone, to learn the channel count before choosing the output format.
    if (!stbi_info_from_memory(file.data, file.size, &width, &height, &stored)) return {};
    if (stored < STBI_grey || stored > STBI_rgb_alpha || stbi_is_hdr_from_memory(file.data, file.size)) return {};
    // Three channels are widened because `kPlainFormats` has no 16-bit RGB row: a 16-bit RGB file
    // becomes `RGBA16`, an 8-bit one `RGBA8`.
    if (stored == STBI_rgb) stored = STBI_rgb_alpha;
    return decodePlain(file, channels == ImageChannels::Grey ? STBI_grey : stored,
                       stbi_is_16_bit_from_memory(file.data, file.size) ? 16 : 8);
}

// Whatever lacks the Radiance signature goes to the OpenEXR path, empty and overlong input
// included, so its error is the one reported for unknown files.
ResultOf<Image> decodeFloatImage(std::span<const std::byte> bytes) {
    const EncodedFile file(bytes);
    return file.size > 0 && stbi_is_hdr_from_memory(file.data, file.size) ? decodeRadiance(file) : decodeExr(file);
}

ResultOf<std::vector<std::byte>> encodePng(const Image& image) {
    const auto* plain = std::ranges::find(kPlainFormats, image.format(), &PlainFormat::format);
    if (plain == std::end(kPlainFormats)) {
        return Result::internalErrorFmt("PNG cannot hold format {}", pixelFormatInfo(image.format()).name);
    }

    std::span<const uint8_t> pixels = image.channels<uint8_t>();
    // Declared outside the branch because `pixels` may come to point into it and is read by the
    // encoder further down.
    std::vector<uint8_t> bigEndian;
    if (plain->bits == 16) {
        bigEndian.assign(pixels.begin(), pixels.end());
        // lodepng takes 16-bit samples most significant byte first, while the image holds them in
        // the order of a little-endian machine, so each pair is swapped: 0x34, 0x12 becomes 0x12,
        // 0x34.
        for (size_t i = 0; i < bigEndian.size(); i += 2) {
            std::swap(bigEndian[i], bigEndian[i + 1]);
        }
        pixels = bigEndian;
    }

    // Left to itself the encoder stores the smallest type that loses nothing, which changes what a reader gets.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    // Raw and stored colour type and depth are set alike, so the encoder has nothing to convert.
    state.info_raw.colortype = state.info_png.color.colortype = plain->pngType;
    state.info_raw.bitdepth = state.info_png.color.bitdepth = plain->bits;
    std::vector<unsigned char> file;
    if (const unsigned error = lodepng::encode(file, pixels.data(), image.width(), image.height(), state)) {
        return Result::internalError(lodepng_error_text(error));
    }
    const auto bytes = std::as_bytes(std::span(file));
    return std::vector(bytes.begin(), bytes.end());
}

Result writePng(const Image& image, const Path& path) {
    // Encoding comes first, and a failure returns here before the path is touched.
    TRY_ASSIGN(const auto file, encodePng(image));
    return replaceFile(path, file);
}

ResultOf<std::vector<std::byte>> encodeBmp(const Image& image) {
    // Zero marks a refused format. The sRGB formats are refused too, though `encodePng` takes
    // them. The limit on the sides below keeps them, and a row of up to four bytes a pixel, within
    // `int`.
    const uint32_t channels = image.format() == PixelFormat::RGBA8 ? 4 : image.format() == PixelFormat::RGB8 ? 3 : 0;
    if (channels == 0 || image.width() > INT_MAX / 4 || image.height() > INT_MAX / 4)
        return Result::internalErrorFmt("BMP cannot hold format {}", pixelFormatInfo(image.format()).name);
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t{image.width()} * image.height() * 3);
    const std::span<const uint8_t> pixels = image.channels<uint8_t>();
    // Steps by the source's channels but copies three, which drops the alpha of `RGBA8`.
    for (size_t i = 0; i + channels <= pixels.size(); i += channels)
        rgb.insert(rgb.end(), pixels.begin() + static_cast<ptrdiff_t>(i),
                   pixels.begin() + static_cast<ptrdiff_t>(i) + 3);
    std::vector<std::byte> file;
    // The writer takes a plain function pointer, so the lambda captures nothing and gets the
    // vector through `context`. It appends because the writer may call it many times for one file.
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::byte*>(data);
        static_cast<std::vector<std::byte>*>(context)->insert(static_cast<std::vector<std::byte>*>(context)->end(),
                                                              bytes, bytes + size);
    };
    if (!stbi_write_bmp_to_func(append, &file, static_cast<int>(image.width()), static_cast<int>(image.height()), 3,
                                rgb.data()))
        return Result::internalError("The BMP encoder failed");
    return file;
}

ResultOf<std::vector<std::byte>> encodeRadiance(const Image& image) {
    if (image.format() != PixelFormat::RGB32F)
        return Result::internalErrorFmt("A Radiance file cannot hold format {}", pixelFormatInfo(image.format()).name);
    // The empty line ends the header, and -Y before +X says that rows run from the top down.
    const std::string header =
        fmt::format("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y {} +X {}\n", image.height(), image.width());
    std::vector<std::byte> file(header.size());
    std::memcpy(file.data(), header.data(), header.size());
    const std::span<const float> pixels = image.channels<float>();
    file.reserve(file.size() + pixels.size() / 3 * 4);
    for (size_t i = 0; i + 3 <= pixels.size(); i += 3) {
        const float red = std::max(pixels[i], 0.0f), green = std::max(pixels[i + 1], 0.0f),
                    blue = std::max(pixels[i + 2], 0.0f);
        const float largest = std::max({red, green, blue});
        std::array<uint8_t, 4> rgbe{};
        // Too small or infinite a pixel is written as four zeros, which is black. This also keeps
        // zero out of the division below.
        if (std::isfinite(largest) && largest >= 1e-32f) {
            int exponent = 0;
            // `frexp` gives a fraction from 0.5 up to 1, so the largest component lands in 128 to
            // 255 and shares its exponent. For 8, 2, 0.5 the exponent is 4 and the scale 16,
            // giving 128, 32, 8, 132. As one component is at least 128, a flat pixel starting with
            // 2, 2 has a third byte with its top bit set and cannot pass for a coded scanline.
            const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
            rgbe = {static_cast<uint8_t>(red * scale), static_cast<uint8_t>(green * scale),
                    static_cast<uint8_t>(blue * scale), static_cast<uint8_t>(exponent + 128)};
        }
        for (uint8_t byte : rgbe)
            file.push_back(static_cast<std::byte>(byte));
    }
    return file;
}

} // namespace morvane
