#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "libs/usd/Result.h"
#include "libs/usd/Types.h"

namespace formats {

/// Arrays of at least this many bytes are deflated.
inline constexpr std::size_t deflatedArrayBytes = 1024;

/// Streams longer than this are deflated in blocks of this length at once.
inline constexpr std::size_t deflateBlockBytes = 256 << 10;

/// Deflates each input into a zlib stream of its own (level 1) on the machine's threads, the longer ones in blocks
/// that each start from the previous block's last 32 KiB, so that the stream is as one deflate would write it and
/// nearly as small; nothing when zlib fails.
std::optional<std::vector<std::vector<std::byte>>> deflateStreams(std::span<const std::span<const std::byte>> inputs);

/// The points of a mesh as the scene holds them, and the point of each of its polygon corners, polygon by polygon.
struct MeshPoints {
    std::span<const usd::Vec3f> points;
    std::span<const std::int32_t> corners;
};

/// Rewrites a binary FBX (version 7.5, 64-bit record offsets) as readers require it: every record that holds
/// records ends its list with a null record, every end offset is recomputed, and array properties of
/// `deflatedArrayBytes` or more are deflated (zlib, level 1). Where `meshes` gives the points of the n-th geometry,
/// and each of its corners stands where the corner's point does, the corners refer to those points (the ones that a
/// corner uses, in the order of first use) in place of a vertex of their own, so that polygons which share a point
/// are joined there whatever their UVs. Normals and colours given for every polygon corner are then given once for
/// each point instead ("ByVertice") where all corners of each point agree. Property values are otherwise unchanged.
usd::Result<std::vector<std::byte>> reframeFbx(std::span<const std::byte> fbx, std::span<const MeshPoints> meshes = {});

} // namespace formats
