#include "editor/panels/spatial/SpatialPlacement.h"

#include <cmath>

#include "editor/settings/InterfaceSettings.h"
#include "engine/math/Quat.h"

namespace zq {

namespace {

/// The panel stays while the head is this near and this far, in the interface's units.
constexpr float kNearest = 750, kFarthest = 2250;
/// And while it lies within 60 degrees of the gaze.
constexpr float kLeastFacingCosine = 0.5f;
/// A re-placed panel stands this far ahead, this much lower for each unit ahead, at this scale.
constexpr float kAhead = 1500, kDrop = 0.2f, kPlacedScale = 1.5f;
/// Below this length the gaze has no level direction of its own.
constexpr float kLeastLevelLength = 1e-4f;
/// The palette stands this far from the support controller, in metres: towards the primary hand, forward and up.
constexpr Vec3 kPaletteOffset{0.05f, 0.15f, 0.02f};
/// The primary hand's surface stands this far from its controller, in metres: forward and up.
constexpr Vec3 kPrimaryHandOffset{0, 0.1f, 0.02f};

} // namespace

float spatialGuiScale() {
    return kSpatialUnitMetres * settings::uiScale3d.get();
}

Pose paletteAnchorOffset(bool leftHanded) {
    return Pose::fromPosition({leftHanded ? -kPaletteOffset.x : kPaletteOffset.x, kPaletteOffset.y, kPaletteOffset.z});
}

Pose primaryHandPanelOffset() {
    return Pose::fromPosition(kPrimaryHandOffset);
}

void DialogAnchor::follow(const Pose& rugFromHeadset) {
    if (!rugFromHeadset.isFinite()) return;
    // The distances are the interface's units, in the room as the interface is drawn now.
    const float unit = spatialGuiScale();
    const Vec3 head = rugFromHeadset.position;
    const Vec3 forward = rugFromHeadset.yAxis();
    const Vec3 toAnchor = m_roomPose.position - head;
    const float distance = length(toAnchor) / unit;
    if (distance >= kNearest && distance <= kFarthest && dot(normalize(toAnchor), forward) >= kLeastFacingCosine)
        return;

    const Vec2 level{forward.x, forward.y};
    if (length(level) >= kLeastLevelLength) m_levelForward = normalize(level);
    const Vec3 f{m_levelForward.x, m_levelForward.y, 0};
    const Vec3 right{f.y, -f.x, 0};
    const Quat standUp(std::cos(kPi / 4), std::sin(kPi / 4), 0, 0);
    m_roomPose.rotation = normalize(quatFromBasis(right, f, Vec3::unitZ()) * standUp);
    m_roomPose.position = head + kAhead * unit * normalize(Vec3(f.x, f.y, -kDrop));
    m_roomPose.scale = kPlacedScale;
}

Pose DialogAnchor::pose() const {
    return {m_roomPose.rotation, m_roomPose.position / spatialGuiScale(), m_roomPose.scale};
}

std::optional<SurfacePointer> spatialPointer(std::span<const SpatialSurface> surfaces, const Pose& aim, Vec3 tip,
                                             float touchMetres) {
    const auto onSurface = [](const SpatialSurface& surface, Vec3 local) -> std::optional<Vec2> {
        const Vec2 point = surface.placement.origin + Vec2(local.x, local.y);
        if (!surface.bounds.contains(point)) return std::nullopt;
        return point;
    };
    for (size_t index = 0; index < surfaces.size(); ++index) {
        const SpatialSurface& surface = surfaces[index];
        const Vec3 local = surface.rugFromSurface.inverseTransformPoint(tip);
        if (std::abs(local.z) * std::abs(surface.rugFromSurface.scale) > touchMetres) continue;
        if (const std::optional<Vec2> point = onSurface(surface, local))
            return SurfacePointer{.point = *point,
                                  .direction = {0, 0, local.z < 0 ? 1.0f : -1.0f},
                                  .surface = index,
                                  .start = local,
                                  .end = {local.x, local.y, 0}};
    }

    std::optional<SurfacePointer> nearest;
    float nearestMetres = std::numeric_limits<float>::infinity();
    for (size_t index = 0; index < surfaces.size(); ++index) {
        const std::optional<SurfacePointer> met = pointerOnPlaneOf(surfaces, index, aim);
        if (!met || !surfaces[index].bounds.contains(met->point)) continue;
        const float metres = length(surfaces[index].rugFromSurface.transformPoint(met->end) - aim.position);
        if (metres >= nearestMetres) continue;
        nearest = met;
        nearestMetres = metres;
    }
    return nearest;
}

std::optional<SurfacePointer> pointerOnPlaneOf(std::span<const SpatialSurface> surfaces, size_t index,
                                               const Pose& aim) {
    const SpatialSurface& surface = surfaces[index];
    const Vec3 origin = surface.rugFromSurface.inverseTransformPoint(aim.position);
    const Vec3 along = surface.rugFromSurface.inverseTransformVector(aim.yAxis());
    // A ray along the face, or one that leaves it behind, meets nothing.
    if (std::abs(along.z) < 1e-9f) return std::nullopt;
    const float t = -origin.z / along.z;
    if (!(t > 0)) return std::nullopt;
    const Vec3 local = origin + along * t;
    return SurfacePointer{.point = surface.placement.origin + Vec2(local.x, local.y),
                          .direction = along,
                          .surface = index,
                          .start = origin,
                          .end = local};
}

} // namespace zq
