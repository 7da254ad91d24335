#pragma once

// Stamp files (.zeltstamp): a stamp's grid as one PNG image per z slice, each pixel an 8-bit distance code and three
// colour bytes, after a 40-byte header and a 64³ preview stored as two 512 x 512 PNG mosaics. Integers are
// little-endian. Only cells within two cells of the surface are stored exactly; the rest are solved again on reading.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Result.h"
#include "sculpt/kernels/StampGrid.h"

namespace morvane {

class File;
class Path;

/// A 64³ preview of a stamp's middle, x-fastest: z * 4096 + y * 64 + x.
struct StampThumbnail {
    static constexpr int kSide = 64;
    static constexpr size_t kCells = size_t(kSide) * kSide * kSide;
    /// What a distance of one preview cell is stored as.
    static constexpr float kDistanceScale = 255;

    std::vector<int16_t> sdf;     ///< Distances in preview cells, times `kDistanceScale`, truncated toward zero.
    std::vector<uint32_t> colors; ///< RGBA8, red in the low byte.
};

/// Writes a whole stamp at the file's position. Everything is encoded before the first byte is written; a write or a
/// close that fails is an error.
Result compressStamp(const StampDenseGrid& grid, const StampThumbnail& thumbnail, File& file);
/// Reads a stamp from the file's position to its end. Only 256-cell grids are read.
ResultOf<std::unique_ptr<StampDenseGrid>> decompressStamp(File& file);
/// Reads the header and the preview only.
ResultOf<StampThumbnail> readStampThumbnail(File& file);
/// Writes a whole stamp beside `path` and then puts it in the file's place, so that a reader that has the file open
/// keeps the stamp it opened, writers of the same file at once all succeed, and after a failure the file holds what it
/// held before.
Result writeStampFile(const StampDenseGrid& grid, const StampThumbnail& thumbnail, const Path& path);
/// The preview of the grid's middle, cells 64 to 190 at a step of two.
StampThumbnail makeThumbnail(const StampDenseGrid& grid);

/// The 8-bit code of a distance, saturated two cells from the surface, and the distance a code reads back as with
/// a file's band: codes 0 and 255 stand for far inside and far outside.
uint8_t encodeStampDistance(float distance);
float decodeStampDistance(uint8_t code, float band);

} // namespace morvane
