#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "editor/input/InteractionArbiter.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "engine/window/input/InputQueue.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

class InputBinder;
struct VisualManager;

/// The id of a handle's path, such as "%/AxisTranslate/+x": a running hash of the leading segments high, the hash of
/// the last one low. 0 is no handle.
uint64_t gizmoHandleId(std::string_view path);
/// The handle's id folded to 32 bits, which colours its zones and names its extra visuals.
uint32_t gizmoColorSeed(uint64_t id);
/// Thomas Wang's integer hash.
uint32_t wangHash(uint32_t x);

/// Where a handle can be picked: a signed-distance shape in its own frame, placed in the scene.
struct GizmoVisual;

struct GizmoHitZone {
    SdShape shape;
    Pose pose;

    /// In scene units, negative inside.
    float distance(Vec3 point) const;
    /// The distance along the ray to the surface, by sphere tracing.
    std::optional<float> raycast(Vec3 origin, Vec3 direction, float maxDistance) const;
    /// The zone as the gizmo draws it while `showGizmoHitZones` is set: in a colour of its own, picked from the hash
    /// of the id of its handle, and brighter and opaque when `highlighted`.
    GizmoVisual drawDebug(uint64_t id, bool highlighted) const;
};

/// One shape that the gizmo draws in a frame: a handle or a piece of its feedback, in two colours (0xAABBGGRR).
struct GizmoVisual {
    uint64_t id = 0;
    SdShape shape;
    Pose pose;
    uint32_t mainColor = 0, altColor = 0;
};

/// While it is set, the gizmo shows where its handles can be picked instead of the handles. Main thread; not saved.
extern bool showGizmoHitZones;
/// `showGizmoHitZones`, or the developer tweak "show hitboxes" that asks the same of the gizmo.
bool gizmoHitZonesShown();

/// The picking context of the gizmo's handles. Each frame every visible handle registers a zone; the next update
/// casts the pointer's ray against them, keeps the nearest as the hovered handle, makes it active on a press and
/// releases it when the button goes up. Main thread only.
class GizmoHandles {
public:
    struct Input {
        InteractionState handlesState = InteractionState::Dormant;
        Vec3 rayOrigin;
        Vec3 rayDirection{0, 1, 0};
        /// A tracked controller's reach; none for the mouse.
        std::optional<float> rayLength;
        bool pressed = false;
        /// It looks along its +y axis.
        Pose camera;
        /// Radians; 0 for an orthographic view.
        float halfFieldOfView = 0;
        /// The height of an orthographic view, in scene units.
        float orthographicSize = 1;
        bool pointerInput = true;
        bool spatialInput = false;
        /// The window system's double-click time.
        double doubleClickSeconds = std::chrono::duration<double>(kDoubleClickTime).count();
        /// Where the scene stands in the room, which the handles' sounds are heard in.
        Pose rugFromScene;
    };

    /// Found or made for this frame; the handle overwrites all of it.
    GizmoHitZone& hitZone(uint64_t id);
    bool hasHitZone(uint64_t id) const;
    void update(const Input& input);
    /// What keeps a handle at `point` the same size on the screen.
    float viewScale(Vec3 point) const;
    /// Whether the Handles interaction lets a handle be pressed or dragged.
    bool isInteracting() const {
        return handlesState == InteractionState::Ready || handlesState == InteractionState::Active;
    }

    /// The zones that the last update picked from, while `showGizmoHitZones` is set.
    std::vector<GizmoVisual> hitZoneVisuals;
    uint64_t hovered = 0;
    uint64_t active = 0;
    uint64_t released = 0;
    Vec3 hitPoint;
    bool pressed = false;
    bool previouslyPressed = false;
    InteractionState handlesState = InteractionState::Dormant;
    Pose camera;
    float halfFieldOfView = 0;
    float orthographicSize = 1;
    bool pointerInput = true;
    bool spatialInput = false;

private:
    using Zones = OpenAddressingMap<uint64_t, GizmoHitZone>;

    /// Registered since the last update, and in the update before; picking goes through them in bucket order.
    Zones m_zones, m_previousZones;
    /// The clock's tick when each handle last appeared.
    OpenAddressingMap<uint64_t, int64_t> m_firstSeenTicks;
};

/// The ray that picks and drags the handles, in the scene: a controller's starts at its tip and reaches no further, so
/// that the tip touches what it picks; a mouse's reaches without end.
struct HandleRay {
    Vec3 origin;
    Vec3 direction{0, 1, 0};
    std::optional<float> length;
};

/// What a gizmo works with in one frame. The ray and the camera are in the scene.
struct GizmoFrameInput {
    GizmoHandles& handles;
    const InputBinder& input;
    /// Takes the frame's handle visuals.
    VisualManager& visualManager;
    /// May be null: the guides and labels of a rotation.
    PrimitiveDraw* lines = nullptr;
    Vec3 rayOrigin;
    Vec3 rayDirection{0, 1, 0};
    std::optional<float> rayLength;
    Pose camera;
    bool orthographic = false;
    /// Of the held object, in the gizmo's frame.
    Aabb3f box{Vec3(0), Vec3(0)};
    /// Seconds since the frame before.
    float dt = 0;
    bool leftHanded = false;
    /// The headset's view is shown: there an arrow along the line of sight still shows, the eyes being apart.
    bool headsetShown = false;
};

/// The point of the line through `origin` along the unit `direction` that comes nearest to the ray; none when the ray
/// runs along the line, where every point of it is as near.
std::optional<Vec3> lineNearestToRay(Vec3 origin, Vec3 direction, Vec3 rayOrigin, Vec3 rayDirection);
/// The pointer's point on the line through `origin` along the unit `direction`: with a controller its tip projected,
/// with a mouse the point nearest its ray. Unchanged when the ray runs along the line, so that a drag does not jump,
/// or without a pointer.
void pointerOnLine(const GizmoFrameInput& frame, Vec3 origin, Vec3 direction, Vec3& point);
/// The same for the pose's local axis.
void pointerOnAxis(const GizmoFrameInput& frame, const Pose& pose, Vec3 axis, Vec3& point);
/// Where the pointer meets the plane; unchanged when its ray runs along the plane.
void pointerOnPlane(const GizmoFrameInput& frame, Vec3 point, Vec3 normal, Vec3& result);

/// Where a camera looks: along its +y axis, mirrored with its scale.
Vec3 cameraForward(const Pose& camera);
/// The handles that stand one on each side of each axis count the sides +x, -x, +y, -y, +z, -z.
inline constexpr int kAxisSides = 6;
/// The unit axis towards side `index`.
Vec3 axisOfSide(int index);
/// A sphere about the origin, as a handle's zone or visual.
SdShape sphereShape(float radius);

} // namespace zq
