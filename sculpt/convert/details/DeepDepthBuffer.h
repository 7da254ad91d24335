#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "sculpt/convert/textured/TexturedSculptMesh.h"
#include "sculpt/mesher/MeshPosColor.h"

// Scan conversion of meshes along one axis, one ray through each column of voxel centres. Coverage is decided exactly,
// on vertices snapped to 1/2048 of a pixel with integer edge functions and a fill rule, so that a ray through an edge
// or a vertex shared by neighbouring triangles crosses the surface once.

namespace morvane::CompactLevelSetDetails {

/// One crossing of a ray with the surface.
struct DeepDepthBufferFragment {
    /// Along the ray, in voxels, from 0 to the depth of the box.
    float depth;
    /// RGBA8, opaque.
    uint32_t color;
    /// 1 where the triangle faces along the ray: the ray leaves a closed mesh there. 0 where it enters.
    int32_t orientation;
};

using FragmentList = std::vector<DeepDepthBufferFragment>;

/// For rays along axis (A + 2) mod 3, pixel (u, v) takes components A and (A + 1) mod 3 of a position, the depth the
/// third one. `dims` are the pixel counts along u and v and the depth of the box; pixel (u, v) is `pixels[u + W v]`.
/// Appends one fragment for each triangle that covers a pixel's centre within the depth of the box.
/// `Mesh` is `MeshPosColor` or `MeshPosColorUVWithTexture`.
template <int A, class Mesh>
void rasterize(std::span<FragmentList> pixels, const Vec3i& dims, const Mesh& mesh);

/// Orders each pixel's fragments front to back; at one depth, entering before leaving.
void sortDeepDepthBuffer(std::span<FragmentList> pixels);

/// Pixel (u, v) at depth w, in the level set's frame.
template <int A>
constexpr Vec3i voxelOfPixel(int u, int v, int w) {
    Vec3i voxel;
    voxel[A] = u;
    voxel[(A + 1) % 3] = v;
    voxel[(A + 2) % 3] = w;
    return voxel;
}

/// The pixel counts and the depth of the box for rays of pass A.
template <int A>
constexpr Vec3i passDims(const Vec3i& size) {
    return {size[A], size[(A + 1) % 3], size[(A + 2) % 3]};
}

/// The nearest integer, halves away from zero, for a float times a power of two: such a sum is exact, and it needs no
/// library call on processors without a rounding instruction.
inline int64_t roundHalfAwayFromZero(double value) {
    return static_cast<int64_t>(value + std::copysign(0.5, value));
}

} // namespace morvane::CompactLevelSetDetails
