// Keeping the voxels of CSG trees in step with their primitives, and turning trees into layers.

#include "editor/document/csg/CsgCompiler.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/editing/Editor.h"
#include "editor/settings/EditingSettings.h"
#include "engine/core/PoseValidation.h"
#include "engine/core/Timers.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <algorithm>

namespace zq {
namespace {

bool awaitsRebuild(const NodeGraph& graph, NodeRef node) {
    return graph.contains(node) && graph.type(node) == NodeType::DynamicCsgTree &&
           hasAny(graph.dirty(node), NodeDirty::CsgRebuild);
}

/// Gives `layer` all that a tree and a layer have in common.
void takeOverTree(NodeGraph& graph, NodeRef layer, NodeRef tree) {
    graph.setForm(layer, graph.getForm(tree));
    // Taken for writing, it becomes a private copy that no longer stands for a tree.
    graph.getFormAPI(layer, nullptr).writableEntry();
    graph.setLocalPose(layer, sanitizePose(graph.getLocalPose(tree)));
    graph.setRepetitions(layer, graph.getRepetitions(tree));
    graph.setHidden(layer, graph.isHidden(tree));
    graph.setMaterial(layer, graph.getMaterial(tree));
    graph.setName(layer, graph.getName(tree));
    graph.setExportDetail(layer, graph.getExportDetail(tree));
    graph.setAssetRecord(layer, graph.getAssetRecord(tree));
}

} // namespace

bool Editor::updateCsgForm(int32_t instance) {
    const NodeRef tree = m_instanceCache.node[instance];
    if (!awaitsRebuild(m_graph, tree)) return false;
    m_graph.clearCsgRebuild(tree);
    if (!m_graph.getFormAPI(tree, nullptr).updateCsg(compileCsgTree(m_graph, m_instanceCache, instance))) return false;

    // A form that was shared has been replaced, and this frame is yet to be drawn.
    for (const int32_t occurrence : m_instanceCache.instancesOf(tree))
        m_instanceCache.formEntry[occurrence] = m_graph.getForm(tree).get();
    return true;
}

void Editor::updateCsgForms() {
    if (!sculptLayers().checkQueuesEmpty()) return;
    const ScopedTimer timer("Update CSG forms");
    const bool isMoving = liveMove.transform != Pose::identity();
    const auto update = [&](int32_t instance) {
        const bool isBeingMoved = isMoving && m_instanceCache.focused[instance];
        return m_instanceCache.formEntry[instance] && !isBeingMoved && updateCsgForm(instance);
    };

    if (const NodeRef scopeTree = getScopeCsgTree(); scopeTree && settings::updateScopeCsgFirst.get())
        if (std::ranges::any_of(m_instanceCache.instancesOf(scopeTree), update)) return;
    for (int32_t instance = 0; instance < m_instanceCache.count(); ++instance)
        if (update(instance)) return;
}

bool Editor::awaitsCsgUpdate() const {
    for (int32_t instance = 0; instance < m_instanceCache.count(); ++instance)
        if (m_instanceCache.formEntry[instance] && awaitsRebuild(m_graph, m_instanceCache.node[instance])) return true;
    return false;
}

void Editor::convertCsgTreesToLayers(XaGroupRef group) {
    if (const NodeRef tree = getScopeCsgTree()) {
        const auto& path = m_scopePath.elements;
        const auto element = std::ranges::find(path, tree, &ScopeElement::node);
        selectFullPath(group, {path.begin(), element + 1});
    }
    for (const NodeRef selected : collectSelectedOfType(NodeType::DynamicCsgTree)) {
        const NodeRef tree = m_graph.checkNormalNode(selected);
        if (m_graph.type(tree) != NodeType::DynamicCsgTree) continue;
        const NodeRef layer = convertCsgTreeToLayer(group, tree);
        if (m_graph.parent(layer) == scopeNode()) selectNode(group, {layer});
    }
}

NodeRef Editor::convertCsgTreeToLayer(XaGroupRef group, NodeRef tree) {
    group.checkpoint();
    // The primitives are about to go, so an evaluation that is still due cannot wait for its turn.
    updateInstanceCache();
    if (const auto instances = m_instanceCache.instancesOf(tree); !instances.empty()) updateCsgForm(instances.front());

    const NodeRef layer = m_graph.createNode(NodeType::Layer, m_graph.parent(tree));
    m_graph.insertBefore(layer, tree);
    takeOverTree(m_graph, layer, tree);
    m_graph.setSelected(layer, m_graph.isSelected(tree));

    if (m_graph.isPlatonic(tree)) {
        // Links can only show containers.
        for (const NodeRef member : m_graph.children(tree))
            m_graph.deleteNode(member);
        m_graph.changeType(tree, NodeType::Group);
        m_graph.reparent(layer, tree);
    } else {
        m_graph.deleteNode(tree);
    }
    return layer;
}

} // namespace zq
