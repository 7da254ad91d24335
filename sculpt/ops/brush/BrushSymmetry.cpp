#include "sculpt/ops/brush/BrushSymmetry.h"

#include <algorithm>

namespace morvane {

std::vector<Pose> symmetryPoses(const BrushSymmetry& symmetry, const Pose& pose) {
    const int turns = symmetry.radial ? std::max(symmetry.radialCount, 1) : 1;
    std::vector<Pose> poses;
    const auto appendTurnsOf = [&](const Pose& base) {
        poses.push_back(base);
        for (int turn = 1; turn < turns; ++turn) {
            const float angle = kTwoPi * static_cast<float>(turn) / static_cast<float>(turns);
            poses.push_back(Pose::fromRotation(quatFromAxisAngle(symmetry.radialAxis, angle)) * base);
        }
    };
    appendTurnsOf(pose);
    if (symmetry.mirror) {
        // Half a turn about the normal, through the origin, is the reflection in its plane.
        const Vec3 normal = symmetry.mirrorNormal;
        appendTurnsOf(Pose{Quat{0, normal.x, normal.y, normal.z}, Vec3(), -1} * pose);
    }
    return poses;
}

} // namespace morvane
