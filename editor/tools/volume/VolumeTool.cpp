#include "editor/tools/volume/VolumeTool.h"

#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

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

} // namespace zq
