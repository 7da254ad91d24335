#pragma once

#include <optional>

#include "engine/math/Color.h"
#include "engine/math/Ray.h"

namespace morvane {

class SculptState;

/// A ray in the voxels of a layer. Its maximum is unset while it is infinite.
using LevelSetRay = Ray;

struct LevelSetHit {
    /// In units of the ray's direction.
    float distance = 0;
    /// Of the triangle, pointing out of the material.
    Vec3 normal;
    /// Encoded as voxels store it, with gamma 2.2.
    color3 color{0, 0, 0};
};

/// Where a ray, in voxels, first meets the finest mesh of a state. A one-sided ray passes through back faces. A
/// two-sided one that starts in the material and meets nothing hits at distance 0, black and without a normal. Any
/// thread that holds the state may call it.
std::optional<LevelSetHit> raycastLevelSet(const SculptState& state, const LevelSetRay& ray, bool twoSided);

} // namespace morvane
