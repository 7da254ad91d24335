#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/math/Vec.h"

namespace morvane {

inline constexpr size_t kMaxCulledLights = 8;

enum class CullKind : int32_t { Sphere, Spot, Box };

struct LightCullEntry {
    CullKind kind = CullKind::Sphere;
    Vec3i firstCell;
    Vec3i endCell;
    /// By kind. Sphere: centre and radius. Spot: apex, range, axis, and at 19 the cone's falloff. Box: centre, a zero,
    /// the three axes, the half extents. All in view space.
    std::array<float, 23> shape = {};
};
static_assert(sizeof(LightCullEntry) == 120);

/// The block "Uniform_LightCull"; data/shaders/render/LightGrid.glfx is its twin.
struct LightCullUniforms {
    Vec3i gridSize;
    Vec3 inverseGridSize;
    Vec2u tileOrigin;
    uint32_t unused0 = 0;
    Vec2 viewportSize;
    Vec2 inverseViewportSize;
    Vec2 nearFar;
    Vec3 slicing;
    float unused1 = 0;
    std::array<Vec4, 8> frustumCorners = {};
    int32_t lightCount = 0;
    std::array<LightCullEntry, kMaxCulledLights> lights = {};
};
static_assert(offsetof(LightCullUniforms, frustumCorners) == 76 && offsetof(LightCullUniforms, lights) == 208 &&
              sizeof(LightCullUniforms) == 1168);

} // namespace morvane
