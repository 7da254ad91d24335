#include "editor/tools/volume/VolumeTool.h"

#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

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
    if (single()) shared.strokeMode = kStrokeSingle;
    const std::optional<PlacementMode> placement = shared.placementMode();
    if (placement == PlacementMode::Surface)
        shared.guideKind = input.frame.input.isDown(NamedInput::AlongNormal) ? GuideKind::Normal : GuideKind::None;
    shared.useShapeGizmo = placement == PlacementMode::Gizmo;
}

float VolumeTool::pressureScale(const ToolShared& shared) const {
    if (!shared.currentTool) return 0;
    const float least = shared.currentTool->pressureMin(1.0f);
    return (1 - least) * shared.primaryAmount + least;
}

Pose VolumeTool::dabPose(const ToolShared& shared) const {
    Pose pose = shared.sceneFromCursor;
    pose.scale = pose.scaleSign() * pressureScale(shared);
    return pose;
}

std::pair<uint32_t, uint32_t> VolumeTool::outlineColors(ThemeColorToken token, bool applying) {
    const auto packed = [&](ElementState state) { return packColorRGBA8(ElementStateColors::fromToken(token, state)); };
    return applying ? std::pair(packed(ElementState::Down), packed(ElementState::Disabled))
                    : std::pair(packed(ElementState::Default), packed(ElementState::Hovered));
}

void VolumeTool::drawRemovingCursor(const ToolDrawInput& input) const {
    ToolShared& shared = input.toolShared;
    const Pose cursor = withUnitScale(shared.sceneFromCursor);
    const bool applying = shared.isStrokeTriggered(input.frame.arbiter);
    const auto [outline1, outline2] = outlineColors(ThemeColorToken::EraseToolOutline, applying);
    shared.drawCursorPreview(input.editor, input.visuals, cursor, cursor,
                             {.kind = CursorPreviewStyle::Kind::Shell,
                              .color1 = kEraseFill,
                              .color2 = kEraseOutline,
                              .extraA = outline1,
                              .extraB = outline2});
    if (pressureMin(1.0f) < 1) {
        Pose grown = cursor;
        grown.scale *= pressureScale(shared);
        shared.drawCursorPreview(
            input.editor, input.visuals, grown, grown,
            {.kind = CursorPreviewStyle::Kind::Shell, .color1 = kEraseFill, .color2 = kEraseOutline});
    }
}

} // namespace zq
