#pragma once

#include <cstdint>

#include "engine/math/Vec.h"

namespace morvane {

class SculptLevelSet;

namespace SmoothUtils {

enum class Direction : int32_t {
    /// Only adds material.
    Fill,
    Average,
    /// Only removes material.
    Flatten,
};

enum class ApplyType : int32_t {
    /// The surface that passes through the centre, as far as the radius measured along it.
    Connected,
    Spherical,
};

/// Lengths are in voxels.
struct Dab {
    Vec3 centre;
    float radius = 0;
    /// How much of the way to its local average a voxel moves, from 0 to 1.
    float speedScalar = 1;
    float kernelRadius = 1;
    Direction direction = Direction::Average;
    ApplyType applyType = ApplyType::Spherical;
};

/// Averages the distances next to the surface, with no mesh, and marks the changed blocks dirty. Returns the number of
/// surface voxels that it found.
uint64_t apply(SculptLevelSet& levelSet, const Dab& dab);

} // namespace SmoothUtils
} // namespace morvane
