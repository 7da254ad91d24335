#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>

#include <lodepng.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include "engine/core/Path.h"
#include "engine/image/DdsFile.h"
#include "engine/image/ImageFile.h"
#include "engine/image/testing/ImageFiles.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {
namespace {

using enum PixelFormat;
using test::ddsFile;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = std::vector<std::byte>;

std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> values(size);
    std::iota(values.begin(), values.end(), 0);
    return values;
}

template <class T>
std::vector<T> channelsOf(const Image& image) {
    return {image.channels<T>().begin(), image.channels<T>().end()};
}

void appendTo(void* file, void* data, int size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    static_cast<Bytes*>(file)->insert(static_cast<Bytes*>(file)->end(), bytes, bytes + size);
}

TEST(ImageFile, PngKeepsChannelsAndDepth) {
    for (const PixelFormat format : {R8, R16, RG8, RG16, RGBA8, RGBA16}) {
        const ImageLayout layout{.format = format, .width = 5, .height = 3};
        const Image image(layout, counting(layout.totalBytes()).data());
        const Path path(PathRoot::TempDirectory, "image.png");
        ASSERT_TRUE(writePng(image, path).ok());

        const std::string file = path.readAll().value();
        const Image decoded = decodeImage(std::as_bytes(std::span(file)), ImageChannels::AsStored);
        EXPECT_EQ(decoded.format(), format);
        EXPECT_EQ(decoded.width(), 5u);
        EXPECT_EQ(channelsOf<uint8_t>(decoded), channelsOf<uint8_t>(image));
        EXPECT_EQ(channelsOf<uint8_t>(convertToRgba8(image)),
                  channelsOf<uint8_t>(decodeImage(std::as_bytes(std::span(file)))));
    }
    EXPECT_FALSE(encodePng(Image({.format = RGBA32F, .width = 1, .height = 1})).ok());
}

TEST(ImageFile, EveryKindOfFileDecodesTopRowFirst) {
    constexpr int kSize = 16;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < kSize * kSize; ++i) {
        const bool isTop = i < kSize * kSize / 2;
        rgb.insert(rgb.end(), {uint8_t(isTop ? 200 : 20), 100, uint8_t(isTop ? 20 : 200)});
    }
    Bytes bmp, tga, jpeg;
    stbi_write_bmp_to_func(appendTo, &bmp, kSize, kSize, 3, rgb.data());
    stbi_write_tga_to_func(appendTo, &tga, kSize, kSize, 3, rgb.data());
    stbi_write_jpg_to_func(appendTo, &jpeg, kSize, kSize, 3, rgb.data(), 100);

    for (const Bytes& file : {bmp, tga, jpeg}) {
        const Image image = decodeImage(file, ImageChannels::AsStored);
        ASSERT_EQ(image.format(), RGBA8);
        const auto pixels = image.channels<uint8_t>();
        EXPECT_NEAR(pixels[0], 200, 2);
        EXPECT_NEAR(pixels[2], 20, 2);
        EXPECT_EQ(pixels[3], 255);
        EXPECT_NEAR(pixels.last(4)[2], 200, 2);
        EXPECT_TRUE(decodeImage(std::span(file).first(5)).empty());
    }
}

TEST(ImageFile, SixteenBitPnmFilesReadAsTheirSamplesWhateverChannelsAreAsked) {
    // Samples are stored most significant byte first. Two pixels of grey, and two of colour.
    using namespace std::string_literals;
    const std::string grey = "P5\n2 1\n65535\n\x12\x34\xab\xcd"s;
    const std::string colour = "P6\n2 1\n65535\n\x12\x34\x56\x78\x9a\xbc\xff\x00\x00\xff\x80\x01"s;
    const uint16_t luma0 = (0x1234 * 77 + 0x5678 * 150 + 0x9abc * 29) >> 8,
                   luma1 = (0xff00 * 77 + 0x00ff * 150 + 0x8001 * 29) >> 8;
    const struct {
        const std::string& file;
        ImageChannels channels;
        PixelFormat format;
        std::vector<uint16_t> samples; ///< of 16-bit formats
        std::vector<uint8_t> bytes;    ///< of 8-bit formats
    } cases[] = {
        {grey, ImageChannels::AsStored, R16, {0x1234, 0xabcd}, {}},
        {grey, ImageChannels::Grey, R16, {0x1234, 0xabcd}, {}},
        {grey, ImageChannels::Rgba8, RGBA8, {}, {0x12, 0x12, 0x12, 0xff, 0xab, 0xab, 0xab, 0xff}},
        {colour, ImageChannels::AsStored, RGBA16, {0x1234, 0x5678, 0x9abc, 0xffff, 0xff00, 0x00ff, 0x8001, 0xffff}, {}},
        {colour, ImageChannels::Grey, R16, {luma0, luma1}, {}},
        {colour, ImageChannels::Rgba8, RGBA8, {}, {0x12, 0x56, 0x9a, 0xff, 0xff, 0x00, 0x80, 0xff}},
    };
    for (const auto& [file, channels, format, samples, bytes] : cases) {
        SCOPED_TRACE(fmt::format("{} as {}", file.substr(0, 2), int(channels)));
        const Image image = decodeImage(std::as_bytes(std::span(file)), channels);
        ASSERT_EQ(image.format(), format);
        ASSERT_EQ(image.width(), 2u);
        if (samples.empty())
            EXPECT_EQ(channelsOf<uint8_t>(image), bytes);
        else
            EXPECT_EQ(channelsOf<uint16_t>(image), samples);
    }
    // Large enough that reading past the pixels leaves the memory they were given.
    const std::string large = "P6\n2048 1024\n65535\n"s + std::string(size_t(2048) * 1024 * 6, '\x7f');
    const Image image = decodeImage(std::as_bytes(std::span(large)));
    ASSERT_EQ(image.format(), RGBA8);
    EXPECT_EQ(channelsOf<uint8_t>(image).back(), 0xff);
    EXPECT_EQ(channelsOf<uint8_t>(image).front(), 0x7f);
}

TEST(ImageFile, FloatFilesKeepValuesAboveOne) {
    const float rgb[] = {8, 2, 0.5f};
    Bytes radiance;
    stbi_write_hdr_to_func(appendTo, &radiance, 1, 1, 3, rgb);
    for (const Bytes& file : {radiance, test::exrFile(1, 1, {8, 2, 0.5f, 1})}) {
        const auto image = decodeFloatImage(file);
        ASSERT_TRUE(image.ok());
        EXPECT_THAT(channelsOf<float>(*image), ElementsAre(8, 2, 0.5f, 1));
        EXPECT_FALSE(decodeFloatImage(std::span(file).first(20)).ok());
        EXPECT_TRUE(decodeImage(file, ImageChannels::Grey).empty());
    }
    EXPECT_FALSE(decodeFloatImage({}).ok());
}

TEST(ImageFile, ARadianceFileCutOrHoldingARunOfNothingIsRefusedAtOnce) {
    // Scanlines of eight pixels or more are coded by runs.
    constexpr int kWidth = 16, kHeight = 2;
    std::vector<float> rgb(kWidth * kHeight * 3);
    std::iota(rgb.begin(), rgb.end(), 0.5f);
    Bytes radiance;
    stbi_write_hdr_to_func(appendTo, &radiance, kWidth, kHeight, 3, rgb.data());
    ASSERT_TRUE(decodeFloatImage(radiance).ok());
    const std::string_view text(reinterpret_cast<const char*>(radiance.data()), radiance.size());
    // The first run's count follows the size line and the scanline's four bytes.
    const size_t firstCount = text.find('\n', text.find("\n\n") + 2) + 1 + 4;
    Bytes emptyRun = radiance;
    emptyRun[firstCount] = std::byte{0};
    Bytes emptyRepeat = radiance;
    emptyRepeat[firstCount] = std::byte{128};
    const Bytes cut(radiance.begin(), radiance.end() - 6);
    for (const Bytes& file : {emptyRun, emptyRepeat, cut}) {
        EXPECT_FALSE(decodeFloatImage(file).ok());
        EXPECT_TRUE(decodeImage(file).empty());
    }
}

struct PngKind {
    unsigned width, height;
    LodePNGColorType colourType;
    unsigned depth;
    bool interlaced;
};

/// A PNG file of one colour, written by another encoder.
Bytes pngOf(const PngKind& kind) {
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_png.interlace_method = kind.interlaced ? 1 : 0;
    state.info_png.color.colortype = kind.colourType;
    state.info_png.color.bitdepth = kind.depth;
    if (kind.colourType == LCT_PALETTE) lodepng_palette_add(&state.info_png.color, 10, 10, 10, 255);
    std::vector<unsigned char> png(size_t(kind.width) * kind.height * 4);
    for (size_t at = 0; at < png.size(); at += 4)
        std::memcpy(png.data() + at, "\x0a\x0a\x0a\xff", 4);
    std::vector<unsigned char> file;
    EXPECT_EQ(lodepng::encode(file, png, kind.width, kind.height, state), 0u);
    const auto bytes = std::as_bytes(std::span(file));
    return {bytes.begin(), bytes.end()};
}

/// The file with its image data inflated, changed and deflated again, into chunks of `chunkBytes` each.
Bytes withImageData(const Bytes& png, const std::function<void(std::vector<unsigned char>&)>& change,
                    size_t chunkBytes = SIZE_MAX) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    const auto lengthAt = [&](size_t at) {
        return size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    std::vector<unsigned char> deflated;
    size_t firstData = 0;
    Bytes rest;
    for (size_t at = 8; at < png.size();) {
        const size_t length = lengthAt(at);
        const std::string_view type(reinterpret_cast<const char*>(bytes + at + 4), 4);
        if (type == "IDAT") {
            if (firstData == 0) firstData = at;
            deflated.insert(deflated.end(), bytes + at + 8, bytes + at + 8 + length);
        } else if (firstData != 0) {
            rest.insert(rest.end(), png.begin() + long(at), png.begin() + long(at + 12 + length));
        }
        at += 12 + length;
    }
    std::vector<unsigned char> rows(64 << 20);
    uLongf rowsSize = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &rowsSize, deflated.data(), deflated.size()), Z_OK);
    rows.resize(rowsSize);
    change(rows);
    std::vector<unsigned char> stream(compressBound(rows.size()));
    uLongf streamSize = stream.size();
    EXPECT_EQ(compress2(stream.data(), &streamSize, rows.data(), rows.size(), 9), Z_OK);
    stream.resize(streamSize);
    Bytes file(png.begin(), png.begin() + long(firstData));
    for (size_t at = 0; at < stream.size(); at += chunkBytes) {
        const size_t length = std::min(chunkBytes, stream.size() - at);
        std::vector<unsigned char> chunk{
            uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 'I', 'D', 'A', 'T'};
        chunk.insert(chunk.end(), stream.begin() + long(at), stream.begin() + long(at + length));
        const uLong check = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
        for (int shift = 3; shift >= 0; --shift)
            chunk.push_back(static_cast<unsigned char>(check >> (8 * shift)));
        const auto bytes = std::as_bytes(std::span(chunk));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

/// What the image data of a PNG may inflate to after its rows: as much again as the rows, or 64 KiB for small ones.
constexpr size_t kPngSurplusFloor = 64 << 10;

TEST(ImageFile, APngWhoseImageDataInflateShortOfItsRowsOrFarBeyondThemIsRefused) {
    const PngKind kinds[] = {
        {8, 5, LCT_GREY, 8, false},        {13, 3, LCT_GREY, 1, false},   {7, 3, LCT_RGB, 8, true},
        {13, 9, LCT_RGBA, 16, true},       {5, 5, LCT_PALETTE, 4, true},  {1, 1, LCT_GREY_ALPHA, 8, false},
        {3, 11, LCT_GREY_ALPHA, 16, true}, {2, 2, LCT_PALETTE, 2, false},
    };
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(testing::Message() << kind.width << "x" << kind.height << " type " << kind.colourType << " depth "
                                        << kind.depth << (kind.interlaced ? " interlaced" : ""));
        const Bytes honest = withImageData(pngOf(kind), [](auto&) {});
        const Image image = decodeImage(honest);
        EXPECT_EQ(image.width(), kind.width);
        EXPECT_EQ(image.height(), kind.height);
        EXPECT_FALSE(decodeImage(honest, ImageChannels::AsStored).empty());
        // The stream may be cut into chunks anywhere.
        EXPECT_FALSE(decodeImage(withImageData(honest, [](auto&) {}, 3)).empty());
        // Files in the wild carry zeros after their rows, which the decoder passes over.
        for (const size_t surplus : {size_t(1), kPngSurplusFloor}) {
            const Bytes more = withImageData(honest, [&](auto& rows) { rows.resize(rows.size() + surplus); });
            EXPECT_EQ(decodeImage(more).width(), kind.width) << surplus << " bytes after the rows";
            EXPECT_FALSE(decodeImage(more, ImageChannels::Grey).empty()) << surplus << " bytes after the rows";
        }
        const Bytes tooMuch =
            withImageData(honest, [](auto& rows) { rows.resize(rows.size() + kPngSurplusFloor + 1); });
        EXPECT_TRUE(decodeImage(tooMuch).empty());
        EXPECT_TRUE(decodeImage(tooMuch, ImageChannels::Grey).empty());
        EXPECT_TRUE(decodeImage(withImageData(honest, [](auto& rows) { rows.pop_back(); })).empty());
    }
    // A picture whose rows take more than the floor may be followed by as much again.
    const Bytes large = withImageData(pngOf({300, 300, LCT_GREY, 8, false}), [](auto&) {});
    const size_t rowBytes = 300 * (1 + 300);
    EXPECT_EQ(decodeImage(withImageData(large, [&](auto& rows) { rows.resize(2 * rowBytes); })).width(), 300u);
    EXPECT_TRUE(decodeImage(withImageData(large, [&](auto& rows) { rows.resize(2 * rowBytes + 1); })).empty());
    // One pixel, with the data of 64 MiB behind it in a file of a few kilobytes.
    const Bytes bomb = withImageData(pngOf({1, 1, LCT_GREY, 8, false}), [](auto& rows) { rows.resize(64 << 20); });
    EXPECT_LT(bomb.size(), size_t(1) << 17);
    EXPECT_TRUE(decodeImage(bomb).empty());
}

/// The file with the little-endian or big-endian integer of `bytes` bytes at `at` set to `value`.
Bytes withInteger(Bytes file, size_t at, size_t bytes, uint32_t value, bool bigEndian) {
    for (size_t i = 0; i < bytes; ++i)
        file[at + (bigEndian ? bytes - 1 - i : i)] = std::byte(value >> (8 * i));
    return file;
}

// The decoders make room for what a header says and read zeros past the end of a file: each of these headers of a
// picture twelve thousand pixels square, in a file of a few hundred bytes, took half a gigabyte or more and read as
// that picture. Honest files of one colour, whose coding takes the fewest bytes a pixel, still read.
TEST(ImageFile, AFileShorterThanThePixelsItsHeaderGivesIsRefusedBeforeTheyAreHeld) {
    constexpr int kSide = 1024;
    constexpr uint32_t kAnnounced = 12000;
    const std::vector<uint8_t> flat(size_t(kSide) * kSide * 3, 90);
    Bytes bmp, rleTga, plainTga, jpeg, subsampledJpeg;
    stbi_write_bmp_to_func(appendTo, &bmp, kSide, kSide, 3, flat.data());
    stbi_write_tga_to_func(appendTo, &rleTga, kSide, kSide, 3, flat.data());
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(appendTo, &plainTga, kSide, kSide, 3, flat.data());
    stbi_write_tga_with_rle = 1;
    stbi_write_jpg_to_func(appendTo, &jpeg, kSide, kSide, 3, flat.data(), 100);
    stbi_write_jpg_to_func(appendTo, &subsampledJpeg, kSide, kSide, 3, flat.data(), 50);
    const std::string pnmHeader = fmt::format("P6\n# one colour\n{} {}\n255\n", kSide, kSide);
    Bytes pnm(pnmHeader.size() + flat.size());
    std::memcpy(pnm.data(), pnmHeader.data(), pnmHeader.size());
    std::memcpy(pnm.data() + pnmHeader.size(), flat.data(), flat.size());
    const Bytes png = withImageData(pngOf({kSide, kSide, LCT_RGB, 8, false}), [](auto&) {});

    const auto firstBytes = [](const Bytes& file, size_t count) {
        return Bytes(file.begin(), file.begin() + long(count));
    };
    const auto markerAt = [](const Bytes& file, std::string_view marker) {
        return std::string_view(reinterpret_cast<const char*>(file.data()), file.size()).find(marker);
    };
    // A JPEG of that size cut a little after its scan begins.
    const auto cutJpeg = [&](const Bytes& file) {
        const size_t frame = markerAt(file, "\xFF\xC0"), scan = markerAt(file, "\xFF\xDA");
        return withInteger(withInteger(firstBytes(file, scan + 64), frame + 7, 2, kAnnounced, true), frame + 5, 2,
                           kAnnounced, true);
    };
    const auto sized = [&](const Bytes& file, size_t widthAt, size_t heightAt, size_t bytes, bool bigEndian) {
        return withInteger(withInteger(file, widthAt, bytes, kAnnounced, bigEndian), heightAt, bytes, kAnnounced,
                           bigEndian);
    };
    const std::string cutPnmHeader = fmt::format("P6\n{} {}\n255\n", kAnnounced, kAnnounced);
    Bytes cutPnm(cutPnmHeader.size() + 300);
    std::memcpy(cutPnm.data(), cutPnmHeader.data(), cutPnmHeader.size());

    const struct {
        const char* name;
        const Bytes& honest;
        Bytes cut;
    } cases[] = {
        {"BMP", bmp, firstBytes(sized(bmp, 18, 22, 4, false), 400)},
        {"Targa in runs", rleTga, firstBytes(sized(rleTga, 12, 14, 2, false), 400)},
        {"plain Targa", plainTga, firstBytes(sized(plainTga, 12, 14, 2, false), 400)},
        {"JPEG", jpeg, cutJpeg(jpeg)},
        {"subsampled JPEG", subsampledJpeg, cutJpeg(subsampledJpeg)},
        {"PNM", pnm, cutPnm},
        {"PNG", png, firstBytes(sized(png, 16, 20, 4, true), 400)},
    };
    for (const auto& [name, honest, cut] : cases) {
        SCOPED_TRACE(name);
        const Image image = decodeImage(honest);
        EXPECT_EQ(image.width(), uint32_t(kSide));
        EXPECT_EQ(image.height(), uint32_t(kSide));
        ASSERT_TRUE(platform::resetPeakResident());
        const uint64_t before = platform::processMemory()->resident;
        EXPECT_TRUE(decodeImage(cut).empty());
        EXPECT_TRUE(decodeImage(cut, ImageChannels::AsStored).empty());
        const uint64_t peak = platform::processMemory()->peakResident;
        EXPECT_LT(peak - std::min(peak, before), uint64_t(64) << 20) << "peak " << peak << " from " << before;
    }
}

/// A Photoshop file of three 8-bit channels, `side` pixels square, of one grey: its planes as they stand, or coded in
/// runs of at most 128 bytes.
Bytes photoshopFile(uint32_t side, bool runs) {
    std::vector<uint8_t> file{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    const auto add32 = [&file](uint32_t value) {
        file.insert(file.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
    };
    add32(side);
    add32(side);
    // 8 bits, RGB, then no colour table, resources or layers.
    file.insert(file.end(), {0, 8, 0, 3});
    for (int section = 0; section < 3; ++section)
        add32(0);
    file.insert(file.end(), {0, uint8_t(runs ? 1 : 0)});
    constexpr uint8_t kGrey = 120;
    if (!runs) {
        file.insert(file.end(), size_t(side) * side * 3, kGrey);
    } else {
        // Each row of each channel in runs of 128 and a last shorter run, its length in the table first.
        std::vector<uint8_t> row;
        for (uint32_t left = side; left > 0;) {
            const uint32_t run = std::min(left, 128u);
            row.insert(row.end(), {uint8_t(257 - run), kGrey});
            left -= run;
        }
        for (uint32_t line = 0; line < side * 3; ++line)
            file.insert(file.end(), {uint8_t(row.size() >> 8), uint8_t(row.size())});
        for (uint32_t line = 0; line < side * 3; ++line)
            file.insert(file.end(), row.begin(), row.end());
    }
    const auto bytes = std::as_bytes(std::span(file));
    return {bytes.begin(), bytes.end()};
}

// A Photoshop file is read too, whatever its name, by its signature: one cut after its header read as a whole picture.
TEST(ImageFile, APhotoshopFileShorterThanItsPlanesIsRefused) {
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "in runs" : "as they stand");
        const Bytes whole = photoshopFile(300, runs);
        const Image image = decodeImage(whole);
        ASSERT_EQ(image.width(), 300u);
        EXPECT_EQ(channelsOf<uint8_t>(image).back(), 255);
        EXPECT_EQ(channelsOf<uint8_t>(image).front(), 120);
        EXPECT_TRUE(decodeImage(Bytes(whole.begin(), whole.end() - 1)).empty());
        EXPECT_TRUE(decodeImage(Bytes(whole.begin(), whole.begin() + 60)).empty());
    }
}

/// A GIF file of a screen `side` pixels square holding one picture of 4 by 4 pixels of its first colour, coded with
/// a clear code before each pixel so that every code takes three bits.
Bytes gifOfFourByFour(uint16_t side) {
    std::vector<uint8_t> file{'G', 'I', 'F', '8', '9', 'a'};
    const auto add16 = [&file](uint16_t value) { file.insert(file.end(), {uint8_t(value), uint8_t(value >> 8)}); };
    add16(side);
    add16(side);
    // A colour table of four colours, a background colour and no aspect.
    file.insert(file.end(), {0x81, 0, 0, 200, 100, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    file.push_back(0x2C);
    for (const uint16_t field : {0, 0, 4, 4})
        add16(field);
    file.insert(file.end(), {0, 2});
    constexpr uint32_t kClear = 4, kEnd = 5, kCodeBits = 3;
    std::vector<uint8_t> data;
    uint32_t bits = 0, count = 0;
    const auto code = [&](uint32_t value) {
        bits |= value << count;
        for (count += kCodeBits; count >= 8; count -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    };
    for (int pixel = 0; pixel < 16; ++pixel) {
        code(kClear);
        code(0);
    }
    code(kEnd);
    if (count > 0) data.push_back(uint8_t(bits));
    file.push_back(uint8_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), {0, 0x3B});
    const auto bytes = std::as_bytes(std::span(file));
    return {bytes.begin(), bytes.end()};
}

// The decoder takes a GIF that ends within its first picture's data for one whose data end there.
TEST(ImageFile, AGifCutWithinItsFirstPictureIsRefused) {
    const Bytes whole = gifOfFourByFour(4);
    const Image image = decodeImage(whole);
    ASSERT_EQ(image.width(), 4u);
    EXPECT_EQ(channelsOf<uint8_t>(image)[0], 200);
    EXPECT_FALSE(decodeImage(gifOfFourByFour(2000)).empty()) << "a small picture on a large screen is whole";
    // Without the trailer the picture is whole still; without its last block's end, or more, it is cut.
    EXPECT_FALSE(decodeImage(Bytes(whole.begin(), whole.end() - 1)).empty());
    for (const size_t cut : {2, 5, 20, 30}) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(decodeImage(Bytes(whole.begin(), whole.end() - long(cut))).empty());
    }
    // A picture as large as its screen, 4000 pixels square, cut within its data: the width and height follow the
    // screen, its colour table of 12 bytes, the picture's mark and its place.
    constexpr uint16_t kLarge = 4000;
    const Bytes large = gifOfFourByFour(kLarge);
    Bytes largeCut(large.begin(), large.end() - 10);
    constexpr size_t kPictureSize = 13 + 12 + 1 + 4;
    for (const size_t at : {kPictureSize, kPictureSize + 2}) {
        largeCut[at] = std::byte(kLarge & 0xFF);
        largeCut[at + 1] = std::byte(kLarge >> 8);
    }
    EXPECT_TRUE(decodeImage(largeCut).empty());
}

/// The header of an uncompressed OpenEXR file of one half-float channel, with its attribute of tiles when it has one.
struct ExrHeader {
    std::string file;

    ExrHeader(int32_t width, int32_t height, std::string_view tiles = {}) {
        constexpr uint8_t kVersion = 2, kTiled = 0x2;
        file = std::string("\x76\x2f\x31\x01", 4) + char(kVersion) + char(tiles.empty() ? 0 : kTiled) +
               std::string(2, '\0');
        // One channel "Y" of half floats, sampled at every pixel.
        attribute("channels", "chlist", std::string("Y\0", 2) + packed({1, 0, 1, 1}) + std::string(1, '\0'));
        attribute("compression", "compression", std::string(1, '\0'));
        attribute("dataWindow", "box2i", packed({0, 0, width - 1, height - 1}));
        attribute("displayWindow", "box2i", packed({0, 0, width - 1, height - 1}));
        attribute("lineOrder", "lineOrder", std::string(1, '\0'));
        attribute("pixelAspectRatio", "float", packed({0x3f800000}));
        attribute("screenWindowCenter", "v2f", packed({0, 0}));
        attribute("screenWindowWidth", "float", packed({0x3f800000}));
        if (!tiles.empty()) attribute("tiles", "tiledesc", std::string(tiles));
        file += '\0';
    }
    template <class T>
    void append(T value) {
        file.append(reinterpret_cast<const char*>(&value), sizeof(value));
    }
    static std::string packed(std::initializer_list<int32_t> values) {
        std::string text;
        for (const int32_t value : values)
            text.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return text;
    }
    void attribute(std::string_view name, std::string_view type, const std::string& value) {
        file += name;
        file += '\0';
        file += type;
        file += '\0';
        append(int32_t(value.size()));
        file += value;
    }
    Bytes bytes() const {
        const auto bytes = std::as_bytes(std::span(file));
        return {bytes.begin(), bytes.end()};
    }
};

/// An uncompressed OpenEXR file of one half-float channel, `width` by `height`, that stores one line: every entry of
/// its offset table names that line's chunk.
Bytes exrOfOneStoredLine(int32_t width, int32_t height) {
    ExrHeader header(width, height);
    std::string& file = header.file;
    const auto append = [&header](const auto& value) { header.append(value); };
    const uint64_t chunk = file.size() + uint64_t(height) * 8;
    for (int32_t line = 0; line < height; ++line)
        append(chunk);
    append(int32_t(0));
    append(int32_t(width * 2));
    file.append(size_t(width) * 2, '\0');
    return header.bytes();
}

enum class ExrLevels : uint8_t { One, Mipmap, Ripmap };

/// A tiled, uncompressed OpenEXR file of one half-float channel, its tiles 16 pixels square, each in a chunk of its
/// own, or, with `shared`, every entry of its offset table naming the first tile's chunk. The first tile's chunk may
/// name another column.
Bytes tiledExr(int32_t width, int32_t height, ExrLevels levels, bool roundUp, bool shared,
               std::optional<int32_t> firstColumn = std::nullopt) {
    constexpr int32_t kTile = 16;
    std::string tiles = ExrHeader::packed({kTile, kTile});
    tiles += char(uint8_t(levels) | (roundUp ? 0x10 : 0));
    ExrHeader header(width, height, tiles);
    // Each level halves the sides, rounded as the header says; a side stays at one pixel once there.
    const auto halved = [&](int32_t side, size_t times) {
        for (size_t time = 0; time < times; ++time)
            side = std::max(1, roundUp ? (side + 1) / 2 : side / 2);
        return side;
    };
    // The levels of a side go on until it is one pixel.
    const auto levelCount = [&](int32_t side) {
        size_t count = 1;
        while (halved(side, count - 1) > 1)
            ++count;
        return count;
    };
    struct Tile {
        int32_t column, row, levelX, levelY, width, height;
    };
    std::vector<Tile> list;
    const auto addLevel = [&](int32_t levelX, int32_t levelY, int32_t levelWidth, int32_t levelHeight) {
        for (int32_t row = 0; row * kTile < levelHeight; ++row)
            for (int32_t column = 0; column * kTile < levelWidth; ++column)
                list.push_back({column, row, levelX, levelY, std::min(kTile, levelWidth - column * kTile),
                                std::min(kTile, levelHeight - row * kTile)});
    };
    if (levels == ExrLevels::One) addLevel(0, 0, width, height);
    if (levels == ExrLevels::Mipmap)
        for (size_t level = 0; level < levelCount(std::max(width, height)); ++level)
            addLevel(int32_t(level), int32_t(level), halved(width, level), halved(height, level));
    if (levels == ExrLevels::Ripmap)
        for (size_t levelY = 0; levelY < levelCount(height); ++levelY)
            for (size_t levelX = 0; levelX < levelCount(width); ++levelX)
                addLevel(int32_t(levelX), int32_t(levelY), halved(width, levelX), halved(height, levelY));
    uint64_t chunk = header.file.size() + list.size() * 8;
    for (const Tile& tile : list) {
        header.append(chunk);
        if (!shared) chunk += 20 + uint64_t(tile.width) * uint64_t(tile.height) * 2;
    }
    for (const Tile& tile : list) {
        const int32_t column = &tile == &list.front() ? firstColumn.value_or(tile.column) : tile.column;
        for (const int32_t field : {column, tile.row, tile.levelX, tile.levelY, tile.width * tile.height * 2})
            header.append(field);
        header.file.append(size_t(tile.width) * size_t(tile.height) * 2, '\0');
    }
    return header.bytes();
}

// A block of scanlines is read wherever its offset points: a file of one stored line read as a picture of all its
// lines, 20000 square from a file of 200 kB taking 7.8 GB. Each block must lie in a chunk of its own.
TEST(ImageFile, AnOpenExrFileWhoseBlocksShareOrLeaveTheirChunksIsRefused) {
    const Bytes honest = test::exrFile(8, 6, {0.5f, 1, 2, 1});
    ASSERT_TRUE(decodeFloatImage(honest).ok());
    // The table follows the header; its first entry names the chunk that follows its six entries.
    size_t tableAt = 0;
    for (size_t at = 8; at + 8 <= honest.size(); ++at) {
        uint64_t first = 0;
        std::memcpy(&first, honest.data() + at, 8);
        if (first == at + 6 * 8) {
            tableAt = at;
            break;
        }
    }
    ASSERT_NE(tableAt, 0u);
    const auto withOffset = [&](int block, uint64_t offset) {
        Bytes file = honest;
        std::memcpy(file.data() + tableAt + size_t(block) * 8, &offset, 8);
        return file;
    };
    const uint64_t first = tableAt + 6 * 8;
    const struct {
        const char* name;
        Bytes file;
    } damaged[] = {
        {"two blocks in one chunk", withOffset(3, first)},
        {"a chunk within another", withOffset(1, first + 4)},
        {"a chunk in the table", withOffset(2, tableAt)},
        {"a chunk running past the end", withOffset(5, honest.size() - 12)},
    };
    for (const auto& [name, file] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decodeFloatImage(file).ok());
    }
    // An offset left empty by a writer that was stopped is rebuilt by the decoder from the chunks in their order.
    EXPECT_TRUE(decodeFloatImage(withOffset(4, 0)).ok());

    const Bytes oneLine = exrOfOneStoredLine(4000, 4000);
    ASSERT_LT(oneLine.size(), size_t(64) << 10);
    ASSERT_TRUE(platform::resetPeakResident());
    const uint64_t before = platform::processMemory()->resident;
    EXPECT_FALSE(decodeFloatImage(oneLine).ok());
    const uint64_t peak = platform::processMemory()->peakResident;
    EXPECT_LT(peak - std::min(peak, before), uint64_t(32) << 20) << "peak " << peak << " from " << before;
    EXPECT_TRUE(decodeFloatImage(exrOfOneStoredLine(4000, 1)).ok());

    // Tiles likewise, over one level or levels that halve the sides together or each on its own, rounded down or up.
    for (const ExrLevels levels : {ExrLevels::One, ExrLevels::Mipmap, ExrLevels::Ripmap})
        for (const bool roundUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "levels " << int(levels) << (roundUp ? " rounded up" : ""));
            const auto honestTiles = decodeFloatImage(tiledExr(40, 24, levels, roundUp, false));
            ASSERT_TRUE(honestTiles.ok()) << honestTiles.error().text();
            EXPECT_EQ(honestTiles->width(), 40u);
            EXPECT_FALSE(decodeFloatImage(tiledExr(40, 24, levels, roundUp, true)).ok());
        }
    // The decoder puts a tile where its chunk says: one that names a column past the picture wrote out of it.
    for (const int32_t column : {3, -1, 0x7f000001}) {
        SCOPED_TRACE(column);
        const Bytes misplaced = tiledExr(40, 24, ExrLevels::One, false, false, column);
        // Ended at once: the test's own watchers do not live on in the copy of the process that the check runs in.
        EXPECT_EXIT(std::_Exit(decodeFloatImage(misplaced).ok() ? 1 : 0), testing::ExitedWithCode(0), "");
    }
}

/// The file with `from` in place of the first `what`, or with `from` before the end of the header when `what` is empty.
Bytes spliced(const Bytes& file, std::string_view what, std::string_view from) {
    std::string text(reinterpret_cast<const char*>(file.data()), file.size());
    if (what.empty()) {
        // The header ends in an empty name after the last attribute, the screen window's width.
        const size_t width = text.find("screenWindowWidth");
        text.insert(width + std::string_view("screenWindowWidth\0float\0", 24).size() + 8, from);
    } else {
        text.replace(text.find(what), what.size(), from);
    }
    const auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

// The decoder asserts what it takes of a header, which ends the program: a damaged header is refused before it.
TEST(ImageFile, AnOpenExrHeaderThatItsDecoderWouldStopTheProgramOnIsRefused) {
    const Bytes tiled = tiledExr(40, 24, ExrLevels::One, false, false);
    const Bytes lines = test::exrFile(8, 6, {0.5f, 1, 2, 1});
    ASSERT_TRUE(decodeFloatImage(tiled).ok());
    const std::string_view tiles("tiles\0tiledesc\0\x09\0\0\0", 19);
    const auto typed = [](std::string_view type) {
        std::string attribute("type\0string\0", 12);
        attribute += char(type.size());
        attribute += std::string(3, '\0');
        return attribute + std::string(type);
    };
    const struct {
        const char* name;
        Bytes file;
    } damaged[] = {
        {"tiles of eight bytes", spliced(tiled, tiles, std::string_view("tiles\0tiledesc\0\x08\0\0\0", 19))},
        {"a fourth level mode", spliced(tiled, std::string(tiles) + std::string("\x10\0\0\0\x10\0\0\0\x00", 9),
                                        std::string(tiles) + std::string("\x10\0\0\0\x10\0\0\0\x03", 9))},
        {"a type of no kind", spliced(tiled, "", typed("flatimage"))},
        {"scanlines by type, tiles by attribute", spliced(tiled, "", typed("scanlineimage"))},
        {"tiles by type, scanlines by attribute", spliced(lines, "", typed("tiledimage"))},
        {"a compression of no byte", spliced(lines, std::string_view("compression\0compression\0\x01\0\0\0", 28),
                                             std::string_view("compression\0compression\0\x00\0\0\0", 28))},
    };
    for (const auto& [name, file] : damaged) {
        SCOPED_TRACE(name);
        // Ended at once: the test's own watchers do not live on in the copy of the process that the check runs in.
        EXPECT_EXIT(std::_Exit(decodeFloatImage(file).ok() ? 1 : 0), testing::ExitedWithCode(0), "");
    }
}

TEST(Image, ResizingDoesNotBleedTransparentColour) {
    const uint8_t redAndClearGreen[] = {255, 0, 0, 255, 0, 255, 0, 0};
    const Image resized = resizeImage(Image({.format = RGBA8, .width = 2, .height = 1}, redAndClearGreen), 1, 1);
    EXPECT_THAT(channelsOf<uint8_t>(resized), ElementsAre(255, 0, 0, testing::AnyOf(127, 128)));
}

TEST(DdsFile, ChannelMasksKeepTheirColours) {
    const struct {
        std::array<uint32_t, 5> masks;
        std::array<uint8_t, 4> rgba;
    } cases[] = {
        {{32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {10, 20, 30, 40}},
        {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {30, 20, 10, 40}},
        {{32, 0xFF0000, 0xFF00, 0xFF, 0}, {30, 20, 10, 255}},
        {{24, 0xFF0000, 0xFF00, 0xFF, 0}, {30, 20, 10, 255}},
        {{8, 0xFF, 0, 0, 0}, {10, 10, 10, 255}},
    };
    for (const auto& [masks, rgba] : cases) {
        const Image image = decodeDds(ddsFile({.masks = masks}, {10, 20, 30, 40}));
        EXPECT_THAT(channelsOf<uint8_t>(convertToRgba8(image)), ElementsAreArray(rgba));
    }
}

TEST(DdsFile, FacesLevelsAndBlocksLieWhereTheFormatPutsThem) {
    const Image cube = decodeDds(ddsFile({.width = 2, .height = 2, .levels = 2, .cube = true}, counting(6 * 20)));
    ASSERT_EQ(cube.faces(), 6u);
    EXPECT_EQ(cube.bytes(3, 1).size(), 4u);
    EXPECT_EQ(cube.bytes(3, 1)[0], std::byte{3 * 20 + 16});

    const Image blocks = decodeDds(ddsFile({.width = 6, .height = 6, .levels = 3, .fourCC = "DXT5"}, counting(96)));
    ASSERT_EQ(blocks.format(), RGBADXT5);
    EXPECT_EQ(blocks.bytes(0, 2)[0], std::byte{64 + 16});

    const Image volume = decodeDds(ddsFile({.width = 2, .depth = 4, .levels = 3}, counting(32 + 8 + 4)));
    ASSERT_EQ(volume.depth(), 4u);
    EXPECT_EQ(volume.bytes(0, 2)[0], std::byte{40});

    constexpr uint32_t kDxgiRgba16Float = 10;
    EXPECT_EQ(decodeDds(ddsFile({.fourCC = "DX10", .dxgiFormat = kDxgiRgba16Float}, counting(8))).format(), RGBA16F);
}

TEST(DdsFile, WrittenImagesReadBackWithTheirFacesLevelsAndBytes) {
    const ImageLayout written[] = {
        {.format = RGBA8, .width = 4, .height = 2, .levels = 3},
        {.format = R8, .width = 3, .height = 5},
        {.format = RGBA16F, .width = 4, .height = 4, .faces = 6, .levels = 3},
        {.format = RGBADXT5, .width = 8, .height = 8, .levels = 2},
    };
    for (const ImageLayout& layout : written) {
        const std::vector<uint8_t> pixels = counting(layout.totalBytes());
        const Image image(layout, pixels.data());
        const Bytes file = encodeDds(image);
        ASSERT_EQ(file.size(), 128 + pixels.size()) << int(layout.format);
        uint32_t headerSize = 0;
        std::memcpy(&headerSize, file.data() + 4, sizeof headerSize);
        EXPECT_EQ(headerSize, 124u);
        const Image read = decodeDds(file);
        EXPECT_EQ(read.format(), layout.format);
        EXPECT_EQ(std::tuple(read.width(), read.height(), read.faces(), read.levels()),
                  std::tuple(layout.width, layout.height, layout.faces, layout.levels));
        EXPECT_TRUE(std::ranges::equal(read.storage(), image.storage())) << int(layout.format);
    }

    const ImageLayout refused[] = {
        {.format = RGBA32UI, .width = 2, .height = 2},
        {.format = RGBA8, .width = 2, .height = 2, .depth = 2},
        {.format = RGBA8, .width = 2, .height = 2, .faces = 2},
        {.format = RGBA8, .width = 2, .height = 2, .levels = 4},
    };
    const Path path(PathRoot::TempDirectory, "image.dds");
    path.deleteFile();
    for (const ImageLayout& layout : refused) {
        EXPECT_TRUE(encodeDds(Image(layout)).empty()) << int(layout.format);
        EXPECT_FALSE(writeDds(Image(layout), path).ok());
    }
    EXPECT_FALSE(path.exists());
    const Image cube(written[2], counting(written[2].totalBytes()).data());
    ASSERT_TRUE(writeDds(cube, path).ok());
    const std::string file = path.readAll().value();
    EXPECT_TRUE(std::ranges::equal(decodeDds(std::as_bytes(std::span(file))).storage(), cube.storage()));
}

TEST(DdsFile, UnsupportedAndDamagedFilesGiveNothing) {
    const test::DdsFields refused[] = {
        {.fourCC = "DX10", .dxgiFormat = 28, .arraySize = 2},
        {.fourCC = "YUY2"},
        {.width = 0},
        {.levels = 2},
        {.width = 2, .cube = true},
        {.width = 0x80000000, .height = 0x80000000},
    };
    for (const auto& fields : refused) {
        EXPECT_TRUE(decodeDds(ddsFile(fields, counting(200))).empty());
    }

    const Bytes whole = ddsFile({.width = 4, .height = 4, .levels = 3}, counting(84));
    for (size_t size = 0; size <= whole.size(); ++size) {
        EXPECT_EQ(decodeDds(std::span(whole).first(size)).empty(), size < whole.size());
    }
    std::mt19937 random(1);
    for (int i = 0; i < 5000; ++i) {
        Bytes mutated = whole;
        mutated[random() % 128] = static_cast<std::byte>(random());
        mutated[random() % 32] = static_cast<std::byte>(random());
        EXPECT_LE(decodeDds(mutated).storage().size(), 84u);
    }
}

} // namespace
} // namespace morvane
