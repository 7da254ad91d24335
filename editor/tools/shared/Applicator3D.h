#pragma once

#include <array>
#include <vector>

#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "engine/math/Ray.h"
#include "ui/signals/Payloads.h"

namespace zq {

/// A pointer's ray with how far around it a pick reaches; `spatial` for a tracked controller's.
struct PointerRay {
    Vec3 origin;
    Vec3 direction{0, 1, 0};
    float radius = 0;
    bool spatial = false;
};

/// The groups of tools that share one tip offset on a controller. The tools use the groups from `ToolOffsetMove`
/// up; the lower ones belong to the interface.
inline constexpr int32_t kToolOffsetGroups = 11;
inline constexpr int32_t kToolOffsetPalette = 2, kToolOffsetUnknown = 4, kToolOffsetMove = 5, kToolOffsetMaterial = 6,
                         kToolOffsetSurface = 7, kToolOffsetSmooth = 8;

/// The tip-offset group of a tool.
int32_t getToolGroup(ToolName tool);

/// The dotted curve from the controller to the tool's tip, as the last frame built it, in the scene.
struct ToolTail {
    std::vector<Vec3> points;
    /// The cubic Bézier's control points, from the controller's elbow to the tip.
    std::array<Vec3, 4> controls{};
    float pointerBend = 0, elbowBend = 0;
    /// At the tip, turned along the curve's end.
    Pose frame;
    /// The curve's exact bounds, in `frame`.
    Aabb3f box;
};

/// What a pointer gives in a frame: where its ray starts and how it is turned, its pointing direction in that frame,
/// and for a controller the tail that joins it to its tip. `tail` belongs to the applicator that gave the state, and
/// is null for one without a tail.
struct PointerInputState {
    Pose pointerPose;
    Vec3 direction{0, 1, 0};
    const ToolTail* tail = nullptr;

    /// The pointing ray carried through `transform`.
    Ray ray(const Pose& transform = {}) const;
};

/// The shapes of the controller's pointer and tail, which the developers tune; process-wide, not saved.
struct ToolSharedTuning {
    float bubbleHalfHeight = 0.005f, bubbleRadius = 0.015f;
    /// The tail's dots, and the bends of its curve at the controller and at the tip.
    float tailRadiusElbow = 0.002f;
    float tailElbowBendMin = 0, tailElbowBendMax = 0.0933f;
    float tailBendRamp = 0;
    float tailPointerBendMin = 0.002f, tailPointerBendMax = 0.03f;
    float tailDotSpacing = 1.5f;
    float tailAlpha = 0.5f;
    float pointerRadius = 0.003f;
    float pointerSpacing = 1.5f;
    bool showPointerGrabHitZone = false;
    bool showExtremaGuides = false;
    bool showTailControls = false;
    bool showTailBox = false;
    bool showSelectorSegment = false;
};
ToolSharedTuning& toolSharedTuning();

/// The points at equal arc lengths along the cubic Bézier through the four points, `spacing` apart or a little more,
/// from its start to its end; only the start when the curve is shorter than `spacing`. Appended to `points`.
void sampleTailCurve(std::vector<Vec3>& points, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float spacing);

/// What a tracked controller's hand does this frame, as the tools' state reads it from the input and the arbiter.
struct HandInput {
    /// The primary controller in the room.
    Pose primaryDevice;
    /// The support hand in the scene, with its fixed offset.
    Pose supportScene;
    Pose sceneFromRoom;
    bool stylus = false;
    bool leftHanded = false;
    /// Grip adjustment started this frame, and runs.
    bool gripStarted = false;
    bool gripRunning = false;
    /// The reset of the tip was asked for during grip adjustment.
    bool resetPressed = false;
};

/// The pointer of a tracked controller: the tool sits at a tip offset from the hand, one for each group of tools and
/// each kind of controller, which the support hand can drag (grip adjustment).
class Applicator3D {
public:
    /// Controllers and styluses.
    static constexpr int32_t kKinds = 2;

    Applicator3D();

    /// Steps the hand, grip adjustment and the tail. True when grip adjustment reset the tip and is over.
    bool updateHand(int32_t group, const HandInput& input);

    /// The tip relative to the hand, mirrored for a left-handed user: of the current group, or of `group`.
    Pose toolOffset() const { return toolOffset(toolGroup); }
    Pose toolOffset(int32_t group) const;
    /// Where the ray starts and how it is turned, in the room, and the pointing direction in that frame.
    Pose pointerPose() const { return handPose * toolOffset(); }
    Vec3 direction() const { return stylus ? Vec3{0, 1, 0} : Vec3{-1, 0, 0}; }
    /// Both of those, with the tail, in the room.
    PointerInputState inputState() const { return {pointerPose(), direction(), &tail}; }
    /// The hand of a primary controller whose grip is at `primaryDevice`.
    Pose handAt(const Pose& primaryDevice) const;
    /// The pointer as a pose that aims along its +y: at the tip of `group` for the hand at `hand`, turned from the
    /// hand onto the ray, rigid and unscaled. What the interface in the room aims and touches with.
    Pose aimPose(const Pose& hand, int32_t group) const;
    /// The pointing ray carried through `transform`.
    Ray ray(const Pose& transform = {}) const;
    PointerRay pointerRay(const Pose& transform = {}) const;
    /// Whether the offset of the tool's group is the reset one.
    bool hasResetOffset(ToolName tool) const;
    /// The position that grip adjustment resets a tip to.
    Vec3 resetPosition() const;

    /// Controller kind, then tool group.
    std::array<std::array<Pose, kToolOffsetGroups>, kKinds> toolOffsets;
    Pose handScenePose;
    Pose handPose;
    int32_t toolGroup = 0;
    float pickRadius = 0.035f;
    Pose gripStartPrimary;
    Pose gripStartSupport;
    /// How far grip adjustment moved the tip in the last frame, in the room's units.
    float gripDistance = 0;
    ToolTail tail;
    /// Of the dominant hand; set by `updateHand`.
    bool stylus = false;
    bool leftHanded = false;

private:
    int32_t kind() const { return stylus ? 1 : 0; }
    /// The pointing direction of `pointer` in the room.
    Vec3 along(const Pose& pointer) const;
    void buildTail(const Pose& sceneFromRoom);
};

/// The mirror across x that turns a right-handed offset into a left-handed one; the identity for the right hand.
Pose handMirror(bool leftHanded);
/// The primary and the support hand's fixed offsets from their grips.
Pose primaryHandOffset(bool leftHanded, bool stylus);
Pose supportHandOffset(bool leftHanded);
Pose supportGripOffset(bool leftHanded);

} // namespace zq
