#pragma once

#include <optional>
#include <span>

#include "engine/math/Pose.h"
#include "ui/widgets/zone/ZoneStyle.h"

// Where the interface stands in the headset: the scale of its units in the room, the palette beside the support hand,
// the floating panel of the dialogs, and which surface a controller's ray or tip touches.
namespace zq {

/// Metres for each interface unit at an interface scale of 1 in the headset.
inline constexpr float kSpatialUnitMetres = 0.00048947916f;

/// The room's metres for each interface unit, at the user's headset interface scale.
float spatialGuiScale();
/// The pose that turns interface units into metres.
inline Pose spatialGuiScalePose(float scale) {
    return Pose::fromScale(scale);
}

/// The palette's place relative to the support controller, towards the primary hand.
Pose paletteAnchorOffset(bool leftHanded);
/// The place of the primary hand's messages and previews relative to its controller: ahead of it and a little above.
Pose primaryHandPanelOffset();

/// The panel that holds the dialogs in the headset: it stays where it is in the room while the head is near enough and
/// faces it, and otherwise moves to stand ahead of the head, a little below the eyes. Its distances are the
/// interface's units at the headset interface scale (`spatialGuiScale`); a change of the scale leaves the panel where
/// it stands, at its new size.
class DialogAnchor {
public:
    /// Re-places the panel when the head `rugFromHeadset` has walked off or turned away from it.
    void follow(const Pose& rugFromHeadset);
    /// The panel's placement in the interface's units of the room, in which it is drawn.
    Pose pose() const;

private:
    /// Where the panel stands in the room, in metres, turned and at its own scale over the interface's units.
    Pose m_roomPose;
    /// The last level direction of the head's gaze: looking straight up or down leaves none of its own.
    Vec2 m_levelForward{0, 1};
};

/// A surface of the last frame as the pointer can reach it: its place in the room and the box of what it showed.
struct SpatialSurface {
    zgui::SpatialPlacement placement;
    /// The room from the surface's own units, around its origin.
    Pose rugFromSurface;
    /// What was drawn on it, in surface coordinates.
    Rect2f bounds;
};

/// Where the toolkit's pointer meets a surface, in its coordinates, and the way that it runs there, in its units.
struct SurfacePointer {
    Vec2 point;
    Vec3 direction;
    /// Of the surfaces given, the one that it meets; and in that surface's own units around its origin, where the
    /// pointer starts and where it meets the face.
    size_t surface = 0;
    Vec3 start, end;
};

/// Where the toolkit's pointer lies for the controller: the point of the surface coordinates under the tip when it
/// touches a surface (within `touchMetres` of its face), pointing straight into it, else the nearest surface that the
/// ray from `aim` along its +y axis crosses in front of it. None when neither meets what a surface showed.
std::optional<SurfacePointer> spatialPointer(std::span<const SpatialSurface> surfaces, const Pose& aim, Vec3 tip,
                                             float touchMetres);

/// Where the ray from `aim` along its +y axis meets the plane of `surfaces[index]` in front of it, also beyond what the
/// surface showed: a press held on a surface goes on there as the ray leaves its edge, as a held mouse button does
/// past a widget's. None when the ray runs along the plane or away from it.
std::optional<SurfacePointer> pointerOnPlaneOf(std::span<const SpatialSurface> surfaces, size_t index, const Pose& aim);

} // namespace zq
