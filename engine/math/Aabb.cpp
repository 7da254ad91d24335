/*
 * Bounds a transformed box without visiting its corners, and matches the aspect ratios of two
 * integer rectangles by shrinking one of them about its centre.
 */
#include "engine/math/Aabb.h"

#include "engine/math/Pose.h"

namespace morvane {
namespace {

float aspectRatio(const Rect2i& rect) {
    return rect.height() == 0 ? 1 : float(rect.width()) / float(rect.height());
}

Rect2i shrinkAboutCenter(Rect2i rect, int axis, float factor) {
    if (rect.isEmpty() || !std::isfinite(factor)) return rect;
    const Rect2f area = toFloatBox(rect);
    const float halfSize = area.halfExtents()[axis] * factor;
    rect.min[axis] = roundToInt(area.center()[axis] - halfSize);
    rect.max[axis] = roundToInt(area.center()[axis] + halfSize);
    return rect;
}

} // namespace

Aabb3f transformBounds(const Mat4& transform, const Aabb3f& box) {
    // The infinite corners of an empty box would turn into NaN when multiplied by a zero matrix
    // entry.
    if (box.isEmpty()) return box;
    Aabb3f bounds = Aabb3f::fromPoint(transform.translation());
    for (int axis = 0; axis < 3; ++axis) {
        // The smaller product goes to the minimum and the larger to the maximum, so negative
        // scales and rotations keep the corners in order.
        const Vec3 low = transform[axis].xyz() * box.min[axis];
        const Vec3 high = transform[axis].xyz() * box.max[axis];
        bounds.min += min(low, high);
        bounds.max += max(low, high);
    }
    return bounds;
}

Aabb3f transformBounds(const Pose& pose, const Aabb3f& box) {
    return transformBounds(pose.toMatrix(), box);
}

FittedRects fitRect(const Rect2i& source, const Rect2i& destination, bool letterbox) {
    const float relativeWidth = aspectRatio(source) / aspectRatio(destination);
    const bool sourceIsNarrower = relativeWidth <= 1;
    // A 1920x1080 source in a 1000x1000 destination gives 1.78 and a factor of 0.5625;
    // letterboxing then leaves 219 to 781 along y.
    const float factor = sourceIsNarrower ? relativeWidth : 1 / relativeWidth;
    if (letterbox) return {source, shrinkAboutCenter(destination, sourceIsNarrower ? 0 : 1, factor)};
    return {shrinkAboutCenter(source, sourceIsNarrower ? 1 : 0, factor), destination};
}

} // namespace morvane
