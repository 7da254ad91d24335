#pragma once

#include <bit>
#include <cstdint>

/// The layout of ".glyphs" files, which hold a font or an album of icons ready for drawing.
///
/// A shape is cut into horizontal bands of equal height, and its outline into quadratic pieces that each stay within
/// one band and only rise or only fall. The pieces of a shape are stored band after band, so those that can touch a
/// pixel are one short range. Lengths are in ems, with y up.
namespace morvane::glyphs {

static_assert(std::endian::native == std::endian::little, "the records are stored as they lie in memory");

inline constexpr uint32_t kSignature = 0x4C475746; // "FWGL"
/// A reader takes any file whose version differs only in the low byte.
inline constexpr uint32_t kVersion = 0x100;

/// Both textures have rows of this many texels, and their sections hold whole rows.
inline constexpr uint32_t kTextureWidth = 1024;
inline constexpr uint32_t kMaxTextureHeight = 4096;

enum class FileKind : uint32_t { Font, Album };

/// `count` records, `offset` bytes into the file.
struct Section {
    uint32_t offset = 0;
    uint32_t count = 0;
};

struct FontMetrics {
    float ascent = 0;
    /// Negative.
    float descent = 0;
    float capHeight = 0;
};

struct FileHeader {
    uint32_t signature = kSignature;
    uint32_t version = kVersion;
    FileKind kind = FileKind::Font;
    FontMetrics metrics;
    Section glyphs, kerningPairs, shapes, bandTexels, curveTexels;
};

/// A character or an icon: shapes that are drawn over each other. Sorted by code.
struct Glyph {
    /// The code point, or the slot in an album.
    uint32_t code = 0;
    float advance = 0;
    uint32_t firstShape = 0, shapeCount = 0;
    /// The pairs that begin with this glyph, sorted by their second code.
    uint32_t firstKerningPair = 0, kerningPairCount = 0;
};

struct KerningPair {
    uint32_t secondCode = 0;
    float adjustment = 0;
};

struct Shape {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float opacity = 1;
    /// `bandCount` + 1 band texels start here: one for each band, and one for the end of the last.
    uint32_t firstBand = 0, bandCount = 0;
};

/// Where the pieces of a band begin in the curve texture.
struct BandTexel {
    uint16_t column = 0, row = 0;
};

/// Four half floats. A piece takes two texels: its start and control points, then its end point.
struct CurveTexel {
    uint16_t channels[4] = {};
};

static_assert(sizeof(FileHeader) == 64 && sizeof(Glyph) == 24 && sizeof(KerningPair) == 8 && sizeof(Shape) == 28);

} // namespace morvane::glyphs
