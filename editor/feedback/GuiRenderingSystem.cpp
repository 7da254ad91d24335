#include "editor/feedback/GuiRenderingSystem.h"

#include "editor/feedback/GridRenderer.h"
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
    gridRenderer = std::make_shared<GridRenderer>(device);
    SceneGraph::instance()->addPlugin(*gridRenderer);
    return true;
}

void GuiRenderingSystem::_onRemovedFromScene() {
    gridRenderer.reset();
}

void GuiRenderingSystem::clearFrame() {
    if (UiClippingSystem* clipping = UiClippingSystem::instance()) clipping->clear();
}

} // namespace morvane
