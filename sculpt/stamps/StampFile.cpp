/*
 * Stores a stamp as one file and reads it back, whole or only its preview. The layout is a header,
 * a distance mosaic and a colour mosaic as PNG, a table of slice lengths, then one RGBA PNG for
 * each z slice. writeStampFile runs compressStamp on a pending file and commits it only once all
 * is written and closed. decompressStamp checks the layout, decodes the slices in parallel and
 * sweeps the distances that the 8-bit codes could not hold, while readStampThumbnail stops at the
 * slice table. makeThumbnail samples the preview that compressStamp expects.
 */
#include "sculpt/stamps/StampFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <lodepng.h>

#include "engine/core/Clock.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/math/Morton.h"
#include "sculpt/convert/FastSweeping.h"

namespace morvane {

namespace {

constexpr uint32_t kMagic = 0x53544d50; // "PMTS"
constexpr uint32_t kVersion = 1;
constexpr int kStampSize = DenseGrid::kStampSize;
// Distances are clamped to this range on either side of the surface before they are coded. Readers
// take the band from the header instead, so a file written with another band still decodes to its
// own scale.
constexpr float kDistanceBand = 2.0f;
// Ten fields of four bytes; packHeader and unpackHeader both rely on this size.
constexpr size_t kHeaderSize = 40;
constexpr int kMosaicSide = 512;
constexpr int kTilesPerRow = kMosaicSide / StampThumbnail::kSide;
// Preview cell i samples grid cell 64 + 2i on each axis, so a preview 64 cells wide covers grid
// cells 64 to 190.
constexpr int kThumbnailMargin = 64;
/// The bytes of a row of a mosaic as PNG filters it: the filter byte, then 16-bit grey or 8-bit RGBA pixels.
constexpr size_t kSdfMosaicRowBytes = 1 + size_t(kMosaicSide) * 2, kColorMosaicRowBytes = 1 + size_t(kMosaicSide) * 4;
/// The most that the two mosaics may take in a file: their rows unpacked, as a compressor that cannot shrink them
/// stores them, twice over for the framing and any chunks beside. A header that gives more is refused before anything
/// is read, so that a file made to be huge costs no memory at each start, when every thumbnail is read.
constexpr uint64_t kLargestMosaicsBytes = 2 * uint64_t(kMosaicSide) * (kSdfMosaicRowBytes + kColorMosaicRowBytes);
constexpr int kThumbnailStep = 2;
/// The bytes of a row of a slice as PNG filters it: the filter byte, then RGBA pixels.
constexpr size_t kSliceRowBytes = 1 + size_t(kStampSize) * 4;
/// The most that a stamp file may take, each slice reckoned as its mosaics are: a file larger than this is refused
/// before it is read whole into memory.
constexpr uint64_t kLargestStampFileBytes = kHeaderSize + kLargestMosaicsBytes + 8 * uint64_t(kStampSize) +
                                            2 * uint64_t(kStampSize) * kStampSize * kSliceRowBytes;

/// The 40-byte header, in the order of its fields.
struct StampFileHeader {
    uint32_t magic = kMagic;
    uint32_t version = kVersion;
    uint32_t sizeX = 0, sizeY = 0, sizeZ = 0;
    float distanceBand = kDistanceBand;
    // The distance mosaic comes straight after the header, so its offset is known from the start;
    // the other offset and the sizes are filled in once the images are encoded.
    uint32_t sdfThumbnailOffset = kHeaderSize;
    uint32_t sliceTableOffset = 0;
    uint32_t sdfThumbnailSize = 0;
    uint32_t colorThumbnailSize = 0;
};

// Writes the lowest byte first by shifting, so the file is the same whatever the byte order of the
// machine.
void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The low half comes first, matching the two putU32 calls that write each entry of the slice
// table.
uint64_t getU64(const uint8_t* in) {
    return uint64_t(getU32(in)) | uint64_t(getU32(in + 4)) << 32;
}

std::array<uint8_t, kHeaderSize> packHeader(const StampFileHeader& h) {
    std::array<uint8_t, kHeaderSize> bytes{};
    // The order here is the file format: field i lands at byte 4 * i, and unpackHeader reads the
    // same offsets. A field added or moved in one must change in the other.
    const uint32_t fields[] = {h.magic,
                               h.version,
                               h.sizeX,
                               h.sizeY,
                               h.sizeZ,
                               std::bit_cast<uint32_t>(h.distanceBand),
                               h.sdfThumbnailOffset,
                               h.sliceTableOffset,
                               h.sdfThumbnailSize,
                               h.colorThumbnailSize};
    for (size_t i = 0; i < std::size(fields); ++i)
        putU32(bytes.data() + 4 * i, fields[i]);
    return bytes;
}

StampFileHeader unpackHeader(const uint8_t* in) {
    StampFileHeader h;
    h.magic = getU32(in), h.version = getU32(in + 4);
    h.sizeX = getU32(in + 8), h.sizeY = getU32(in + 12), h.sizeZ = getU32(in + 16);
    // The float travels as its raw bits, so it comes back exactly, including a NaN or infinity
    // that decompressStamp then refuses.
    h.distanceBand = std::bit_cast<float>(getU32(in + 20));
    h.sdfThumbnailOffset = getU32(in + 24), h.sliceTableOffset = getU32(in + 28);
    h.sdfThumbnailSize = getU32(in + 32), h.colorThumbnailSize = getU32(in + 36);
    return h;
}

Result checkMagicAndVersion(const StampFileHeader& h) {
    // The magic is tested before the version, since the version field means nothing in a file of
    // another kind.
    if (h.magic != kMagic)
        return Result::internalErrorFmt("This file is not a stamp file. Expected {:08x}, actual {:08x}", kMagic,
                                        h.magic);
    if (h.version != kVersion)
        return Result::internalErrorFmt("Wrong file version {} for this parser {}", h.version, kVersion);
    return {};
}

// The batch count for the parallel loops here: three for each worker and three more, so eight
// workers give 27.
size_t sliceBatchCount() {
    return 3 * size_t(parallelWorkerCount()) + 3;
}

/// The preview cell's place in a mosaic of 8 x 8 tiles, one for each z slice.
size_t mosaicPixel(int x, int y, int z) {
    // With tiles of 64 cells, eight to a row, cell (3, 5, 10) falls in tile column 2 and tile row
    // 1: pixel column 131, row 69, index 69 * 512 + 131 = 35459.
    const int column = StampThumbnail::kSide * (z % kTilesPerRow) + x;
    const int row = StampThumbnail::kSide * (z / kTilesPerRow) + y;
    return size_t(row) * kMosaicSide + size_t(column);
}

// Linear order with x fastest, then y, then z; the writer, the reader and makeThumbnail must agree
// on it.
size_t previewIndex(int x, int y, int z) {
    return size_t(x) + size_t(StampThumbnail::kSide) * (size_t(y) + size_t(StampThumbnail::kSide) * size_t(z));
}

std::vector<unsigned char> encodeThumbnailSdfPng(const StampThumbnail& thumbnail, unsigned& error) {
    std::vector<unsigned char> samples(size_t(kMosaicSide) * kMosaicSide * 2);
    for (int z = 0; z < StampThumbnail::kSide; ++z)
        for (int y = 0; y < StampThumbnail::kSide; ++y)
            for (int x = 0; x < StampThumbnail::kSide; ++x) {
                // The signed sample is stored as its two's complement bits in a grey pixel, so -2
                // becomes 0xFFFE; readStampThumbnail casts it back.
                const uint16_t bits = uint16_t(thumbnail.sdf[previewIndex(x, y, z)]);
                const size_t pixel = mosaicPixel(x, y, z);
                // PNG holds 16-bit samples with the high byte first, and lodepng takes its raw
                // input in that order too.
                samples[2 * pixel] = uint8_t(bits >> 8);
                samples[2 * pixel + 1] = uint8_t(bits);
            }
    std::vector<unsigned char> png;
    error = lodepng::encode(png, samples, kMosaicSide, kMosaicSide, LCT_GREY, 16);
    return png;
}

std::vector<unsigned char> encodeThumbnailColorPng(const StampThumbnail& thumbnail, unsigned& error) {
    std::vector<unsigned char> pixels(size_t(kMosaicSide) * kMosaicSide * 4);
    for (int z = 0; z < StampThumbnail::kSide; ++z)
        for (int y = 0; y < StampThumbnail::kSide; ++y)
            for (int x = 0; x < StampThumbnail::kSide; ++x) {
                const uint32_t color = thumbnail.colors[previewIndex(x, y, z)];
                unsigned char* out = pixels.data() + 4 * mosaicPixel(x, y, z);
                // All four bytes of the colour are kept, the top one in red. Slices differ: there
                // red holds the distance and the top byte is dropped.
                out[0] = uint8_t(color >> 24), out[1] = uint8_t(color >> 16);
                out[2] = uint8_t(color >> 8), out[3] = uint8_t(color);
            }
    std::vector<unsigned char> png;
    error = lodepng::encode(png, pixels, kMosaicSide, kMosaicSide, LCT_RGBA, 8);
    return png;
}

// Lays out one z slice as RGBA rows: the distance code in red and the low three bytes of the
// colour in green, blue and alpha.
std::vector<unsigned char> encodeStampSlice(const StampDenseGrid& stamp, int z) {
    const int size = stamp.grid.size;
    std::vector<unsigned char> pixels(size_t(size) * size_t(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The grid is stored in Morton order, whereas PNG wants rows, so each cell is looked
            // up by its coordinates.
            const uint64_t cell = mortonEncode3D64(uint32_t(x), uint32_t(y), uint32_t(z));
            const uint32_t color = stamp.colors[cell];
            unsigned char* out = pixels.data() + 4 * (size_t(y) * size_t(size) + size_t(x));
            out[0] = encodeStampDistance(stamp.grid.values[cell]);
            out[1] = uint8_t(color >> 16), out[2] = uint8_t(color >> 8), out[3] = uint8_t(color);
        }
    return pixels;
}

// The inverse of encodeStampSlice, except that it writes linear rows rather than Morton order; the
// arrays must have room for width * height cells.
void decodeStampSlice(float* distances, uint32_t* colors, size_t width, size_t height, float band,
                      const unsigned char* pixels) {
    for (size_t i = 0; i < width * height; ++i) {
        const unsigned char* in = pixels + 4 * i;
        distances[i] = decodeStampDistance(in[0], band);
        // The top byte was not stored, so every colour comes back with 0xFF there.
        colors[i] = 0xFF000000 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
    }
}

/// The size a PNG stream announces, read before anything is decoded; 0 by 0 for a stream that is not a PNG image.
std::pair<unsigned, unsigned> announcedSize(const unsigned char* data, size_t size) {
    unsigned width = 0, height = 0;
    lodepng::State state;
    // Only the image header is parsed here, so asking for the size costs no decompression.
    if (lodepng_inspect(&width, &height, &state, data, size) != 0) return {0, 0};
    return {width, height};
}

/// The most that the rows of a PNG image `side` pixels square inflate to, whatever its colour type: eight bytes a
/// pixel, and for each row of each of the seven passes of interlacing a filter byte and one partly filled.
constexpr size_t largestPngRowBytes(size_t side) {
    // For a side of 512 this allows 2,097,152 bytes of pixels and 7,168 of overhead, 2,104,320 in
    // all.
    constexpr size_t kWidestPixel = 8, kPasses = 7, kRowOverhead = 2;
    return side * side * kWidestPixel + kPasses * side * kRowOverhead;
}

/// Decodes a PNG image that is to be `side` pixels square. Its data are inflated no further than such an image's rows
/// take: the decoder grows its buffer for whatever they inflate to, which for a slice of two megabytes made to be
/// refused is two gigabytes, in each worker at once.
unsigned decodeSquarePng(std::vector<unsigned char>& out, unsigned& width, unsigned& height, const unsigned char* data,
                         size_t size, LodePNGColorType type, unsigned depth, size_t side) {
    lodepng::State state;
    // The raw format is the one wanted in `out`: lodepng converts to it from whatever colour type
    // the file uses, so callers can index the pixels with a fixed stride.
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = depth;
    state.decoder.zlibsettings.max_output_size = largestPngRowBytes(side);
    return lodepng::decode(out, width, height, state, data, size);
}

Result decodeMosaic(std::vector<unsigned char>& out, const unsigned char* data, size_t size, LodePNGColorType type,
                    unsigned depth) {
    // The announced size is checked before decoding, so an image of the wrong dimensions is
    // refused without inflating its data.
    const auto [announcedWidth, announcedHeight] = announcedSize(data, size);
    if (announcedWidth != unsigned(kMosaicSide) || announcedHeight != unsigned(kMosaicSide))
        return Result::internalErrorFmt("Wrong thumbnail dimensions. Expected {} by {}, actual {} by {}", kMosaicSide,
                                        kMosaicSide, announcedWidth, announcedHeight);
    unsigned width = 0, height = 0;
    const unsigned error = decodeSquarePng(out, width, height, data, size, type, depth, kMosaicSide);
    if (error != 0)
        return Result::internalErrorFmt("Failed to decode the thumbnail PNG. Error: {}", lodepng_error_text(error));
    if (width != unsigned(kMosaicSide) || height != unsigned(kMosaicSide))
        return Result::internalErrorFmt("Wrong thumbnail dimensions. Expected {} by {}, actual {} by {}", kMosaicSide,
                                        kMosaicSide, width, height);
    return {};
}

Result writeAll(File& file, const void* data, size_t size) {
    // A short write counts as a failure, and an empty buffer succeeds without touching the file.
    if (size > 0 && file.write(data, int64_t(size)) != int64_t(size))
        return Result::internalErrorFmt("Failed to write the stamp file {}", file.path().toString());
    return {};
}

} // namespace

uint8_t encodeStampDistance(float distance) {
    // Anything beyond the band saturates at -1 or 1, so only distances near the surface keep their
    // value.
    const float clamped = std::max(-1.0f, std::min(distance / kDistanceBand, 1.0f));
    // Maps -1..1 to 0..255. With the band of 2, a distance of 1 gives 0.75 * 255 = 191.25 and so
    // 191, and 0 gives 127.5, rounded to 128.
    return uint8_t(std::round((clamped * 0.5f + 0.5f) * 255));
}

float decodeStampDistance(uint8_t code, float band) {
    // Undoes the mapping to within half a code: for a band of 2, code 128 gives about 0.008 rather
    // than 0, and neighbouring codes lie about 0.016 apart.
    const float value = (float(code) / 255 - 0.5f) * 2 * band;
    // Codes 0 and 255 say only that the distance is at or beyond the band. They become the largest
    // float with the sign kept, which marks the side of the surface and leaves the magnitude to
    // the sweep in decompressStamp.
    if (std::abs(value) >= band) return std::copysign(std::numeric_limits<float>::max(), value);
    return value;
}

// Encodes everything in memory first, because the header at the front needs the sizes of the
// images, and then writes the parts once in file order without seeking. A failed write leaves
// `file` incomplete; writeStampFile copes by not committing it.
Result compressStamp(const StampDenseGrid& grid, const StampThumbnail& thumbnail, File& file) {
    const Stopwatch watch;
    StampFileHeader header;
    header.sizeX = header.sizeY = header.sizeZ = uint32_t(grid.grid.size);

    // The encoders index the full preview without bounds checks, so both arrays must hold exactly
    // kCells elements.
    if (thumbnail.sdf.size() != StampThumbnail::kCells || thumbnail.colors.size() != thumbnail.sdf.size())
        return Result::internalErrorFmt("Thumbnail dimension error. Expected {} elements, actual {} sdf, {} colors",
                                        StampThumbnail::kCells, thumbnail.sdf.size(), thumbnail.colors.size());
    unsigned error = 0;
    const std::vector<unsigned char> sdfPng = encodeThumbnailSdfPng(thumbnail, error);
    if (error != 0) return Result::internalErrorFmt("SDF Thumbnail encoding error: {}", lodepng_error_text(error));
    const std::vector<unsigned char> colorPng = encodeThumbnailColorPng(thumbnail, error);
    if (error != 0) return Result::internalErrorFmt("Color Thumbnail encoding error: {}", lodepng_error_text(error));
    if (sdfPng.empty() || colorPng.empty()) return Result::internalError("Invalid encoded thumbnail data");

    const int size = grid.grid.size;
    std::vector<std::vector<unsigned char>> slices(size_t(header.sizeZ));
    // Each worker writes only its own slices[z], so the error code is the only thing they all
    // write. If several slices fail, the last code stored is the one reported.
    std::atomic<unsigned> sliceError = 0;
    parallelForRange(slices.size(), sliceBatchCount(), [&](size_t z) {
        const std::vector<unsigned char> pixels = encodeStampSlice(grid, int(z));
        if (const unsigned failure = lodepng::encode(slices[z], pixels, unsigned(size), unsigned(size), LCT_RGBA, 8))
            sliceError.exchange(failure);
    });
    if (const unsigned failure = sliceError.load())
        return Result::internalErrorFmt("Failed to encode at least one stamp slice: {}", lodepng_error_text(failure));

    header.sdfThumbnailSize = uint32_t(sdfPng.size());
    header.colorThumbnailSize = uint32_t(colorPng.size());
    // The table follows both mosaics, so readStampThumbnail can tell from this offset how far it
    // has to read.
    header.sliceTableOffset = uint32_t(kHeaderSize + sdfPng.size() + colorPng.size());
    // The table holds lengths only, eight bytes a slice; the reader finds each start by adding up
    // the lengths before it, so the slices must be written in z order with no gaps.
    std::vector<uint8_t> table(slices.size() * 8);
    for (size_t z = 0; z < slices.size(); ++z) {
        putU32(table.data() + 8 * z, uint32_t(slices[z].size()));
        putU32(table.data() + 8 * z + 4, uint32_t(uint64_t(slices[z].size()) >> 32));
    }
    const std::array<uint8_t, kHeaderSize> headerBytes = packHeader(header);
    TRY(writeAll(file, headerBytes.data(), headerBytes.size()));
    TRY(writeAll(file, sdfPng.data(), sdfPng.size()));
    TRY(writeAll(file, colorPng.data(), colorPng.size()));
    TRY(writeAll(file, table.data(), table.size()));
    for (const std::vector<unsigned char>& slice : slices)
        TRY(writeAll(file, slice.data(), slice.size()));
    logInfo("Stamp compression: {:4.1f} ms", watch.milliseconds());
    return {};
}

ResultOf<std::unique_ptr<StampDenseGrid>> decompressStamp(File& file) {
    const Stopwatch watch;
    // Counted from the current position, where the block read below begins; the table offset in
    // the header is then used as an index into that block.
    const int64_t length = file.size() - file.tell();
    if (file.size() <= int64_t(kHeaderSize) || length <= int64_t(kHeaderSize))
        return Result::internalErrorFmt("Cannot read stamp header in {}", file.path().toString());
    if (uint64_t(length) > kLargestStampFileBytes)
        return Result::internalErrorFmt("The stamp file {} of {} bytes is larger than a stamp can be",
                                        file.path().toString(), length);
    std::vector<uint8_t> block(static_cast<size_t>(length));
    if (file.read(block.data(), length) != length)
        return Result::internalErrorFmt("Cannot read stamp header in {}", file.path().toString());

    const StampFileHeader header = unpackHeader(block.data());
    TRY(checkMagicAndVersion(header));
    if (header.sizeX != kStampSize || header.sizeY != kStampSize || header.sizeZ != kStampSize)
        return Result::internalErrorFmt("The stamp resolution is incorrect. Expected {} x {} x {}, actual {} x {} x {}",
                                        kStampSize, kStampSize, kStampSize, header.sizeX, header.sizeY, header.sizeZ);
    // A band of zero would make decodeStampDistance treat every code as beyond the band, and a NaN
    // would pass its comparison, so only finite positive values go on.
    if (!std::isfinite(header.distanceBand) || !(header.distanceBand > 0))
        return Result::internalErrorFmt("Invalid distance band {} in {}", header.distanceBand, file.path().toString());

    // Every offset and length is checked against what was read, in sums that cannot overflow.
    const uint64_t total = block.size();
    const uint64_t tableEnd = uint64_t(header.sliceTableOffset) + 8 * uint64_t(header.sizeZ);
    if (tableEnd > total)
        return Result::internalErrorFmt(
            "Incomplete file. It looks like the file has been truncated. Expected {} bytes, actual {} bytes", tableEnd,
            total);
    // The slices end where the last one ends; a sum beyond 64 bits stays at the largest value.
    std::vector<uint64_t> sliceStart(header.sizeZ), sliceLength(header.sizeZ);
    // The running sum gives each slice its start: with the table ending at 1000 and lengths of 300
    // and 200, the slices start at 1000 and 1300 and end at 1500.
    uint64_t end = tableEnd;
    for (size_t z = 0; z < header.sizeZ; ++z) {
        sliceStart[z] = end;
        sliceLength[z] = getU64(block.data() + header.sliceTableOffset + 8 * z);
        end = sliceLength[z] > std::numeric_limits<uint64_t>::max() - end ? std::numeric_limits<uint64_t>::max()
                                                                          : end + sliceLength[z];
    }
    // As the sum never decreases, this one test bounds every slice, and the workers can index the
    // block without checking again. Bytes after the last slice are tolerated.
    if (end > total)
        return Result::internalErrorFmt(
            "Incomplete file. It looks like the file has been truncated. Expected {} bytes, actual {} bytes", end,
            total);

    const size_t side = kStampSize, sliceCells = side * side, cellCount = sliceCells * side;
    std::vector<float> distances(cellCount, 0.0f);
    std::vector<uint32_t> colors(cellCount, 0);
    // One buffer for each worker, so no two threads share one and its memory is reused from slice
    // to slice.
    std::vector<std::vector<unsigned char>> scratch(parallelWorkerCount());
    std::atomic<bool> failed = false;
    parallelForRange(header.sizeZ, sliceBatchCount(), [&](size_t z, uint32_t worker) {
        // Once a slice has failed the result is lost, so the remaining ones are skipped.
        if (failed.load()) return;
        const unsigned char* png = block.data() + sliceStart[z];
        const auto [announcedWidth, announcedHeight] = announcedSize(png, size_t(sliceLength[z]));
        unsigned width = 0, height = 0;
        // The decoder appends to what the buffer holds.
        scratch[worker].clear();
        // The size is tested before decoding to avoid inflating a wrong image and again
        // afterwards, because decodeStampSlice reads side * side pixels from the buffer.
        if (announcedWidth != side || announcedHeight != side ||
            decodeSquarePng(scratch[worker], width, height, png, size_t(sliceLength[z]), LCT_RGBA, 8, side) != 0 ||
            width != side || height != side) {
            failed.exchange(true);
            return;
        }
        // Slice z fills its own stretch of both arrays, so the workers need no lock.
        decodeStampSlice(distances.data() + z * sliceCells, colors.data() + z * sliceCells, side, side,
                         header.distanceBand, scratch[worker].data());
    });
    if (failed.load()) return Result::internalError("Failed to decode at least one slice of the stamp.");

    const Vec3i size(kStampSize);
    // The sweep runs on the linear arrays, so it must come after all slices are decoded, since it
    // works across them, and before fromLinear builds the grid.
    fastSweepingMethod(makeLineMajorAccessor(size), distances.data(), colors.data(), size);
    auto stamp = std::make_unique<StampDenseGrid>(StampDenseGrid::fromLinear(kStampSize, distances, colors));
    logInfo("Stamp decompression: {:4.1f} ms", watch.milliseconds());
    return stamp;
}

ResultOf<StampThumbnail> readStampThumbnail(File& file) {
    const Stopwatch watch;
    if (file.size() <= int64_t(kHeaderSize))
        return Result::internalErrorFmt("Cannot read stamp header in {}", file.path().toString());
    uint8_t headerBytes[kHeaderSize];
    if (file.read(headerBytes, kHeaderSize) != int64_t(kHeaderSize))
        return Result::internalErrorFmt("Cannot read stamp header in {}", file.path().toString());
    const StampFileHeader header = unpackHeader(headerBytes);
    TRY(checkMagicAndVersion(header));

    // The mosaics must lie between the header and the slice table, within what the file holds.
    const uint64_t available = uint64_t(std::max<int64_t>(0, file.size() - file.tell()));
    const uint64_t mosaics = uint64_t(header.sdfThumbnailSize) + uint64_t(header.colorThumbnailSize);
    // The first comparison guards the unsigned subtractions after it, which would wrap round to a
    // huge size if the table came before the mosaics.
    if (header.sliceTableOffset < header.sdfThumbnailOffset ||
        mosaics > uint64_t(header.sliceTableOffset - header.sdfThumbnailOffset) ||
        header.sliceTableOffset - header.sdfThumbnailOffset > available)
        return Result::internalErrorFmt("The stamp thumbnail lies outside the file {}", file.path().toString());
    if (header.sliceTableOffset - header.sdfThumbnailOffset > kLargestMosaicsBytes)
        return Result::internalErrorFmt("The stamp thumbnail of {} bytes in {} is larger than a thumbnail can be",
                                        header.sliceTableOffset - header.sdfThumbnailOffset, file.path().toString());
    // Reads the whole stretch up to the slice table at once; the colour mosaic is then found right
    // after the bytes of the distance mosaic.
    std::vector<unsigned char> block(header.sliceTableOffset - header.sdfThumbnailOffset);
    if (file.read(block.data(), int64_t(block.size())) != int64_t(block.size()))
        return Result::internalErrorFmt("The stamp thumbnail lies outside the file {}", file.path().toString());

    std::vector<unsigned char> sdfSamples, colorPixels;
    // A decoded mosaic is known to be 512 by 512 in the requested format, which is what lets the
    // loops below index it freely.
    TRY(decodeMosaic(sdfSamples, block.data(), header.sdfThumbnailSize, LCT_GREY, 16));
    TRY(decodeMosaic(colorPixels, block.data() + header.sdfThumbnailSize, header.colorThumbnailSize, LCT_RGBA, 8));

    StampThumbnail thumbnail{std::vector<int16_t>(StampThumbnail::kCells),
                             std::vector<uint32_t>(StampThumbnail::kCells)};
    for (int z = 0; z < StampThumbnail::kSide; ++z)
        for (int y = 0; y < StampThumbnail::kSide; ++y)
            for (int x = 0; x < StampThumbnail::kSide; ++x) {
                const size_t pixel = mosaicPixel(x, y, z), cell = previewIndex(x, y, z);
                // The high byte comes first, as it was written: FF FE makes 0xFFFE, which the cast
                // turns back into -2.
                thumbnail.sdf[cell] = int16_t(uint16_t(sdfSamples[2 * pixel] << 8 | sdfSamples[2 * pixel + 1]));
                const unsigned char* in = colorPixels.data() + 4 * pixel;
                thumbnail.colors[cell] =
                    uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
            }
    logInfo("Thumbnail decompression: {:4.1f} ms", watch.milliseconds());
    return thumbnail;
}

Result writeStampFile(const StampDenseGrid& grid, const StampThumbnail& thumbnail, const Path& path) {
    // Opened in place, the file would be refused while anyone else has it open, such as the stamp browser reading its
    // preview or a second writer, and a write that failed halfway would leave it truncated.
    PendingFile pending(path);
    std::unique_ptr<File> file = pending.path().open(OpenMode::Write);
    if (!file || !file->isOpen())
        return Result::internalErrorFmt("Failed to open file {} for writing.", path.toString());
    const Result written = compressStamp(grid, thumbnail, *file);
    // The file is closed before either result is looked at, so it is not left open when
    // compression fails, and an error that shows only on closing still prevents the commit.
    const bool closed = file->close();
    TRY(written);
    if (!closed) return Result::internalErrorFmt("Failed to write the stamp file {}", path.toString());
    // The commit comes last, after a complete write and a successful close; every earlier return
    // leaves without it.
    if (!pending.commit()) return Result::internalErrorFmt("Failed to write the stamp file {}", path.toString());
    return {};
}

StampThumbnail makeThumbnail(const StampDenseGrid& grid) {
    StampThumbnail thumbnail{std::vector<int16_t>(StampThumbnail::kCells),
                             std::vector<uint32_t>(StampThumbnail::kCells)};
    const int last = grid.grid.size - 1;
    // Each z slice writes only its own cells of the preview, so the slices can run in parallel.
    parallelForRange(size_t(StampThumbnail::kSide), sliceBatchCount(), [&](size_t slice) {
        const int z = int(slice);
        for (int y = 0; y < StampThumbnail::kSide; ++y)
            for (int x = 0; x < StampThumbnail::kSide; ++x) {
                // Takes every second cell from the margin on: preview cell (0, 10, 63) reads grid
                // cell (64, 84, 190).
                const Vec3i cell = Vec3i(kThumbnailMargin) + kThumbnailStep * Vec3i(x, y, z);
                const float distance = grid.grid.sampleTrilinear(Vec3(cell));
                // Only the low 16 bits are kept; the clamp keeps a cell that was never solved from overflowing.
                const float scaled = std::clamp(distance / kThumbnailStep * StampThumbnail::kDistanceScale,
                                                -2147483648.0f, 2147483520.0f);
                // A NaN passes through the clamp, so it is turned into 0 before the integer
                // conversion. The upper limit of that clamp is the largest float below 2^31;
                // 2147483647 would round up to 2^31 and overflow.
                thumbnail.sdf[previewIndex(x, y, z)] = int16_t(std::isnan(scaled) ? 0 : int32_t(scaled));
                // The colour is read from a single cell, as packed bytes cannot be interpolated as
                // one integer; the minimum keeps the index inside a grid smaller than the sampled
                // range.
                thumbnail.colors[previewIndex(x, y, z)] = grid.colors[DenseGrid::indexOf(min(cell, Vec3i(last)))];
            }
    });
    return thumbnail;
}

} // namespace morvane
