#pragma once

#include <array>
#include <span>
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
    /// The dots along the curve, held by the applicator that built it.
    std::span<const Vec3> points;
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

/// The mirror across x that turns a right-handed offset into a left-handed one; the identity for the right hand.
Pose handMirror(bool leftHanded);
/// The primary and the support hand's fixed offsets from their grips.
Pose primaryHandOffset(bool leftHanded, bool stylus);
Pose supportHandOffset(bool leftHanded);
Pose supportGripOffset(bool leftHanded);

} // namespace zq
