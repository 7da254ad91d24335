#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/input/InteractionArbiter.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

class InputBinder;

/// The id of a handle's path, such as "%/AxisTranslate/+x": a running hash of the leading segments high, the hash of
/// the last one low. 0 is no handle.
uint64_t gizmoHandleId(std::string_view path);
/// Of the handles of axis `index / 2`, positive for even indices.
uint64_t axisTranslateHandleId(int index);
uint64_t axisRotateHandleId(int index);
uint64_t planarTranslateHandleId(int index);
uint64_t uniformScaleHandleId();
/// Whether the id is one of the 19 handles of the transform gizmo.
bool isTransformGizmoHandle(uint64_t id);
/// The handle's id folded to 32 bits, which colours its zones and names its extra visuals.
uint32_t gizmoColorSeed(uint64_t id);

/// Where a handle can be picked: a signed-distance shape in its own frame, placed in the scene.
struct GizmoHitZone {
    SdShape shape;
    Pose pose;

    /// In scene units, negative inside.
    float distance(Vec3 point) const;
    /// The distance along the ray to the surface, by sphere tracing.
    std::optional<float> raycast(Vec3 origin, Vec3 direction, float maxDistance) const;
};

/// One shape that the gizmo draws in a frame: a handle or a piece of its feedback, in two colours (0xAABBGGRR).
struct GizmoVisual {
    uint64_t id = 0;
    SdShape shape;
    Pose pose;
    uint32_t mainColor = 0, altColor = 0;
};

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

/// The arbiter's decisions on the handles in one frame, taken after those on the tool. While `handles` are shown (null
/// when not), a press that lands on one starts Handles, and on one of the transform gizmo also Gizmo, which keeps tool
/// hotkeys away from the drag and whose end lets the gizmo turn back onto the axes of its space. Both end when the
/// button goes up.
void arbitrateHandles(InteractionArbiter& arbiter, const InputBinder& input, const GizmoHandles* handles);

/// What the transform gizmo works with in one frame. The ray and the camera are in the scene.
struct GizmoFrameInput {
    GizmoHandles& handles;
    const InputBinder& input;
    std::vector<GizmoVisual>& visuals;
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
};

/// The pointer's point on the line through `origin` along the unit `direction`: with a controller its tip projected,
/// with a mouse the point nearest its ray. Unchanged when the ray runs along the line, so that a drag does not jump,
/// or without a pointer.
void pointerOnLine(const GizmoFrameInput& frame, Vec3 origin, Vec3 direction, Vec3& point);
/// The same for the pose's local axis.
void pointerOnAxis(const GizmoFrameInput& frame, const Pose& pose, Vec3 axis, Vec3& point);
/// Where the pointer meets the plane; unchanged when its ray runs along the plane.
void pointerOnPlane(const GizmoFrameInput& frame, Vec3 point, Vec3 normal, Vec3& result);

Pose axisTranslateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index);
Pose axisRotateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index);
Pose planarTranslateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index);
Pose uniformScaleHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, const Pose& camera,
                            bool leftHanded);
/// The sector of a ring's turn in the ring's plane: `radius` in the ring's own units, centred on `middleAngle` from
/// the ring's local x towards its y, `halfSweep` either side.
GizmoHitZone makePieShape(const Pose& ring, float radius, float middleAngle, float halfSweep, float halfThickness);
/// The swept angle of a ring's drag as its label reads it: the sign, U+2212 for a turn backwards and none for none,
/// then the degrees of the whole sweep to one decimal, as the language writes numbers.
std::string rotationSweepText(float halfSweep, float sign);
bool isHandleFacingViewer(const Pose& gizmo, const Pose& camera, Vec3 axis, bool spatialInput);
/// The colour index of the scale knob, after the axes' 0 to 5.
inline constexpr int kScaleKnobColor = 6;
/// How a handle looks: standard, under the pointer, or focused while it is dragged.
enum GizmoHandleState : int { kStandardHandle, kHoveredHandle, kFocusedHandle };
/// A handle's colour: `index` 0 to 5 for the axes, `kScaleKnobColor` for the knob; `state` a `GizmoHandleState`.
uint32_t gizmoHandleColor(int index, bool alt, int state, bool cameraModifier);

/// The four handle groups. Each frame `apply` registers a group's zones and gives the change of its drag in the scene
/// (Δ, applied as Δ ∘ gizmo), and `draw` adds its visuals.
struct UniformScaleHandle {
    Vec3 startPoint;
    float previousRatio = 1;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

struct AxisTranslateHandles {
    Pose startPose;
    Vec3 previousPoint;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

struct AxisRotateHandles {
    std::array<float, 6> focusTimers{};
    bool moved = false;
    Vec2 previousVector, startVector;
    Pose startPose;
    float startAngle = 0;
    int snapIndex = 0;
    bool outer = false;
    bool snapArmed = false;
    Vec3 planePoint;
    Vec3 labelAnchor;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

struct PlanarTranslateHandles {
    Vec3 planePoint;
    Vec3 previousPoint;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

/// The transform gizmo: its handle groups, applied and drawn in their order.
struct TransformGizmo {
    UniformScaleHandle scale;
    AxisTranslateHandles translate;
    AxisRotateHandles rotate;
    PlanarTranslateHandles planar;

    /// The change of this frame's drags, to be applied as Δ ∘ gizmo.
    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

} // namespace zq
