#include "editor/tools/volume/VolumeTool.h"

#include <algorithm>
#include <cmath>

#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

/// However far the brush went since the last application, one frame feeds the sculpt thread no more stamps than this.
constexpr int kMostStampsPerFrame = 32;
/// Stamps between two applications stand this share of the brush's smallest extent apart: round brushes a third of
/// their radius apart leave ridges of 1.4 % of the radius, and fall short of the swept volume by under 1 %.
constexpr float kStampSpacing = 1.f / 6;

/// The red of a brush that removes.
constexpr color4 kEraseFill{0.8f, 0.2f, 0.2f, 0.25f};
constexpr color4 kEraseOutline{0.8f, 0.2f, 0.2f, 0.75f};

Vec3 axisVector(int32_t axis) {
    Vec3 vector;
    vector[std::clamp(axis, 0, 2)] = 1;
    return vector;
}

} // namespace

BrushSymmetry brushSymmetryOf(const Repetition& symmetry) {
    return {.mirror = symmetry.mirrorEnable,
            .mirrorNormal = axisVector(symmetry.effectiveMirrorAxis()),
            .radial = symmetry.radialEnable,
            .radialAxis = axisVector(symmetry.radialAxis),
            .radialCount = symmetry.radialCopyCount()};
}

Pose toLayerVoxels(const Pose& sceneFromLayer, float voxelsPerUnit, const Pose& pose) {
    return Pose::fromScale(voxelsPerUnit) * relativePose(sceneFromLayer, pose);
}

void VolumeTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    shared.snapshotLayersAtStroke = true;
    shared.pointerRayKind = PointerRayKind::Aim;
    // In the headset the support hand can mirror the brush's shape.
    shared.flipEnabled = true;
    if (single()) shared.strokeMode = kStrokeSingle;
    const std::optional<PlacementMode> placement = shared.placementMode();
    if (placement == PlacementMode::Surface)
        shared.guideKind =
            input.coreContext.input.isDown(NamedInput::AlongNormal) ? GuideKind::Normal : GuideKind::None;
    shared.useShapeGizmo = placement == PlacementMode::Gizmo;
}

Pose VolumeTool::dabPose(const ToolShared& shared) {
    Pose pose = shared.sceneFromCursor;
    pose.scale = pose.scaleSign() * shared.pressureFactor();
    return pose;
}

std::vector<Pose> VolumeTool::stampsAlong(const ToolShared& shared, const Pose& from, const Pose& to) {
    // At the gizmo the brush goes where it is put, not along a way that the pointer took.
    if (shared.isGizmoPlacement()) return {to};
    const PosedSdFunction brush = shared.makeBrushFunction({}, {});
    // A sweeping shape spans the way from one pose to the next by itself.
    if (brush.function.func == SdFuncType::CubicBezier) return {to};
    const float spacing = minComponent(brush.function.bound().size()) * kStampSpacing * std::abs(to.scale);
    const float travelled = length(to.position - from.position);
    if (!(spacing > 0) || !(travelled > spacing)) return {to};
    const int count = std::min(int(std::ceil(travelled / spacing)), kMostStampsPerFrame);
    std::vector<Pose> stamps;
    // Between the two, the way runs over what the brush is placed on, not straight through it.
    for (int stamp = 1; stamp < count; ++stamp) {
        const Pose between{to.rotation, lerp(from.position, to.position, float(stamp) / float(count)), to.scale};
        if (const std::optional<Pose> placed = shared.projectFromPointer(between))
            stamps.push_back({placed->rotation, placed->position, to.scale});
    }
    stamps.push_back(to);
    return stamps;
}

std::pair<uint32_t, uint32_t> VolumeTool::outlineColors(ThemeColorToken token, bool applying) {
    const auto packed = [&](ElementState state) { return packColorRGBA8(ElementStateColors::fromToken(token, state)); };
    return applying ? std::pair(packed(ElementState::Down), packed(ElementState::Disabled))
                    : std::pair(packed(ElementState::Default), packed(ElementState::Hovered));
}

void VolumeTool::drawRemovingCursor(const Tool::DrawInput& input) const {
    ToolShared& shared = input.toolShared;
    const Pose cursor = withUnitScale(shared.cursorFollower.pose);
    const bool applying = shared.isStrokeTriggered(input.coreContext.arbiter);
    const auto [outline1, outline2] = outlineColors(ThemeColorToken::EraseToolOutline, applying);
    shared.drawCursorPreview(input.editor, input.visualManager, cursor, cursor,
                             {.kind = CursorPreviewStyle::Kind::Shell,
                              .color1 = kEraseFill,
                              .color2 = kEraseOutline,
                              .extraA = outline1,
                              .extraB = outline2});
    if (pressureMin(1.0f) < 1) {
        Pose grown = cursor;
        grown.scale *= shared.pressureFactor();
        shared.drawCursorPreview(
            input.editor, input.visualManager, grown, grown,
            {.kind = CursorPreviewStyle::Kind::Shell, .color1 = kEraseFill, .color2 = kEraseOutline});
    }
}

} // namespace zq
