// The material, symmetry and repetition of the selection, and which layer and cameras there are to work with.

#include "editor/editing/nodes/Properties.h"

#include "editor/document/graph/NodeWalk.h"
#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"

namespace zq {
namespace {

/// A count below 1 is taken as 1: with no radial copy, not even the node itself, the graph could be kept in no undo
/// step, and a saved document could not be read back.
void setRadialCountIfEnabled(Repetition& repetition, int32_t count) {
    // While radial is off the count is dropped and the stored one stays, so the switch must be
    // turned on before a count can take effect.
    if (repetition.radialEnable) repetition.radialCount = std::max(count, 1);
}

// Symmetry and locks are read as copies, passed to `edit` together and both written back, so an
// edit may change one and leave the other as it was. Nodes that are not layers are passed over,
// but the walk still covers the whole subtree.
void editLayersOfSubtree(NodeGraph& graph, NodeRef node,
                         const std::function<void(LayerSymmetry&, SymmetryLocks&)>& edit) {
    forEachInSubtree(graph, node, [&](NodeRef member) {
        if (graph.type(member) != NodeType::Layer) return;
        LayerSymmetry symmetry = graph.getSymmetries(member);
        SymmetryLocks locks = graph.getLocks(member);
        edit(symmetry, locks);
        graph.setSymmetries(member, symmetry);
        graph.setLocks(member, locks);
    });
}

// The focus test lives here so that callers can run an edit over the whole graph and still change
// the focused nodes alone.
void editRepetitionIfFocused(NodeGraph& graph, NodeRef node, const std::function<void(Repetition&)>& edit) {
    if (!graph.isFocused(node)) return;
    Repetition repetition = graph.getRepetitions(node);
    edit(repetition);
    graph.setRepetitions(node, repetition);
}

} // namespace

void setLayerSymmetryOfSubtree(const LayerSymmetry& symmetry, NodeGraph& graph, NodeRef node) {
    editLayersOfSubtree(graph, node, [&](LayerSymmetry& layer, SymmetryLocks& locks) {
        layer = symmetry;
        // The locks are rebuilt from the switches, not merged with the old ones: mirror on and
        // radial off gives a set mirror lock and a clear radial lock, whatever was locked before.
        locks = {.mirror = symmetry.mirrorEnable, .radial = symmetry.radialEnable};
    });
}

void setRepetitionOfFocused(const Repetition& repetition, NodeGraph& graph, NodeRef node) {
    editRepetitionIfFocused(graph, node, [&](Repetition& focused) { focused = repetition; });
}

void Editor::setMaterialOnSelection(XaGroupRef group, MaterialHandle material) {
    // The walk's callback answers true for a node that is not a form and false once it has painted
    // one. The material goes to the node that `checkNormalNode` gives, not to the link that led
    // there.
    const auto paint = [&](NodeRef node) {
        const NodeRef shown = m_graph.checkNormalNode(node);
        if (!IsFormType(m_graph.type(shown))) return true;
        // The checkpoint comes just before the change, so a walk that meets no form takes none.
        group.checkpoint();
        m_graph.setMaterial(shown, material);
        return false;
    };
    // Within a tree of operations the material is the whole tree's.
    if (isScopeInCsg() && !childrenInScope(ChildFilter::Selected).empty())
        walkNodeTree(m_graph, {getScopeCsgTree()}, FollowLinks::Yes, paint);
    else
        walkSelectedSubtrees(paint);
}

void Editor::editLayersOfSelection(XaGroupRef group, const std::function<void(LayerSymmetry&, SymmetryLocks&)>& edit) {
    forEachChildInScope(group, ChildFilter::SelectedOrAll,
                        [&](NodeRef child) { editLayersOfSubtree(m_graph, child, edit); });
}

void Editor::setLayerMirrorOnSelection(XaGroupRef group, bool enable) {
    editLayersOfSelection(group, [&](auto& symmetry, auto& locks) { symmetry.mirrorEnable = locks.mirror = enable; });
}

void Editor::setLayerRadialOnSelection(XaGroupRef group, bool enable) {
    editLayersOfSelection(group, [&](auto& symmetry, auto& locks) { symmetry.radialEnable = locks.radial = enable; });
}

void Editor::setLayerRadialCountOnSelection(XaGroupRef group, int32_t count) {
    // Layers go through the same helper as repetitions: a count of 0 is stored as 1 where radial
    // is on, and layers with radial off keep their count. The locks are left alone.
    editLayersOfSelection(group, [&](auto& symmetry, auto&) { setRadialCountIfEnabled(symmetry, count); });
}

void Editor::setLayerSymmetryOnSelection(XaGroupRef group, const LayerSymmetry& symmetry) {
    forEachChildInScope(group, ChildFilter::SelectedOrAll,
                        [&](NodeRef child) { setLayerSymmetryOfSubtree(symmetry, m_graph, child); });
}

// The order matters. Focus marks the children to edit, and baking must come before the edit
// because the picked copy belongs to the repetition as it stood. `edit` then sees every node of
// the graph and must test the focus itself, so the focus is cleared last.
void Editor::editRepetitionOfSelection(XaGroupRef group, const std::function<void(NodeRef)>& edit) {
    forEachChildInScope(group, ChildFilter::SelectedOrAll, [&](NodeRef child) { focusChild(child); });
    // The copy that the user picked is the one to stay in place.
    bakeFocusedCopies(group);
    m_graph.forEachNode(edit);
    clearFocusAndCopyIndex();
}

void Editor::setMirrorOnSelection(XaGroupRef group, bool enable) {
    editRepetitionOfSelection(group, [&](NodeRef node) {
        editRepetitionIfFocused(m_graph, node, [&](Repetition& repetition) { repetition.mirrorEnable = enable; });
    });
}

void Editor::setRadialOnSelection(XaGroupRef group, bool enable) {
    editRepetitionOfSelection(group, [&](NodeRef node) {
        editRepetitionIfFocused(m_graph, node, [&](Repetition& repetition) { repetition.radialEnable = enable; });
    });
}

void Editor::setRadialCountOnSelection(XaGroupRef group, int32_t count) {
    editRepetitionOfSelection(group, [&](NodeRef node) {
        editRepetitionIfFocused(m_graph, node,
                                [&](Repetition& repetition) { setRadialCountIfEnabled(repetition, count); });
    });
}

void Editor::setRepetitionOnSelection(XaGroupRef group, const Repetition& value) {
    editRepetitionOfSelection(group, [&](NodeRef node) { setRepetitionOfFocused(value, m_graph, node); });
}

// Gives an empty reference unless exactly one child is selected and it resolves to a layer. `pose`
// and `bounds` are optional, and neither is written when no layer is returned.
NodeRef Editor::getActiveLayer(Pose* pose, Aabb3f* bounds) const {
    const ScopeElement child = getSoleSelectedChildElement();
    if (!child.node) return {};
    const NodeRef layer = m_graph.checkNormalNode(child.node);
    if (m_graph.type(layer) != NodeType::Layer) return {};

    if (pose) {
        ScopePath path = m_scopePath;
        path.push(child);
        // The path needs the layer as a further step only when the child led to another node. For
        // a child that is itself the layer, the extra step would apply its pose twice.
        if (layer != child.node) path.push({layer});
        *pose = path.sceneFromLeaf(m_graph);
    }
    if (bounds) {
        // The bounds are local to the layer, so the first instance serves for all of them. Without
        // an instance the box is a default one.
        const auto instances = m_instanceCache.instancesOf(layer);
        const bool isShown = MORVANE_VERIFY(!instances.empty(), "getActiveLayer: Missing scope instance?");
        *bounds = isShown ? m_instanceCache.localBounds[instances.front()] : Aabb3f();
    }
    return layer;
}

MaterialHandle Editor::getActiveMaterial() const {
    const NodeRef layer = getActiveLayer();
    // With no active layer the answer falls back to the first material in use, so callers get a
    // handle from the document's own list.
    return layer ? m_graph.getMaterial(layer) : m_graph.materials().firstUsedHandle();
}

std::vector<NodeRef> Editor::getCameraNodes() const {
    std::vector<NodeRef> cameras;
    forEachInSubtree(m_graph, m_graph.root(), [&](NodeRef node) {
        if (m_graph.type(node) == NodeType::Camera) cameras.push_back(node);
    });
    return cameras;
}

} // namespace zq
