#pragma once

#include <bit>
#include <cstdint>

#include "sculpt/volume/BlockKey.h"

// A layer file is the magic, the file version, a header chunk and eight LZ4 sections:
//
//   types       a `LayerBlockType` for each block
//   references  for each reference, the number of the block that it repeats
//   keys        a `BlockKey` for each block
//   distances   as floats, as 16-bit and as 8-bit integers: three sections, of which a file uses one for whole blocks;
//               the one distance of a flat block is always a float
//   colours     red, green and blue
//   solids      136 unused bytes for each solid block
//
// Blocks other than references are numbered through all the layer files of a document, in the order of writing.

namespace morvane {

static_assert(std::endian::native == std::endian::little, "Layer files are read and written as they lie in memory");

inline constexpr uint32_t kLayerFileMagic = 0x7F3C91E4;
inline constexpr uint32_t kLayerFileVersion = 4;
/// Version 1 has packed 32-bit coordinates in place of keys.
inline constexpr uint32_t kFirstVersionWithKeys = 2;
inline constexpr uint32_t kFirstVersionWithHeader = 3;
/// In earlier ones a reference lies where the block that it repeats lay.
inline constexpr uint32_t kFirstVersionWithReferenceKeys = 4;

inline constexpr uint32_t kLayerHeaderTag = 0x68656472;
inline constexpr uint32_t kLayerHeaderVersion = 4;
/// Of the files that do not state theirs.
inline constexpr float kLegacyResolution = 2048.0f;

struct LayerFileHeader {
    uint32_t version = 0;
    /// The position among the layer files of the document.
    uint32_t layerIndex = 0;
    float resolution = 0;
    uint32_t reserved[5] = {};
};
static_assert(sizeof(LayerFileHeader) == 32);

enum class LayerBlockType : uint8_t {
    Surface = 0,
    SurfaceOneColor = 1,
    /// With a colour for each voxel whose distance is at most 0.
    SurfaceInsideColors = 2,
    Solid = 3,
    Flat = 4,
    FlatAllColors = 5,
    FlatOneColor = 6,
    Reference = 254,
};

struct StoredColor {
    uint8_t red, green, blue;

    static StoredColor of(uint32_t color) { return {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)}; }
    uint32_t opaque() const { return 0xff000000 | uint32_t{blue} << 16 | uint32_t{green} << 8 | red; }
    bool operator==(const StoredColor&) const = default;
};
static_assert(sizeof(StoredColor) == 3);

struct SolidBlockPayload {
    uint8_t unused[136];
};

inline constexpr float kDistanceScale16 = 16383.5f;
inline constexpr float kDistanceScale8 = 63.5f;

/// Older files give a block's coordinates plus 128 in ten bits each.
constexpr BlockKey blockKeyOfPackedCoordinate(uint32_t packed) {
    const auto voxel = [&](int axis) { return (static_cast<int>(packed >> 10 * axis & 0x3FF) - 128) * kBlockSize; };
    return blockKeyOf({voxel(0), voxel(1), voxel(2)});
}

} // namespace morvane
