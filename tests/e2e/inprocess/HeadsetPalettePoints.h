#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/panels/GuiCore.h"
#include "engine/math/Quat.h"
#include "engine/xr/XrPoses.h"
#include "ui/widgets/zone/DrawList.h"

namespace morvane::test {

/// A pose of the engine's axes as the simulated headset's script gives it.
inline nlohmann::json scriptPose(const Pose& engine) {
    const XrPosef pose = toXrPose(engine);
    return {{"position", {pose.position.x, pose.position.y, pose.position.z}},
            {"orientation", {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w}}};
}

/// The palette's surface of the last frame, or null while the palette is closed.
inline const zq::SpatialSurface* paletteSurface() {
    for (const zq::SpatialSurface& surface : zq::FormwellSystem::instance()->gui()->spatialSurfaces())
        if (surface.placement.kind == zgui::SpaceKind::SupportHand) return &surface;
    return nullptr;
}

/// The room's point at the middle of the frontmost palette item that `matches`, at its depth.
template <class Match>
std::optional<Vec3> palettePointOn(Match matches) {
    const zq::SpatialSurface* surface = paletteSurface();
    if (!surface) return std::nullopt;
    const zgui::DrawList& list = zq::FormwellSystem::instance()->gui()->lastFrame();
    for (size_t index = list.items.size(); index-- > 0;) {
        const zgui::DrawItem& item = list.items[index];
        if (!item.space || list.spaces[size_t(*item.space)].kind != zgui::SpaceKind::SupportHand) continue;
        if (!matches(item)) continue;
        return surface->rugFromSurface.transformPoint(
            {item.contentBox.center() - surface->placement.origin, item.depth});
    }
    return std::nullopt;
}

inline std::optional<Vec3> palettePointOfIcon(zq::SvgIcon icon) {
    return palettePointOn([icon](const zgui::DrawItem& item) { return item.look.icon == icon; });
}

/// The pointer that the interface aims with for the controllers as they are now, in the room: it aims along its +y.
inline Pose interfaceAim() {
    return zq::FormwellSystem::instance()->core()->interfacePoses().pointer;
}

/// The grip of the right controller that puts its aim `distance` before `point` on the side that `out` faces, pointing
/// at it, given the grip that was scripted and the aim that the binder saw for it in the last frame.
inline Pose gripAimingAt(const Pose& grip, const Pose& seenAim, Vec3 point, Vec3 out, float distance) {
    const Pose gripOffset = grip.inverse() * seenAim;
    const Vec3 forward = -out, side = normalize(cross(forward, Vec3::unitZ()));
    const Pose wanted{normalize(quatFromBasis(side, forward, cross(side, forward))), point + out * distance, 1};
    return wanted * gripOffset.inverse();
}

} // namespace morvane::test
