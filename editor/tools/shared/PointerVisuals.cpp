/*
 * Draws the pointer's feedback in the scene from state that ToolShared has already worked out, and
 * changes none of that state. drawPointerVisuals() draws the flip gesture first, then either the
 * busy spinner alone or the tail, the visual of the current pointerRayKind and the overlays for
 * reshaping, gripping and tuning. beginToolFrame() clears part of what is read here, such as
 * brushState and flipState.shown, so drawing has to come after the frame has filled it in again.
 * Sizes in the hand's units reach the scene through the factor s or through a pose that carries
 * the hand's scale, not through both.
 */
#include <cmath>

#include "editor/editing/Editor.h"
#include "editor/feedback/GuideVisuals.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/draw/PrimitiveDraw.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

/// The shapes of the pointer's visuals, in the hand's units.
constexpr float kDash = 0.01f;
// kAimReach grows with the hand's scale, while kHoverReachLimit is applied as it stands, in scene
// units.
constexpr float kAimReach = 0.25f, kHoverReachLimit = 5.f;
constexpr float kHoverDotRadius = 0.002f;
/// The busy spinner turns in two seconds, above the controller's top.
constexpr float kSpinnerPeriod = 2.f, kSpinnerRadius = 0.015f, kSpinnerThickness = 0.001f;
constexpr Vec3 kControllerTop{0, 0.0458f, 0};
/// The support controller's marker: a cone that hangs below its grip.
constexpr Vec3 kSupportMarkerEnd{0, -0.015f, 0};
constexpr float kSupportMarkerTop = 0.0025f, kSupportMarkerBottom = 0.006f;
/// The guides of the controller's reach, from below its head.
constexpr Vec3 kExtremaOrigin{0, -0.065f, -0.0039f};
constexpr Vec3 kExtremaLeft{-0.15f, -0.2f, 0}, kExtremaRight{-0.15f, 0.2f, 0};

constexpr color4 kControlColor{1, 1, 0, 1};
constexpr color4 kWhite{1, 1, 1, 1};

/// The flip gesture's arrows and its label.
constexpr float kFlipArrowLength = 0.05f, kFlipArrowRadius = 0.0025f;
constexpr float kFlipLabelSize = 0.025f, kFlipLabelOffset = 0.0025f;
} // namespace

// runFlipGesture() sets the frames, the axis and the fade. The fade is 0 until the hand has moved
// 0.025 along an axis and 1 from 0.05 on: at 0.0375 it is 0.5, so the arrows of the other two axes
// are 0.025 long instead of 0.05.
void ToolShared::drawFlipGesture(PrimitiveDraw& draw) const {
    if (!flipState.shown) return;
    const color4 color = ElementStateColors::fromToken(ThemeColorToken::ApplicatorTip);
    // The axis that the hand moves along stays whole; the others shrink as the move passes the threshold.
    for (const Pose& frame : {flipState.handFrame, flipState.cursorFrame}) {
        const ScopedDrawTransform place(draw, frame);
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float length = kFlipArrowLength * (axis == flipState.axis ? 1 : 1 - flipState.fade);
            Vec3 arm;
            arm[axis] = length;
            drawArrow(draw, {}, arm, kFlipArrowRadius, color, DebugDrawPass::Alpha);
            drawArrow(draw, {}, -arm, kFlipArrowRadius, color, DebugDrawPass::Alpha);
        }
    }
    // The label stands at the support hand, across x, beside the arrow of a hand that moves up or sideways.
    const bool across = flipState.axis == 1 || flipState.axis == 2;
    // An axis of -1 means that the hand has not moved; the fade is then 0, so the label has no
    // size and its flags do not matter.
    const TextFlags flags =
        flipState.axis == 0 ? TextFlags::CenterX | TextFlags::Top
        : across            ? (settings::isLeftHanded3d.get() ? TextFlags::Left : TextFlags::Right) | TextFlags::CenterY
                            : TextFlags::None;
    const Pose label{quatFromEuler(kPi, kPi / 2, 0), {across ? kFlipLabelOffset : 0, 0, 0}, 1};
    const ScopedDrawTransform place(draw, flipState.handFrame);
    // The squared fade holds the label back until the axis is clear: at a fade of 0.5 it has a
    // quarter of its size, 0.00625.
    draw.addText("FLIP", {.flags = flags,
                          .matrix = label.toMatrix(),
                          .colors = {.fill = 0xffffffffu},
                          .size = kFlipLabelSize * flipState.fade * flipState.fade});
}

void drawDashedLine(PrimitiveDraw& draw, Vec3 from, Vec3 to, float dash, color4 fromColor, color4 toColor) {
    const float span = distance(from, to);
    // The negated tests turn NaN away too. A span of zero would divide by zero below, and a dash
    // of zero or an infinite span would keep the loop from ending.
    if (!(span > 0) || !(dash > 0) || !std::isfinite(span)) return;
    const Vec3 along = (to - from) / span;
    const Mat4 identity = Mat4::identity();
    // One step is a dash and a gap of the same length. With a span of 0.05 and a dash of 0.01 the
    // dashes start at 0, 0.02 and 0.04, and the last one ends at the end point in toColor.
    for (float t = 0; t < span; t += 2 * dash) {
        const color4 a = fromColor + (toColor - fromColor) * (t / span);
        const color4 b = fromColor + (toColor - fromColor) * ((t + dash) / span);
        draw.addLine(from + t * along, from + (t + dash) * along, identity, a, b, DebugDrawPass::Alpha);
    }
}

void ToolShared::drawPointerVisuals(Editor& editor, PrimitiveDraw& draw, const InteractionArbiter& arbiter,
                                    const Pose& sceneFromRoom) const {
    const Mat4 identity = Mat4::identity();
    // updateInputPoses() refreshes the hand only while the controllers are in use, so without them
    // its scale is left out.
    const float s = m_spatial ? absScale(applicator3D.handScenePose) : 1.f;
    const ToolSharedTuning& tuning = toolSharedTuning();
    const float h = s * tuning.pointerRadius;
    const float dash = kDash * s;
    const color4 tip = ElementStateColors::fromToken(ThemeColorToken::ApplicatorTip);
    const color4 base = ElementStateColors::fromToken(ThemeColorToken::ApplicatorBase);

    // The gesture shows while it runs, whatever else the hand is doing.
    drawFlipGesture(draw);
    // update() adds to blockedTime while everything is blocked, and beginToolFrame() sets it back
    // to 0 once that ends. For these two kinds the spinner replaces all the visuals below, the
    // support marker included.
    if (blockedTime > 0 && (pointerRayKind == PointerRayKind::PickRay || pointerRayKind == PointerRayKind::Aim)) {
        const Pose top =
            applicator3D.handScenePose * (applicator3D.stylus ? Pose{} : Pose::fromPosition(kControllerTop));
        // The turn stays from 0 up to 1: after 5 seconds it is 1 / 2 = 0.5. The sizes are not
        // multiplied by s, because the matrix already holds the hand's scale.
        draw.addSpinner(std::fmod(blockedTime, kSpinnerPeriod) / kSpinnerPeriod, kSpinnerRadius, kSpinnerThickness,
                        top.toMatrix());
        return;
    }

    // The tail's dots lead up to the tip, which has a visual of its own.
    const ToolTail& tail = *applicator3D.inputState().tail;
    const color4 tailColor = base.withAlpha(tuning.tailAlpha);
    const float dot = s * tuning.tailRadiusElbow;
    // Comparing index + 1 also holds for an empty tail, where size() - 1 would wrap around.
    for (size_t index = 0; index + 1 < tail.points.size(); ++index)
        draw.addSphere(tail.points[index], dot, identity, tailColor, DebugDrawPass::Gizmo);
    if (tuning.showTailControls) {
        const std::array<Vec3, 4>& controls = tail.controls;
        for (size_t index = 0; index < controls.size(); ++index) {
            const bool end = index == 0 || index + 1 == controls.size();
            draw.addSphere(controls[index], end ? dot : dot * 0.5f, identity, kControlColor, DebugDrawPass::Gizmo);
        }
        draw.addLine(controls[0], controls[1], identity, kControlColor, kControlColor, DebugDrawPass::Gizmo);
        draw.addLine(controls[2], controls[3], identity, kControlColor, kControlColor, DebugDrawPass::Gizmo);
    }
    if (tuning.showTailBox && !tail.box.isEmpty()) {
        const ScopedDrawTransform frame(draw, tail.frame);
        draw.addWireAabb(tail.box.center(), tail.box.size() / 2, identity, kWhite, DebugDrawPass::Opaque);
    }

    switch (pointerRayKind) {
        case PointerRayKind::Tip:
            if (devTweaks().useSurfaceProjectRay)
                draw.addSphere(pointerScenePose.position, h, identity, tip, DebugDrawPass::Gizmo);
            break;
        case PointerRayKind::PickRay: {
            const PointerRay ray = applicator3D.pointerRay(sceneFromRoom);
            // The segment stops short by the radius of its far cap, so that the rounded end
            // reaches just ray.radius, the distance publishPointer() picks within. With h = 0.004
            // and a radius of 0.1 it ends at 0.099 and the cap adds 0.001.
            draw.addCapsule(ray.origin, ray.origin + ray.direction * (ray.radius - h * 0.25f), h, h * 0.25f, identity,
                            tip, DebugDrawPass::Gizmo);
            break;
        }
        case PointerRayKind::Aim: {
            const std::optional<PlacementMode> placement = placementMode();
            // Without a brush the placement is empty and equals neither mode, so no aim line is
            // drawn.
            if (placement == PlacementMode::Surface || placement == PlacementMode::Guide) {
                // computeStrokePose() leaves rawStrokePose empty when a surface placement misses.
                // A hit gets a line up to that place, a miss a short one that fades out along the
                // aim.
                if (rawStrokePose) {
                    drawDashedLine(draw, previousPointerScenePose.position, rawStrokePose->position, dash, tip, tip);
                    draw.addSphere(rawStrokePose->position, h * 0.25f, identity, tip, DebugDrawPass::Gizmo);
                } else {
                    const Ray ray = applicator3D.ray(sceneFromRoom);
                    drawDashedLine(draw, previousPointerScenePose.position,
                                   previousPointerScenePose.position + kAimReach * s * ray.direction, dash, tip,
                                   tip.withAlpha(0));
                }
            }
            if (surfacePlacementInput)
                draw.addSphere(previousPointerScenePose.position, h, identity, tip, DebugDrawPass::Gizmo);
            // A missed surface or a tool that is not awake stops the stroke, and the snapped place
            // is then not shown.
            if (!strokeStopped) {
                const Vec3 snapped = snappedFollower.pose.position;
                // The raw place comes before smoothing and snapping, so the line shows how far
                // they moved the brush. On the shape gizmo there is no raw place, and both ends
                // fall together.
                const Vec3 guide = rawStrokePose ? rawStrokePose->position : snapped;
                draw.addSphere(snapped, h, identity, tip, DebugDrawPass::Gizmo);
                draw.addSphere(guide, h * 0.5f, identity, tip, DebugDrawPass::Gizmo);
                draw.addLine(snapped, guide, identity, tip, tip, DebugDrawPass::Gizmo);
            }
            break;
        }
        case PointerRayKind::Ring: {
            // The pointer's pose has a scale of 1 or -1 only, so h, which already holds s, is not
            // scaled twice.
            const Pose above = previousPointerScenePose * Pose::fromPosition({0, 12 * h, 0});
            const Pose turned = above * Pose::fromRotation(quatFromAxisAngle(Vec3::unitZ(), kPi));
            draw.addRing({}, 12 * h, 6 * h, turned.toMatrix(), tip, tip, DebugDrawPass::Gizmo);
            break;
        }
        case PointerRayKind::HandleRay: {
            const Ray ray = applicator3D.ray(sceneFromRoom);
            float reach = s * kAimReach;
            const std::optional<HoverState::Surface>& surface = editor.hoverState().hitSurface;
            const bool hit = surface.has_value();
            if (hit) {
                draw.addSphere(surface->position, s * kHoverDotRadius, identity, tip, DebugDrawPass::Gizmo);
                // The limit shortens the line but not the dot: for a surface 8 units away the dot
                // sits on the surface and the line stops at 5.
                reach = std::min(kHoverReachLimit, distance(surface->position, ray.origin));
            }
            drawDashedLine(draw, ray.origin, ray.at(reach), dash, tip, hit ? tip : tip.withAlpha(0));
            break;
        }
        case PointerRayKind::None: break;
    }

    // brushState is null in a frame in which no tool has set it.
    if (brushState && brushState->reshapePreview()) {
        const BrushState::ReshapePreview& reshape = *brushState->reshapePreview();
        drawReshapePreview(draw, reshape.size, reshape.kind, reshape.frame, reshape.brush, reshape.viewScale);
        drawReshapeGuide(draw, reshape.guide);
    }
    // The sphere has the radius that supportReachesGrip() tests against, so it shows how near the
    // support controller's tip has to come.
    if (arbiter.isActive(Interaction::GripAdjust, 0))
        draw.addSphere(pointerScenePose.position, kGripReach * s, identity, tip, DebugDrawPass::Alpha);

    // Only a palette woken to hold the others back hides the marker; one that can merely open, or is open, leaves it.
    if (!arbiter.inspect(Interaction::Palette).inAwakeList) {
        // supportHandPose is in the room, unlike handScenePose, and has to be taken into the scene
        // first.
        const ScopedDrawTransform support(draw, sceneFromRoom * supportHandPose);
        draw.addCapsule({}, kSupportMarkerEnd, kSupportMarkerTop, kSupportMarkerBottom, identity, base,
                        DebugDrawPass::Opaque);
    }
    if (tuning.showSelectorSegment) {
        const PointerRay ray = applicator3D.pointerRay(sceneFromRoom);
        draw.addLine(ray.origin, ray.origin + ray.direction * ray.radius, identity, kWhite, kWhite,
                     DebugDrawPass::Gizmo);
    }
    if (tuning.showExtremaGuides) {
        // The hand's pose scales the guides, so their ends are given without s.
        const ScopedDrawTransform guides(draw,
                                         (applicator3D.handScenePose * Pose::fromPosition(kExtremaOrigin)).toMatrix());
        draw.addLine({}, kExtremaLeft, identity, kWhite, kWhite, DebugDrawPass::Opaque);
        draw.addLine({}, kExtremaRight, identity, kWhite, kWhite, DebugDrawPass::Opaque);
    }
}

} // namespace zq
