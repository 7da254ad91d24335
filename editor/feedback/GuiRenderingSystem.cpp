#include "editor/feedback/GuiRenderingSystem.h"

#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/ToolVisual.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/SceneGraph.h"

namespace morvane {
namespace {

const DependsOn<GuiRenderingSystem, RenderDeviceSystem, SceneGraph, UiClippingSystem> dependencies;

} // namespace

GuiRenderingSystem::GuiRenderingSystem() = default;

GuiRenderingSystem::~GuiRenderingSystem() = default;

bool GuiRenderingSystem::_onAddedToScene() {
    RenderDevice& device = *RenderDeviceSystem::instance()->device();
    SceneGraph& graph = *SceneGraph::instance();
    toolVisual = std::make_shared<ToolVisual>(device);
    graph.addPlugin(*toolVisual);
    gridRenderer = std::make_shared<GridRenderer>(device);
    graph.addPlugin(*gridRenderer);
    return true;
}

void GuiRenderingSystem::_onRemovedFromScene() {
    toolVisual.reset();
    gridRenderer.reset();
}

void GuiRenderingSystem::clearFrame() {
    if (toolVisual) toolVisual->clearFrame();
    if (UiClippingSystem* clipping = UiClippingSystem::instance()) clipping->clear();
}

} // namespace morvane
