#include "engine/image/EncodedExtent.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include <tinyexr.h>
#include <zlib.h>

namespace morvane {

namespace {

/// The decoders refuse a side longer than this themselves, so that the sums below stay far inside 64 bits.
constexpr uint64_t kLongestSide = uint64_t(1) << 24;

/// The integers of a file, read at offsets, as zero past its end.
class FileBytes {
public:
    explicit FileBytes(std::span<const std::byte> file) : m_file(file) {}

    size_t size() const { return m_file.size(); }
    const unsigned char* at(size_t offset) const {
        return reinterpret_cast<const unsigned char*>(m_file.data()) + offset;
    }
    uint32_t byte(size_t offset) const { return offset < m_file.size() ? uint32_t(m_file[offset]) : 0; }
    uint32_t bigEndian16(size_t offset) const { return byte(offset) << 8 | byte(offset + 1); }
    uint32_t bigEndian32(size_t offset) const { return bigEndian16(offset) << 16 | bigEndian16(offset + 2); }
    uint32_t littleEndian16(size_t offset) const { return byte(offset) | byte(offset + 1) << 8; }
    uint32_t littleEndian32(size_t offset) const { return littleEndian16(offset) | littleEndian16(offset + 2) << 16; }
    bool startsWith(std::string_view signature) const {
        return m_file.size() >= signature.size() && std::memcmp(m_file.data(), signature.data(), signature.size()) == 0;
    }
    /// Whether the file holds `bytes` from `offset` on.
    bool holds(uint64_t offset, uint64_t bytes) const {
        return offset <= m_file.size() && bytes <= m_file.size() - offset;
    }

private:
    std::span<const std::byte> m_file;
};

uint64_t roundedUp(uint64_t value, uint64_t step) {
    return (value + step - 1) / step;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

/// The bytes that the filtered rows of a PNG image take, from the size, colour type, depth and interlacing that its
/// header gives: a filter byte and the packed samples for each row of each pass. None for a header that is not one.
std::optional<uint64_t> pngRowBytes(const FileBytes& file, size_t header) {
    const uint64_t width = file.bigEndian32(header), height = file.bigEndian32(header + 4);
    const uint32_t depth = file.byte(header + 8), colourType = file.byte(header + 9);
    static constexpr std::array<uint32_t, 7> kSamplesOfColourType{1, 0, 3, 1, 2, 0, 4};
    if (colourType >= kSamplesOfColourType.size() || kSamplesOfColourType[colourType] == 0 || depth == 0 ||
        depth > 16 || width > kLongestSide || height > kLongestSide)
        return std::nullopt;
    const uint64_t bitsPerPixel = uint64_t(kSamplesOfColourType[colourType]) * depth;
    const auto passBytes = [&](uint64_t columns, uint64_t rows) {
        return columns == 0 || rows == 0 ? 0 : rows * (1 + roundedUp(columns * bitsPerPixel, 8));
    };
    if (file.byte(header + 12) == 0) return passBytes(width, height);
    // The seven passes of interlacing, each a grid of every n-th pixel from an offset.
    struct Pass {
        uint64_t column, row, columnStep, rowStep;
    };
    static constexpr std::array<Pass, 7> kPasses{
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    const auto along = [](uint64_t size, uint64_t offset, uint64_t step) {
        return size > offset ? roundedUp(size - offset, step) : 0;
    };
    uint64_t total = 0;
    for (const Pass& pass : kPasses)
        total += passBytes(along(width, pass.column, pass.columnStep), along(height, pass.row, pass.rowStep));
    return total;
}

/// What the image data of a PNG file may inflate to beyond its rows. Files in the wild carry zeros after their rows,
/// which the decoder and other readers pass over; the decoder holds all that the data inflate to, so a surplus larger
/// than the rows themselves and than a small allowance is refused.
uint64_t pngSurplusAllowed(uint64_t rowBytes) {
    constexpr uint64_t kSmallSurplus = 64 << 10;
    return std::max(rowBytes, kSmallSurplus);
}

/// Whether the image data of a PNG file inflate to the rows its header gives, and not far beyond them. The decoder
/// grows its buffer to hold whatever they inflate to, and the rows are only known to be there by inflating them, which
/// here goes through a small buffer.
bool pngDataMatchItsRows(const FileBytes& file) {
    constexpr size_t kChunkHead = 8, kChunkCheck = 4, kHeaderBytes = 13;
    std::optional<uint64_t> rowBytes;
    // Files made for one maker's phones leave out the stream's own header and check.
    bool bareStream = false;
    z_stream stream{};
    bool streaming = false, ended = false;
    std::array<unsigned char, 1 << 16> scratch;
    uint64_t inflated = 0, mostInflated = 0;
    for (size_t chunk = kPngSignature.size(); !ended && chunk + kChunkHead <= file.size();) {
        const size_t length = file.bigEndian32(chunk), data = chunk + kChunkHead;
        const std::string_view type(reinterpret_cast<const char*>(file.at(chunk + 4)), 4);
        if (!file.holds(data, length) || type == "IEND") break;
        if (type == "CgBI") bareStream = true;
        if (type == "IHDR" && length >= kHeaderBytes) {
            rowBytes = pngRowBytes(file, data);
            if (rowBytes) mostInflated = *rowBytes + pngSurplusAllowed(*rowBytes);
        }
        if (type == "IDAT" && rowBytes) {
            if (!streaming && inflateInit2(&stream, bareStream ? -MAX_WBITS : MAX_WBITS) != Z_OK) return true;
            streaming = true;
            stream.next_in = const_cast<unsigned char*>(file.at(data));
            stream.avail_in = static_cast<uInt>(length);
            int status = Z_OK;
            while (status == Z_OK && inflated <= mostInflated && (stream.avail_in > 0 || stream.avail_out == 0)) {
                stream.next_out = scratch.data();
                stream.avail_out = static_cast<uInt>(scratch.size());
                status = inflate(&stream, Z_NO_FLUSH);
                inflated += scratch.size() - stream.avail_out;
            }
            // A stream that wants the next chunk goes on in it. The decoder does not check the stream's own sum, the
            // last thing in it, so a stream that ends wrong still counts what it gave.
            ended = (status != Z_OK && status != Z_BUF_ERROR) || inflated > mostInflated;
        }
        chunk = data + length + kChunkCheck;
    }
    if (streaming) inflateEnd(&stream);
    return !rowBytes || (inflated >= *rowBytes && inflated <= mostInflated);
}

/// Whether a JPEG file holds a bit for each block of each component, the least that its coding takes for one.
bool jpegHoldsItsBlocks(const FileBytes& file) {
    constexpr uint32_t kMarker = 0xFF, kStartOfImage = 0xD8, kTemporary = 0x01, kFirstRestart = 0xD0,
                       kLastRestart = 0xD7, kFirstFrame = 0xC0, kLastFrame = 0xCF, kHuffmanTables = 0xC4,
                       kReserved = 0xC8, kArithmeticTables = 0xCC;
    constexpr uint64_t kBlockSide = 8, kBitsPerByte = 8;
    size_t at = 2;
    while (at + 4 <= file.size()) {
        if (file.byte(at) != kMarker) return true;
        const uint32_t marker = file.byte(at + 1);
        if (marker == kMarker) {
            ++at;
            continue;
        }
        if (marker == kStartOfImage || marker == kTemporary || (marker >= kFirstRestart && marker <= kLastRestart)) {
            at += 2;
            continue;
        }
        const size_t segmentEnd = at + 2 + file.bigEndian16(at + 2);
        const bool frame = marker >= kFirstFrame && marker <= kLastFrame && marker != kHuffmanTables &&
                           marker != kReserved && marker != kArithmeticTables;
        if (!frame) {
            at = segmentEnd;
            continue;
        }
        const uint64_t height = file.bigEndian16(at + 5), width = file.bigEndian16(at + 7);
        const uint32_t components = file.byte(at + 9);
        uint64_t widest = 1, tallest = 1;
        for (uint32_t component = 0; component < components; ++component) {
            const uint32_t sampling = file.byte(at + 11 + 3 * component);
            widest = std::max<uint64_t>(widest, sampling >> 4);
            tallest = std::max<uint64_t>(tallest, sampling & 0xF);
        }
        // Each component is coded at its own sampling, in blocks of eight by eight of its samples.
        uint64_t blocks = 0;
        for (uint32_t component = 0; component < components; ++component) {
            const uint32_t sampling = file.byte(at + 11 + 3 * component);
            const uint64_t columns = roundedUp(width * (sampling >> 4), widest);
            const uint64_t rows = roundedUp(height * (sampling & 0xF), tallest);
            blocks += roundedUp(columns, kBlockSide) * roundedUp(rows, kBlockSide);
        }
        return segmentEnd <= file.size() && (file.size() - segmentEnd) * kBitsPerByte >= blocks;
    }
    return true;
}

/// Whether a BMP file holds its rows, each padded to four bytes. Rows coded in runs the decoder refuses itself.
bool bmpHoldsItsRows(const FileBytes& file) {
    constexpr uint32_t kFileHeader = 14, kCoreHeader = 12, kInfoHeader = 40;
    constexpr uint32_t kPlain = 0, kBitFields = 3, kAlphaBitFields = 6, kWidestPixel = 32;
    const uint32_t pixelsAt = file.littleEndian32(10), header = file.littleEndian32(kFileHeader);
    uint64_t width = 0, height = 0;
    uint32_t bits = 0, coding = kPlain;
    if (header == kCoreHeader) {
        width = file.littleEndian16(18);
        height = file.littleEndian16(20);
        bits = file.littleEndian16(24);
    } else if (header >= kInfoHeader) {
        width = uint64_t(std::abs(int64_t(int32_t(file.littleEndian32(18)))));
        height = uint64_t(std::abs(int64_t(int32_t(file.littleEndian32(22)))));
        bits = file.littleEndian16(28);
        coding = file.littleEndian32(30);
    } else {
        return true;
    }
    if ((coding != kPlain && coding != kBitFields && coding != kAlphaBitFields) || bits > kWidestPixel ||
        width > kLongestSide || height > kLongestSide)
        return true;
    const uint64_t rowBytes = roundedUp(width * bits, 32) * 4;
    return file.holds(std::max<uint64_t>(pixelsAt, kFileHeader + uint64_t(header)), rowBytes * height);
}

/// Whether a Targa file holds its pixels, or for one coded in runs, a run of the most pixels a run takes for each.
/// Only a header that the decoder takes for a Targa file is looked at: the format has no signature.
bool targaHoldsItsPixels(const FileBytes& file) {
    constexpr size_t kHeaderBytes = 18;
    constexpr uint32_t kMapped = 1, kTrueColour = 2, kGrey = 3, kRunsFrom = 8, kLongestRun = 128;
    const uint32_t mapType = file.byte(1), type = file.byte(2), mapBits = file.byte(7), bits = file.byte(16);
    const uint64_t width = file.littleEndian16(12), height = file.littleEndian16(14);
    const uint32_t kind = type & ~kRunsFrom;
    const auto oneOf = [](uint32_t value, std::initializer_list<uint32_t> values) {
        return std::ranges::find(values, value) != values.end();
    };
    const bool mapped = mapType == 1;
    if (file.size() < kHeaderBytes || mapType > 1 ||
        !(mapped ? kind == kMapped && oneOf(mapBits, {8, 15, 16, 24, 32}) : kind == kTrueColour || kind == kGrey) ||
        !(mapped ? oneOf(bits, {8, 16}) : oneOf(bits, {8, 15, 16, 24, 32})) || width == 0 || height == 0)
        return true;
    const uint64_t pixelsAt =
        kHeaderBytes + file.byte(0) + (mapped ? uint64_t(file.littleEndian16(5)) * roundedUp(mapBits, 8) : 0);
    const uint64_t pixelBytes = roundedUp(bits, 8), pixels = width * height;
    const uint64_t least = type & kRunsFrom ? roundedUp(pixels, kLongestRun) * (1 + pixelBytes) : pixels * pixelBytes;
    return file.holds(pixelsAt, least);
}

/// Whether a binary PNM file holds its samples after its header.
bool pnmHoldsItsSamples(const FileBytes& file) {
    constexpr uint64_t kLargestByteSample = 255;
    size_t at = 2;
    const auto number = [&]() -> std::optional<uint64_t> {
        while (at < file.size()) {
            if (file.byte(at) == '#') {
                while (at < file.size() && file.byte(at) != '\n' && file.byte(at) != '\r')
                    ++at;
            } else if (std::isspace(int(file.byte(at)))) {
                ++at;
            } else {
                break;
            }
        }
        uint64_t value = 0;
        const size_t first = at;
        for (; at < file.size() && std::isdigit(int(file.byte(at))) && value <= kLongestSide; ++at)
            value = value * 10 + (file.byte(at) - '0');
        if (at == first || value > kLongestSide) return std::nullopt;
        return value;
    };
    const auto width = number(), height = number(), largest = number();
    if (!width || !height || !largest) return true;
    const uint64_t samples = file.byte(1) == '5' ? 1 : 3, sampleBytes = *largest > kLargestByteSample ? 2 : 1;
    // One blank ends the header.
    return file.holds(at + 1, *width * *height * samples * sampleBytes);
}

/// Whether a Photoshop file holds the planes that the decoder reads, its first four channels, after its header and
/// sections: as they stand, or, coded in runs of at most 128 bytes that each take at least two, the bytes that its
/// table gives for their rows.
bool photoshopHoldsItsPlanes(const FileBytes& file) {
    constexpr size_t kHeaderBytes = 26, kLengthBytes = 4, kCodingBytes = 2;
    constexpr uint32_t kChannelsRead = 4, kRunCoding = 1, kLongestRun = 128, kRunBytes = 2, kRowCountBytes = 2;
    const uint64_t channels = file.bigEndian16(12), height = file.bigEndian32(14), width = file.bigEndian32(18);
    const uint64_t depth = file.bigEndian16(22);
    if (channels == 0 || width == 0 || height == 0 || width > kLongestSide || height > kLongestSide ||
        (depth != 8 && depth != 16))
        return true;
    // The colour table, the resources, and the layers, each after its length.
    uint64_t at = kHeaderBytes;
    for (int section = 0; section < 3; ++section) {
        if (!file.holds(at, kLengthBytes)) return false;
        at += kLengthBytes + file.bigEndian32(size_t(at));
    }
    if (!file.holds(at, kCodingBytes)) return false;
    const uint32_t coding = file.bigEndian16(size_t(at));
    at += kCodingBytes;
    const uint64_t planes = std::min<uint64_t>(channels, kChannelsRead), pixels = width * height;
    if (coding != kRunCoding) return file.holds(at, planes * pixels * (depth / 8));
    // The table gives the bytes of each row, channel after channel; the rows follow in that order.
    const uint64_t table = height * channels * kRowCountBytes;
    if (!file.holds(at, table)) return false;
    uint64_t coded = 0;
    for (uint64_t row = 0; row < height * planes; ++row)
        coded += file.bigEndian16(size_t(at + row * kRowCountBytes));
    return file.holds(at + table, std::max(coded, planes * roundedUp(pixels, kLongestRun) * kRunBytes));
}

/// Whether a GIF file holds its first picture to the end of its data, the picture that the decoder reads. The decoder
/// takes a file that ends within the picture for one whose data end there, and reads the rest as blank.
bool gifHoldsItsFirstPicture(const FileBytes& file) {
    constexpr size_t kScreenBytes = 13;
    constexpr uint32_t kColourTable = 0x80, kColourTableSize = 0x7;
    constexpr uint32_t kExtension = 0x21, kPicture = 0x2C;
    constexpr size_t kPictureHead = 9;
    const auto colourTableBytes = [&](uint32_t flags) {
        return flags & kColourTable ? size_t(3) << ((flags & kColourTableSize) + 1) : 0;
    };
    // Data come in blocks that each give their length, up to one of length 0.
    const auto afterBlocks = [&](size_t at) -> std::optional<size_t> {
        while (at < file.size()) {
            const size_t length = file.byte(at);
            if (length == 0) return at + 1;
            at += 1 + length;
        }
        return std::nullopt;
    };
    size_t at = kScreenBytes + colourTableBytes(file.byte(10));
    while (at < file.size()) {
        const uint32_t kind = file.byte(at);
        if (kind == kExtension) {
            const auto next = afterBlocks(at + 2);
            if (!next) return false;
            at = *next;
        } else if (kind == kPicture) {
            const size_t data = at + 1 + kPictureHead + colourTableBytes(file.byte(at + kPictureHead)) + 1;
            return afterBlocks(data).has_value();
        } else {
            // A block of no kind, or the end of the file before any picture, the decoder refuses itself.
            return true;
        }
    }
    return false;
}

/// The scanlines that one chunk of an OpenEXR file holds, by its compression.
uint64_t exrLinesPerBlock(int compression) {
    switch (compression) {
        case TINYEXR_COMPRESSIONTYPE_ZIP: return 16;
        case TINYEXR_COMPRESSIONTYPE_PIZ: return 32;
        case TINYEXR_COMPRESSIONTYPE_ZFP: return 16;
        default: return 1;
    }
}

/// The levels and tiles of a tiled OpenEXR file: one level, levels that halve both sides at once, or levels of each
/// side on its own, each side rounded as the header says.
class ExrTiling {
public:
    ExrTiling(const EXRHeader& header, uint64_t width, uint64_t height)
        : m_width(width),
          m_height(height),
          m_tileWidth(uint64_t(std::max(header.tile_size_x, 1))),
          m_tileHeight(uint64_t(std::max(header.tile_size_y, 1))),
          m_mode(header.tile_level_mode),
          m_roundUp(header.tile_rounding_mode == TINYEXR_TILE_ROUND_UP) {}

    int levelsAcross() const { return levels(m_mode == TINYEXR_TILE_RIPMAP_LEVELS ? m_width : longerSide()); }
    int levelsDown() const { return levels(m_mode == TINYEXR_TILE_RIPMAP_LEVELS ? m_height : longerSide()); }
    uint64_t tilesAcross(int level) const { return roundedUp(levelSide(m_width, level), m_tileWidth); }
    uint64_t tilesDown(int level) const { return roundedUp(levelSide(m_height, level), m_tileHeight); }

    uint64_t tileCount() const {
        uint64_t tiles = 0;
        if (m_mode == TINYEXR_TILE_RIPMAP_LEVELS) {
            uint64_t columns = 0, rows = 0;
            for (int level = 0; level < levelsAcross(); ++level)
                columns += tilesAcross(level);
            for (int level = 0; level < levelsDown(); ++level)
                rows += tilesDown(level);
            return columns * rows;
        }
        for (int level = 0; level < levelsAcross(); ++level)
            tiles += tilesAcross(level) * tilesDown(level);
        return tiles;
    }

    /// Whether the file has the tile at column `column` and row `row` of the level `across`, `down`.
    bool has(int64_t column, int64_t row, int64_t across, int64_t down) const {
        if (across < 0 || down < 0 || across >= levelsAcross() || down >= levelsDown()) return false;
        if (m_mode != TINYEXR_TILE_RIPMAP_LEVELS && across != down) return false;
        return column >= 0 && row >= 0 && uint64_t(column) < tilesAcross(int(across)) &&
               uint64_t(row) < tilesDown(int(down));
    }

private:
    uint64_t longerSide() const { return std::max(m_width, m_height); }

    /// How many levels a side has, each half the one before, down to a side of one.
    int levels(uint64_t side) const {
        if (m_mode == TINYEXR_TILE_ONE_LEVEL) return 1;
        int ceilLog2 = 0;
        while ((uint64_t(1) << ceilLog2) < side)
            ++ceilLog2;
        const bool powerOfTwo = (uint64_t(1) << ceilLog2) == side;
        return (m_roundUp || powerOfTwo ? ceilLog2 : ceilLog2 - 1) + 1;
    }
    uint64_t levelSide(uint64_t side, int level) const {
        const uint64_t halved = side >> level;
        return std::max<uint64_t>(1, m_roundUp && (halved << level) < side ? halved + 1 : halved);
    }

    uint64_t m_width, m_height, m_tileWidth, m_tileHeight;
    int m_mode;
    bool m_roundUp;
};

} // namespace

bool exrHeaderCanBeRead(std::span<const std::byte> bytes) {
    const FileBytes file(bytes);
    if (!file.startsWith("\x76\x2f\x31\x01")) return true;
    constexpr size_t kVersionBytes = 8, kLevelModeOfTiles = 8, kTilesBytes = 9;
    constexpr uint32_t kTiled = 0x02, kDeep = 0x08, kParts = 0x10, kLevelModes = 0x3, kRipmapLevels = 2;
    const uint32_t flags = file.byte(5);
    const bool tilesRead = (flags & (kTiled | kDeep | kParts)) != 0;
    // Each attribute is a name and a type, each ending in a zero, its size and its value; an empty name ends them.
    const auto text = [&](size_t at) {
        size_t end = at;
        while (end < file.size() && file.byte(end) != 0)
            ++end;
        return std::string_view(reinterpret_cast<const char*>(file.at(std::min(at, file.size()))),
                                std::min(end, file.size()) - std::min(at, file.size()));
    };
    bool tiled = false;
    std::optional<std::string_view> kind;
    for (size_t at = kVersionBytes; at < file.size() && file.byte(at) != 0;) {
        const std::string_view name = text(at), type = text(at + name.size() + 1);
        const size_t sizeAt = at + name.size() + type.size() + 2, valueAt = sizeAt + 4;
        const auto size = int32_t(file.littleEndian32(sizeAt));
        // The decoder refuses an attribute that the file does not hold.
        if (size < 0 || !file.holds(valueAt, uint64_t(size))) return true;
        if (name == "compression" && size < 1) return false;
        if (name == "tiles" && tilesRead) {
            if (size != kTilesBytes || (file.byte(valueAt + kLevelModeOfTiles) & kLevelModes) > kRipmapLevels)
                return false;
            tiled = true;
        }
        if (name == "type") {
            const std::string_view value(reinterpret_cast<const char*>(file.at(valueAt)), size_t(size));
            kind = value.substr(0, value.find('\0'));
        }
        at = valueAt + size_t(size);
    }
    if (!kind || kind->empty()) return true;
    if (*kind == "scanlineimage" || *kind == "deepscanline") return !tiled;
    if (*kind == "tiledimage" || *kind == "deeptile") return tiled;
    return false;
}

bool exrBlocksAreTheirOwn(std::span<const std::byte> bytes) {
    const FileBytes file(bytes);
    const auto* data = file.at(0);
    EXRVersion version;
    if (ParseEXRVersionFromMemory(&version, data, file.size()) != TINYEXR_SUCCESS || version.multipart ||
        version.non_image)
        return true;
    EXRHeader header;
    InitEXRHeader(&header);
    const char* error = nullptr;
    if (ParseEXRHeaderFromMemory(&header, &version, data, file.size(), &error) != TINYEXR_SUCCESS) {
        FreeEXRErrorMessage(error);
        return true;
    }
    const int64_t width = int64_t(header.data_window.max_x) - header.data_window.min_x + 1;
    const int64_t height = int64_t(header.data_window.max_y) - header.data_window.min_y + 1;
    const bool sized = width >= 1 && height >= 1 && width <= int64_t(kLongestSide) && height <= int64_t(kLongestSide);
    const std::optional<ExrTiling> tiling =
        header.tiled && sized ? std::optional(ExrTiling(header, uint64_t(width), uint64_t(height))) : std::nullopt;
    const uint64_t blocks = !sized   ? 0
                            : tiling ? tiling->tileCount()
                            : header.chunk_count > 0
                                ? uint64_t(header.chunk_count)
                                : roundedUp(uint64_t(height), exrLinesPerBlock(header.compression_type));
    const uint64_t tableAt = uint64_t(header.header_len) + 8;
    FreeEXRHeader(&header);
    // A chunk begins with the line of its block, or a tile's column, row and level across and down, and then the
    // bytes that it stores.
    constexpr uint64_t kOffsetBytes = 8, kLineChunkHead = 8, kTileChunkHead = 20;
    const uint64_t chunkHead = tiling ? kTileChunkHead : kLineChunkHead;
    if (blocks == 0 || !file.holds(tableAt, blocks * kOffsetBytes)) return true;
    struct Chunk {
        uint64_t begin, end;
    };
    std::vector<Chunk> chunks;
    chunks.reserve(blocks);
    const uint64_t tableEnd = tableAt + blocks * kOffsetBytes;
    const auto field = [&](uint64_t at) { return int64_t(int32_t(file.littleEndian32(size_t(at)))); };
    for (uint64_t block = 0; block < blocks; ++block) {
        const size_t at = size_t(tableAt + block * kOffsetBytes);
        const uint64_t offset = uint64_t(file.littleEndian32(at + 4)) << 32 | file.littleEndian32(at);
        // The decoder rebuilds a table that lacks an offset by walking the chunks one after the other.
        if (int64_t(offset) <= 0) return true;
        if (offset < tableEnd || !file.holds(offset, chunkHead)) return false;
        // The decoder puts a tile where its chunk says, past the picture for a tile that the file lacks.
        if (tiling && !tiling->has(field(offset), field(offset + 4), field(offset + 8), field(offset + 12)))
            return false;
        const int64_t stored = field(offset + chunkHead - 4);
        if (stored < 0 || !file.holds(offset + chunkHead, uint64_t(stored))) return false;
        chunks.push_back({offset, offset + chunkHead + uint64_t(stored)});
    }
    std::ranges::sort(chunks, {}, &Chunk::begin);
    return std::ranges::adjacent_find(chunks, [](const Chunk& before, const Chunk& after) {
               return after.begin < before.end;
           }) == chunks.end();
}

bool holdsItsPixels(std::span<const std::byte> bytes) {
    const FileBytes file(bytes);
    if (file.startsWith(kPngSignature)) return pngDataMatchItsRows(file);
    if (file.startsWith("\xFF\xD8")) return jpegHoldsItsBlocks(file);
    if (file.startsWith("BM")) return bmpHoldsItsRows(file);
    if (file.startsWith("P5") || file.startsWith("P6")) return pnmHoldsItsSamples(file);
    // The formats that the decoder finds by their signatures before it tries a Targa file.
    if (file.startsWith("GIF8")) return gifHoldsItsFirstPicture(file);
    if (file.startsWith("8BPS")) return photoshopHoldsItsPlanes(file);
    for (const std::string_view signature : {"\x53\x80\xF6\x34", "#?"})
        if (file.startsWith(signature)) return true;
    return targaHoldsItsPixels(file);
}

} // namespace morvane
