#pragma once

#include <span>
#include <string>
#include <vector>

#include "editor/document/graph/NodeKindCounts.h"
#include "editor/document/graph/ScopePath.h"
#include "engine/core/Namespaces.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

class Editor;

/// The document's structures drawn as text in the scene, for developers: a row for each node of the graph, a column
/// for a scope path, a row for each instance. Each draws in the frame that the caller has pushed, its rows 0.015 apart
/// downwards from the origin. Main thread; they change nothing.
struct NodeGraphDumpOptions {
    /// Adds each layer's instance count and form handle to its row.
    bool showInstanceInfo = false;
};
void drawDebugNodeGraph(const Editor& editor, PrimitiveDraw& draw, NodeGraphDumpOptions options);
void drawDebugPath(const Editor& editor, std::span<const ScopeElement> path, PrimitiveDraw& draw);
void drawDebugInstanceCache(const Editor& editor, PrimitiveDraw& draw);

/// The label of a node's row in the graph dump: its place as pseudo-root or root, its hover, focus, selection and copy
/// numbers, a link's arrow, and a layer's instances and form when asked.
std::string nodeDumpLabel(const Editor& editor, NodeRef node, NodeGraphDumpOptions options);

/// The label of an instance's row in the cache dump: its number, its node's place as pseudo-root or root, a link's
/// arrow, and a mark when a hovered or selected link of the scope shows it.
std::string instanceDumpLabel(const Editor& editor, int32_t instance);

/// The counts of "Scene Stats": the graph's nodes by kind, and the instance cache's instances by the kind of their
/// node.
struct SceneStatistics {
    NodeKindCounts nodes;
    int32_t instances = 0;
    int32_t layerInstances = 0, modelInstances = 0, groupInstances = 0, linkInstances = 0, cameraInstances = 0;
};
SceneStatistics sceneStatistics(const Editor& editor);
/// The window's lines, in order; an empty line stands for the space between the two blocks.
std::vector<std::string> sceneStatsLines(const SceneStatistics& statistics);
/// The window "Scene Stats", between the frame's Dear ImGui begin and end.
void drawSceneStats(const Editor& editor);

} // namespace zq
