#pragma once

#include "engine/math/Vec.h"

namespace morvane {

/// How a box lies relative to another volume.
enum class Containment { Outside, Overlapping, Inside };

/// An axis-aligned box or rectangle, closed at both ends. The default is the empty box, which any point extends.
template <class V>
struct tBBox {
    using Scalar = typename V::Scalar;
    using Limits = std::numeric_limits<Scalar>;
    static constexpr int kCornerCount = 1 << V::kSize;

    V min = V(Limits::has_infinity ? Limits::infinity() : Limits::max());
    V max = V(Limits::has_infinity ? -Limits::infinity() : Limits::lowest());

    static constexpr tBBox empty() { return {}; }
    static constexpr tBBox fromPoint(V point) { return {point, point}; }
    static constexpr tBBox fromCorners(V a, V b) { return {morvane::min(a, b), morvane::max(a, b)}; }
    static constexpr tBBox fromMinSize(V corner, V size) { return {corner, corner + size}; }
    static constexpr tBBox fromCenter(V center, V halfExtents) { return {center - halfExtents, center + halfExtents}; }

    constexpr bool isEmpty() const { return !allLessEqual(min, max); }
    /// max - min, and zero for an empty box.
    constexpr V size() const { return isEmpty() ? V() : max - min; }
    constexpr V center() const { return (min + max) / 2; }
    constexpr V halfExtents() const { return size() / 2; }
    constexpr Scalar width() const { return size().x; }
    constexpr Scalar height() const { return size().y; }
    /// The area, for a rectangle.
    constexpr Scalar volume() const { return componentProduct(size()); }

    /// Bit k of `index` picks the maximum along axis k.
    constexpr V corner(int index) const {
        V result;
        for (int axis = 0; axis < V::kSize; ++axis)
            result[axis] = index >> axis & 1 ? max[axis] : min[axis];
        return result;
    }
    constexpr V closestPoint(V point) const { return clamp(point, min, max); }

    constexpr bool contains(V point) const { return allLessEqual(min, point) && allLessEqual(point, max); }
    /// Leaves out the maximum faces, as for pixels and cells.
    constexpr bool containsHalfOpen(V point) const { return allLessEqual(min, point) && allLess(point, max); }
    constexpr bool contains(const tBBox& other) const {
        return !other.isEmpty() && contains(other.min) && contains(other.max);
    }
    /// Boxes that touch intersect.
    constexpr bool intersects(const tBBox& other) const { return !intersection(other).isEmpty(); }

    constexpr void extend(V point) { *this = {morvane::min(min, point), morvane::max(max, point)}; }
    constexpr void extend(const tBBox& other) { *this = merged(other); }
    /// Extends by the corners of `box` as placed by `pose`.
    void extendByTransformed(const Pose& pose, const tBBox& box)
        requires std::same_as<V, Vec3>;

    [[nodiscard]] constexpr tBBox merged(const tBBox& other) const {
        return other.isEmpty() ? *this : tBBox{morvane::min(min, other.min), morvane::max(max, other.max)};
    }
    [[nodiscard]] constexpr tBBox intersection(const tBBox& other) const {
        const tBBox common{morvane::max(min, other.min), morvane::min(max, other.max)};
        return common.isEmpty() ? empty() : common;
    }
    [[nodiscard]] constexpr tBBox expanded(V margin) const {
        return isEmpty() ? *this : tBBox{min - margin, max + margin};
    }
    [[nodiscard]] constexpr tBBox expanded(Scalar margin) const { return expanded(V(margin)); }
    [[nodiscard]] constexpr tBBox translated(V offset) const {
        return isEmpty() ? *this : tBBox{min + offset, max + offset};
    }

    constexpr bool operator==(const tBBox&) const = default;
};

/// True for the minimum corner of a box that has received no point.
constexpr bool isEmptyBoxCorner(Vec3 corner) {
    return corner == Vec3(kInfinity);
}

template <int N>
constexpr tBBox<tVec<float, N>> toFloatBox(const tBBox<tVec<int, N>>& box) {
    if (box.isEmpty()) return {};
    return {tVec<float, N>(box.min), tVec<float, N>(box.max)};
}

/// The smallest box with whole coordinates round `box`. Coordinates saturate at ±2^30, which leaves room for margins.
template <int N>
tBBox<tVec<int, N>> enclosingIntBox(const tBBox<tVec<float, N>>& box) {
    constexpr float kLimit = 1 << 30;
    if (box.isEmpty()) return {};
    return {floorToInt(clamp(box.min, -kLimit, kLimit)), ceilToInt(clamp(box.max, -kLimit, kLimit))};
}

/// The bounds of a box under an affine transform. An empty box stays empty.
Aabb3f transformBounds(const Mat4& transform, const Aabb3f& box);
Aabb3f transformBounds(const Pose& pose, const Aabb3f& box);

template <class V>
void tBBox<V>::extendByTransformed(const Pose& pose, const tBBox& box)
    requires std::same_as<V, Vec3>
{
    extend(transformBounds(pose, box));
}

struct FittedRects {
    Rect2i source;
    Rect2i destination;
};

/// Gives both rectangles one aspect ratio, by shrinking the destination (letterbox) or by cropping the source.
FittedRects fitRect(const Rect2i& source, const Rect2i& destination, bool letterbox);

} // namespace morvane
