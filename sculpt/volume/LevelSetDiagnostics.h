#pragma once

#include <vector>

#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {

/// A voxel and its neighbour one step along +x, +y or +z.
struct Discontinuity {
    Vec3i voxel;
    Vec3i neighbour;
};

struct DistanceStatistics {
    uint64_t total = 0;
    uint64_t nan = 0;
    uint64_t infinite = 0;
    /// Finite, but beyond the band.
    uint64_t untruncated = 0;
};

} // namespace morvane
