#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

namespace zq {

/// Mirrored and radial copies: of a node in the scene, or of a stroke on a layer. Axes are 0, 1 and 2 for x, y and z.
struct Repetition {
    bool mirrorEnable = false;
    bool radialEnable = false;
    int32_t radialCount = 6;
    int32_t mirrorAxis = 0;
    int32_t radialAxis = 2;

    int32_t radialCopyCount() const { return radialEnable ? std::max(radialCount, 1) : 1; }
    /// The original included.
    int32_t copyCount() const { return radialCopyCount() * (mirrorEnable ? 2 : 1); }
    /// With radial copies, the mirror's plane holds their axis whatever `mirrorAxis` says.
    int32_t effectiveMirrorAxis() const { return mirrorEnable && radialEnable ? (radialAxis + 1) % 3 : mirrorAxis; }
    bool isValid() const;

    /// Copy 0 is the identity; the radial copies follow it, and then their mirror images.
    Pose instancePose(int32_t copy) const;
    /// `instancePose` taken about `frame`, as a transform of the space that `frame` lies in.
    Pose instancePoseAbout(const Pose& frame, int32_t copy) const;

    bool operator==(const Repetition&) const = default;
};

using LayerSymmetry = Repetition;

/// The mirror and radial flags as the symmetry commands last set them.
struct SymmetryLocks {
    bool mirror = false;
    bool radial = false;

    bool operator==(const SymmetryLocks&) const = default;
};

} // namespace zq
