/*
 * Unregisters a plug-in on destruction if a graph still holds it.
 */
#include "engine/render/ISceneGraphPlugin.h"

#include "engine/render/SceneGraph.h"

namespace morvane {

ISceneGraphPlugin::~ISceneGraphPlugin() {
    if (m_graph) m_graph->removePlugin(*this);
}

} // namespace morvane
