#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Tool.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Assert.h"
#include "sculpt/volume/SculptState.h"

// The brush drawn at the cursor, as the shapes that a stroke would stamp.
namespace zq {
namespace {

/// The edge of one voxel of the active layer, or 1 without one.
float unitsPerVoxel(const Editor& editor) {
    const NodeRef layer = editor.getActiveLayer();
    if (!layer) return 1;
    const FormBigDataEntry* form = editor.graph().getForm(layer).get();
    return form && form->layer ? 1 / form->getVoxelSize() : 1;
}

void applyMaterial(const Editor& editor, CursorPreview& preview) {
    const NodeGraph& graph = editor.graph();
    const NodeRef layer = editor.getActiveLayer();
    const MaterialHandle handle = layer ? graph.getMaterial(layer) : graph.materials().firstUsedHandle();
    if (const MaterialList::Entry* material = graph.materials().find(handle)) {
        preview.materialBaseColor = material->diffuseColor;
        preview.materialRoughness = material->roughness;
        preview.materialMetalness = material->metallic;
    }
}

/// Shades the preview by the style, and adds each copy shrunk by `inset`.
void applyCursorPreviewStyle(const CursorPreviewStyle& style, const Editor& editor, CursorPreview& preview,
                             std::span<const PosedSdFunction> copies, float inset) {
    using Kind = CursorPreviewStyle::Kind;
    switch (style.kind) {
        case Kind::Material:
            preview.mode = CursorRenderMode::Material;
            applyMaterial(editor, preview);
            preview.materialColor = srgbToLinear(style.color1);
            break;
        case Kind::Shell:
        case Kind::ColoredShell:
            preview.mode = CursorRenderMode::Shell;
            preview.outlineColor = srgbToLinear(style.color2);
            preview.fillColor = srgbToLinear(style.color1);
            break;
        case Kind::RawShell:
            preview.mode = CursorRenderMode::RawShell;
            preview.outlineColor = style.color2;
            break;
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        const auto& [shape, placement] = copies[i];
        color4 color = style.color1;
        if (i > 0) color.a *= 0.5f;
        if (shape.func == SdFuncType::Stamp) {
            preview.stampBoxes.push_back(placement * Pose{Quat(), Vec3(-1.f), 2});
            continue;
        }
        const Vec3 boxMin = shape.boundMin + Vec3(inset), boxMax = shape.boundMax - Vec3(inset);
        if (!allLess(boxMin, boxMax)) continue;
        preview.instances.push_back({.type = shape.func,
                                     .params = shape.params,
                                     .placement = placement,
                                     .boxMin = boxMin,
                                     .boxMax = boxMax,
                                     .color = color,
                                     .inset = inset});
    }
    preview.outline1 = style.extraA;
    preview.outline2 = style.extraB;
}

} // namespace

void ToolShared::drawCursorPreview(Editor& editor, ToolVisuals& visuals, const Pose& pose, const Pose& sweptFrom,
                                   const CursorPreviewStyle& style) const {
    if (!MORVANE_VERIFY(brushState, "ZqW: Missing volume shapes for cursor preview.") || strokeFrozen) return;

    Pose sceneFromLayer;
    const NodeRef layer = editor.getActiveLayer(&sceneFromLayer);
    const Repetition symmetry = layer ? editor.graph().getSymmetries(layer) : Repetition{};
    const Pose inLayer = sceneFromLayer.inverse() * pose, fromInLayer = sceneFromLayer.inverse() * sweptFrom;

    std::vector<PosedSdFunction> copies;
    for (int32_t copy = 0; copy < symmetry.copyCount(); ++copy) {
        const Pose sceneFromCopy = sceneFromLayer * symmetry.instancePose(copy);
        copies.push_back(brushState->makeSdFunction(sceneFromCopy * inLayer, sceneFromCopy * fromInLayer));
    }

    CursorPreview preview;
    const float hardness = currentTool ? currentTool->hardness(1.0f) : 1.0f;
    if (hardness > 0 && hardness < 1 && !copies.empty()) {
        const SdFunction& first = copies.front().function;
        const float reach = currentTool && currentTool->toolName() == ToolType::Paint
                                ? first.boundingRadius()
                                : minComponent(first.bound().size()) / 2;
        const float inset = reach * (1 - hardness);
        if (style.kind == CursorPreviewStyle::Kind::RawShell)
            preview.innerCoreSize = inset;
        else
            applyCursorPreviewStyle(style, editor, preview, copies, inset);
    }
    preview.voxelGrid = poseToInverseMatrix(Pose::fromScale(unitsPerVoxel(editor)));
    applyCursorPreviewStyle(style, editor, preview, copies, 0);
    visuals.cursors.push_back(std::move(preview));

    if (settings::showResolutionOnPreview.get() && !copies.empty())
        visuals.wireBoxes.push_back({.frame = copies.front().pose.toMatrix(), .box = copies.front().function.bound()});
}

} // namespace zq
