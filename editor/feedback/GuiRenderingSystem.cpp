/*
 * Owns the renderers behind the editor's interface and feedback, and treats what they are given to
 * draw as one frame's content. They are made and entered in the scene graph when the system joins
 * the scene, and let go when it leaves. In between, other code fills their lists, the fingerprint
 * condenses these into one number, and clearing empties them for the next round. The fingerprint
 * must therefore be taken before clearing. Outside the system's time in the scene the pointers are
 * null, which fingerprint and clearing both allow for.
 */
#include "editor/feedback/GuiRenderingSystem.h"

#include "editor/feedback/GizmoRenderer.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/OutlineRenderer.h"
#include "editor/feedback/SkyRenderer.h"
#include "editor/feedback/ToolVisual.h"
#include "engine/core/ContentFingerprint.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/SceneGraph.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"

namespace morvane {
namespace {

const DependsOn<GuiRenderingSystem, RenderDeviceSystem, SceneGraph, UiClippingSystem> dependencies;

// The count goes in ahead of the sprites, so that the borders between lists matter: two clipped
// sprites and one unclipped differ from one clipped and two unclipped, even when the three sprites
// are the same.
void addSprites(ContentFingerprint& fingerprint, const std::vector<DebugSprite>& sprites) {
    fingerprint.add(sprites.size());
    for (const DebugSprite& sprite : sprites) {
        fingerprint.add(sprite.uniforms);
        fingerprint.add(sprite.image());
    }
}

/// Glyph runs end in padding, so their fields go in one by one.
void addGlyphRuns(ContentFingerprint& fingerprint, const std::vector<GlyphRun>& runs) {
    fingerprint.add(runs.size());
    for (const GlyphRun& run : runs) {
        fingerprint.add(run.transform);
        // The font index is widened because the array takes a single element type; four words of
        // 32 bits also leave no padding between them.
        fingerprint.add(std::array{run.firstIndex, run.indexCount, run.portalWord, uint32_t{run.fontIndex}});
    }
}

void addDrawLists(ContentFingerprint& fingerprint, const DrawLists& lists) {
    for (const PrimitiveList& layer : lists.layers) {
        fingerprint.add(layer.vertices);
        fingerprint.add(layer.lineIndices);
        fingerprint.add(layer.triangleIndices);
        fingerprint.add(layer.pointIndices);
    }
    fingerprint.add(lists.glyphs.vertices);
    fingerprint.add(lists.glyphs.indices);
    // Every cell adds its run count, 0 when it is empty, so a run that moves to another cell
    // changes the fingerprint.
    for (const auto& cells : lists.cells)
        for (const GlyphCell& cell : cells)
            addGlyphRuns(fingerprint, cell.runs);
    for (const SpriteLists* sprites : {&lists.sceneSprites, &lists.logicalSprites}) {
        addSprites(fingerprint, sprites->clipped);
        addSprites(fingerprint, sprites->unclipped);
    }
}

} // namespace

GuiRenderingSystem::GuiRenderingSystem() = default;

GuiRenderingSystem::~GuiRenderingSystem() = default;

// Needs `RenderDeviceSystem` with its device, and `SceneGraph`, to exist already. The graph is
// handed references, while ownership stays with the shared pointers here. `panelShapes` is the one
// renderer not entered in the graph.
bool GuiRenderingSystem::_onAddedToScene() {
    RenderDevice& device = *RenderDeviceSystem::instance()->device();
    SceneGraph& graph = *SceneGraph::instance();
    portals = std::make_shared<Portals>(device);
    graph.addPlugin(*portals);
    toolVisual = std::make_shared<ToolVisual>(device);
    graph.addPlugin(*toolVisual);
    gizmoRenderer = std::make_shared<GizmoRenderer>(device);
    graph.addPlugin(*gizmoRenderer);
    colorPickerView = std::make_shared<ColorPickerView>(device);
    graph.addPlugin(*colorPickerView);
    outlineRenderer = std::make_shared<OutlineRenderer>(device);
    graph.addPlugin(*outlineRenderer);
    stampRenderer = std::make_shared<StampRenderer>(device);
    graph.addPlugin(*stampRenderer);
    skyRenderer = std::make_shared<SkyRenderer>(device);
    graph.addPlugin(*skyRenderer);
    gridRenderer = std::make_shared<GridRenderer>(device);
    graph.addPlugin(*gridRenderer);
    panelShapes = std::make_shared<PanelShapes>(device);
    patchRenderer = std::make_shared<PatchRenderer>(device, UiClippingSystem::instance());
    // The library is created before the graph gets to know the renderer.
    patchRenderer->createPatchLibrary();
    graph.addPlugin(*patchRenderer);
    materialSphereRenderer = std::make_shared<MaterialSphereRenderer>(device, UiClippingSystem::instance());
    graph.addPlugin(*materialSphereRenderer);
    primitivePreview = std::make_shared<PrimitivePreview>(device);
    graph.addPlugin(*primitivePreview);
    return true;
}

// Gives up this system's share of each renderer; one that is also held elsewhere lives on until
// that holder lets go.
void GuiRenderingSystem::_onRemovedFromScene() {
    portals.reset();
    toolVisual.reset();
    gizmoRenderer.reset();
    colorPickerView.reset();
    outlineRenderer.reset();
    stampRenderer.reset();
    skyRenderer.reset();
    gridRenderer.reset();
    panelShapes.reset();
    patchRenderer.reset();
    materialSphereRenderer.reset();
    primitivePreview.reset();
}

// Feeds everything in a fixed order, since the digest is meant to be compared between frames. The
// outline, sky and grid renderers do not take part, so a change in them alone leaves the digest as
// it was. A new list that affects the picture has to be added here as well as to the clearing
// below.
uint64_t GuiRenderingSystem::frameFingerprint(const PrimitiveDraw& draw) const {
    ContentFingerprint fingerprint;
    addDrawLists(fingerprint, draw.lists());
    if (portals) {
        fingerprint.add(portals->portals3d);
        fingerprint.add(portals->portalsLogical);
    }
    if (toolVisual) {
        fingerprint.add(toolVisual->shapes);
        fingerprint.add(toolVisual->voxelGrids);
        fingerprint.add(toolVisual->uniforms);
    }
    if (gizmoRenderer) fingerprint.add(gizmoRenderer->gizmos);
    if (colorPickerView) {
        for (const ColorPickerQuads* quads : {&colorPickerView->onScreen, &colorPickerView->inScene}) {
            fingerprint.add(quads->vertices);
            fingerprint.add(quads->indices);
        }
        fingerprint.add(colorPickerView->drawnEntries());
    }
    if (primitivePreview) fingerprint.add(primitivePreview->vertices);
    if (panelShapes)
        for (const auto* shapes : {&panelShapes->early, &panelShapes->overSolids, &panelShapes->late})
            fingerprint.add(*shapes);
    if (patchRenderer)
        for (const auto list : {PatchRenderer::List::Portal, PatchRenderer::List::Logical,
                                PatchRenderer::List::OverlayInPortal, PatchRenderer::List::Overlay})
            fingerprint.add(patchRenderer->instances(list));
    if (stampRenderer) {
        fingerprint.add(stampRenderer->thumbnails3d);
        fingerprint.add(stampRenderer->thumbnailsLogical);
    }
    if (materialSphereRenderer) {
        fingerprint.add(materialSphereRenderer->spheres3d);
        fingerprint.add(materialSphereRenderer->spheresLogical);
        // The key goes in with its material, so that two keys exchanging their materials count as
        // a change.
        for (const auto& [key, material] : materialSphereRenderer->materials) {
            fingerprint.add(key);
            fingerprint.add(material);
        }
    }
    // Clip spaces count too, because they can change while the lists that refer to them stay
    // equal.
    if (const UiClippingSystem* clipping = UiClippingSystem::instance()) fingerprint.add(clipping->clipSpaces);
    return fingerprint.digest();
}

// Goes further than `clearDrawn` for two renderers only, the colour picker and the material
// spheres, which have a separate `clearFrame` that runs after their `clearDrawn`.
void GuiRenderingSystem::clearFrame() {
    clearDrawn();
    if (colorPickerView) colorPickerView->clearFrame();
    if (materialSphereRenderer) materialSphereRenderer->clearFrame();
}

// Empties what was submitted for drawing, but does not call `clearFrame` on the colour picker or
// the material spheres. The clip spaces go together with the lists, so whoever fills the lists
// again must also set up clipping again.
void GuiRenderingSystem::clearDrawn() {
    if (portals) portals->clearFrame();
    if (toolVisual) toolVisual->clearFrame();
    if (gizmoRenderer) gizmoRenderer->clearFrame();
    if (colorPickerView) colorPickerView->clearDrawn();
    if (primitivePreview) primitivePreview->clearFrame();
    if (panelShapes) panelShapes->clearFrame();
    if (patchRenderer) patchRenderer->clearFrame();
    if (stampRenderer) stampRenderer->clearFrame();
    if (materialSphereRenderer) materialSphereRenderer->clearDrawn();
    if (UiClippingSystem* clipping = UiClippingSystem::instance()) clipping->clear();
}

} // namespace morvane
