#include "editor/feedback/GuiRenderingSystem.h"

#include "editor/feedback/GizmoRenderer.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/OutlineRenderer.h"
#include "editor/feedback/SkyRenderer.h"
#include "editor/feedback/ToolVisual.h"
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

} // namespace

GuiRenderingSystem::GuiRenderingSystem() = default;

GuiRenderingSystem::~GuiRenderingSystem() = default;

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
    patchRenderer->createPatchLibrary();
    graph.addPlugin(*patchRenderer);
    materialSphereRenderer = std::make_shared<MaterialSphereRenderer>(device, UiClippingSystem::instance());
    graph.addPlugin(*materialSphereRenderer);
    primitivePreview = std::make_shared<PrimitivePreview>(device);
    graph.addPlugin(*primitivePreview);
    return true;
}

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

void GuiRenderingSystem::clearFrame() {
    if (portals) portals->clearFrame();
    if (toolVisual) toolVisual->clearFrame();
    if (gizmoRenderer) gizmoRenderer->clearFrame();
    if (colorPickerView) colorPickerView->clearFrame();
    if (primitivePreview) primitivePreview->clearFrame();
    if (panelShapes) panelShapes->clearFrame();
    if (patchRenderer) patchRenderer->clearFrame();
    if (stampRenderer) stampRenderer->clearFrame();
    if (materialSphereRenderer) materialSphereRenderer->clearFrame();
    if (UiClippingSystem* clipping = UiClippingSystem::instance()) clipping->clear();
}

} // namespace morvane
