#pragma once

#include <vector>

#include "engine/math/Pose.h"

namespace morvane {

/// The copies of a dab. Plane and axis pass through the origin of the layer's voxel space; their directions are unit.
struct BrushSymmetry {
    bool mirror = false;
    Vec3 mirrorNormal{1, 0, 0};
    bool radial = false;
    Vec3 radialAxis{0, 0, 1};
    int radialCount = 1;
};

/// The rotations of `pose`, starting with itself, and then those of its mirror image.
std::vector<Pose> symmetryPoses(const BrushSymmetry& symmetry, const Pose& pose);

} // namespace morvane
