#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Tool.h"
#include "editor/tools/shared/MaterialShading.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Assert.h"

// The brush drawn at the cursor, as the shapes that a stroke would stamp.
namespace zq {
namespace {

/// Maps the cube from -1 to 1 onto the unit cube of a stamp's grid.
constexpr Pose kStampCubeFromGrid{Quat(), Vec3(-1.f), 2};

/// The material of the active layer, or the first in use when there is none.
SculptMaterialParams cursorPreviewMaterial(const Editor& editor) {
    const NodeGraph& graph = editor.graph();
    const NodeRef layer = editor.getActiveLayer();
    // Every document has a layer in its scope for the brush to work on.
    const MaterialHandle handle =
        MORVANE_VERIFY(layer, "Using bogus material") ? graph.getMaterial(layer) : graph.materials().firstUsedHandle();
    return makeSculptMaterialParams(sculptMaterialOf(graph.materials(), handle));
}

/// The edge of one voxel of the active layer, or 1 where it has none.
float unitsPerVoxel(const Editor& editor) {
    const NodeRef layer = editor.getActiveLayer();
    const FormBigDataEntry* form = layer ? editor.graph().getForm(layer).get() : nullptr;
    return form && form->layer ? 1 / form->getVoxelSize() : 1;
}

/// Shades the visuals by the style, and adds each copy shrunk by `inset`. `showBounds` outlines the copies of a
/// material preview.
void applyCursorPreviewStyle(const CursorPreviewStyle& style, const Editor& editor, VisualManager& visuals,
                             std::span<const PosedSdFunction> copies, float inset, bool showBounds) {
    using Kind = CursorPreviewStyle::Kind;
    switch (style.kind) {
        case Kind::Material:
            visuals.mode = ToolVisualMode::Form;
            visuals.material = cursorPreviewMaterial(editor);
            visuals.formColor = srgbToLinear(style.color1);
            visuals.showResolution = settings::showResolutionOnPreview.get();
            visuals.showShapeBounds = showBounds;
            break;
        case Kind::Shell:
        case Kind::ColoredShell:
            visuals.mode = ToolVisualMode::Remove;
            visuals.removeColor = srgbToLinear(style.color1);
            visuals.secondRemoveColor = srgbToLinear(style.color2);
            break;
        case Kind::RawShell:
            visuals.mode = ToolVisualMode::DoubleIso;
            visuals.secondRemoveColor = style.color2;
            break;
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        const auto& [shape, placement] = copies[i];
        color4 color = style.color1;
        if (i > 0) color.a *= 0.5f;
        if (shape.func == SdFuncType::Stamp) {
            visuals.voxelGrids.push_back({placement * kStampCubeFromGrid});
            continue;
        }
        const Vec3 boxMin = shape.boundMin + Vec3(inset), boxMax = shape.boundMax - Vec3(inset);
        if (!allLess(boxMin, boxMax)) continue;
        visuals.shapes.push_back({.kind = int32_t(shape.func),
                                  .pose = placement,
                                  .params = shape.params,
                                  .boundMin = boxMin,
                                  .boundMax = boxMax,
                                  .color = color,
                                  .inset = inset});
    }
    visuals.outlineColor = style.extraA;
    visuals.secondOutlineColor = style.extraB;
}

} // namespace

void ToolShared::drawCursorPreview(Editor& editor, VisualManager& visuals, const Pose& pose, const Pose& sweptFrom,
                                   const CursorPreviewStyle& style) const {
    if (!MORVANE_VERIFY(brushState, "ZqW: Missing volume shapes for cursor preview.") || strokeFrozen) return;

    Pose sceneFromLayer;
    const NodeRef layer = editor.getActiveLayer(&sceneFromLayer);
    const Repetition symmetry = layer ? editor.graph().getSymmetries(layer) : Repetition{};
    const Pose inLayer = sceneFromLayer.inverse() * pose, fromInLayer = sceneFromLayer.inverse() * sweptFrom;

    std::vector<PosedSdFunction> copies;
    for (int32_t copy = 0; copy < symmetry.copyCount(); ++copy) {
        const Pose sceneFromCopy = sceneFromLayer * symmetry.instancePose(copy);
        copies.push_back(makeBrushFunction(sceneFromCopy * inLayer, sceneFromCopy * fromInLayer));
    }
    if (copies.empty()) return;

    // Where the gizmo places the brush, the developer may see the box of every copy.
    const bool showBounds = devTweaks().showBrushBounds && isGizmoPlacement();
    const float hardness = currentTool ? currentTool->hardness(1.0f) : 1.0f;
    if (hardness > 0 && hardness < 1) {
        const SdFunction& first = copies.front().function;
        const float reach = currentTool && currentTool->toolName() == ToolName::Paint
                                ? first.boundingRadius()
                                : minComponent(first.bound().size()) / 2;
        const float inset = reach * (1 - hardness);
        if (style.kind == CursorPreviewStyle::Kind::RawShell)
            visuals.secondIsoOffset = inset;
        else
            applyCursorPreviewStyle(style, editor, visuals, copies, inset, showBounds);
    }
    // The voxels of the layer that the brush would change, so that the preview can show its grid.
    visuals.gridFromWorld = poseToInverseMatrix(sceneFromLayer * Pose::fromScale(unitsPerVoxel(editor)));
    applyCursorPreviewStyle(style, editor, visuals, copies, 0, showBounds);

    if (settings::showResolutionOnPreview.get())
        visuals.wireBoxes.push_back({.frame = copies.front().pose.toMatrix(), .box = copies.front().function.bound()});
}

} // namespace zq
