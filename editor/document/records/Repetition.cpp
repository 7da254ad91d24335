#include "editor/document/records/Repetition.h"

#include "engine/core/containers/GigaArray.h"

namespace zq {
namespace {

bool isAxis(int32_t axis) {
    return axis >= 0 && axis < 3;
}

Vec3 unitVector(int32_t axis) {
    return {float(axis == 0), float(axis == 1), float(axis == 2)};
}

} // namespace

bool Repetition::isValid() const {
    return radialCount >= 1 && uint32_t(radialCount) <= GigaArrayBase::kMaxElements && isAxis(mirrorAxis) &&
           isAxis(radialAxis);
}

Pose Repetition::instancePose(int32_t copy) const {
    const int32_t turns = radialCopyCount();
    const Pose turn = Pose::fromRotation(quatFromAxisAngle(unitVector(radialAxis), kTwoPi * (copy % turns) / turns));
    if (copy / turns == 0) return turn;

    // A half turn about the plane's normal, with a negative scale, is the reflection in that plane.
    const Vec3 normal = unitVector(effectiveMirrorAxis());
    return turn * Pose{{0, normal.x, normal.y, normal.z}, {}, -1};
}

Pose Repetition::instancePoseAbout(const Pose& frame, int32_t copy) const {
    return frame * instancePose(copy) * frame.inverse();
}

} // namespace zq
