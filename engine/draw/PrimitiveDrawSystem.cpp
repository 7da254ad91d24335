/*
 * Creates the shared PrimitiveDraw when the system enters the scene, gives it to the scene graph
 * as a plugin, and turns the graph's debugLines calls into addLine calls. Removal clears that
 * callback and drops this system's reference.
 */
#include "engine/draw/PrimitiveDrawSystem.h"

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/SceneGraph.h"

namespace morvane {
namespace {

const DependsOn<PrimitiveDrawSystem, RenderDeviceSystem, SceneGraph, FontSystem, UiClippingSystem> dependencies;
// The scene graph draws its culling bounds through this system, which cannot be named where the graph is.
const Uses<SceneGraph, PrimitiveDrawSystem> sceneGraphUses;

} // namespace

PrimitiveDrawSystem::PrimitiveDrawSystem() = default;

PrimitiveDrawSystem::~PrimitiveDrawSystem() = default;

bool PrimitiveDrawSystem::_onAddedToScene() {
    m_primitiveDraw = std::make_shared<PrimitiveDraw>(*FontSystem::instance(), UiClippingSystem::instance(),
                                                      RenderDeviceSystem::instance()->device());
    SceneGraph& graph = *SceneGraph::instance();
    graph.addPlugin(*m_primitiveDraw);
    // The lambda keeps a raw pointer and no share in the ownership, which is why removal clears
    // the callback before it resets m_primitiveDraw.
    graph.debugLines = [draw = m_primitiveDraw.get()](Vec3 from, Vec3 to, color4 color) {
        draw->addLine(from, to, {}, color, color);
    };
    return true;
}

void PrimitiveDrawSystem::_onRemovedFromScene() {
    if (SceneGraph* graph = SceneGraph::instance()) graph->debugLines = nullptr;
    m_primitiveDraw.reset();
}

} // namespace morvane
