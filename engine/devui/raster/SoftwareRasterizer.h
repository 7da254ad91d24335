#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/math/Vec.h"

namespace morvane {

/// A covered pixel of one triangle.
struct RasterFragment {
    int x = 0;
    int y = 0;
    float z = 0;
    int triangle = 0;
    /// Of the triangle's vertices in their given order; they add up to 1.
    std::array<float, 3> weights{};
    bool frontFacing = true;
};

struct RasterViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Gives the three corners of a triangle in pixels, and a depth.
using RasterVertexStage = std::function<std::array<Vec3, 3>(int triangle)>;
/// Takes a batch of fragments, in the order in which they were found.
using RasterFragmentStage = std::function<void(std::span<const RasterFragment>)>;

/// Fragments come in batches of at most this many.
inline constexpr size_t kRasterBatchSize = 65536;

/// Rasterises each triangle in turn with the top-left rule, at pixel corners, with corners snapped to 1/2048 of a
/// pixel. A clockwise triangle covers what its counter-clockwise twin does and is flagged as back-facing; one without
/// area covers nothing. Fragments whose depth lies outside [0, 512] are dropped.
void rasterizeTriangles(int triangleCount, const RasterViewport& viewport, const RasterVertexStage& vertexStage,
                        const RasterFragmentStage& fragmentStage);

} // namespace morvane
