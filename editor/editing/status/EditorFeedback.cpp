/*
 * Condenses the graph and the instance cache into one EditorFeedback value. The work is done in
 * three passes over different sets: the instances in the cache, the direct children of the scope,
 * and the subtree at the scope. Their order matters, because the instance pass sets the count
 * behind anySelected(), which the subtree pass reads to choose its layers. The passes only add to
 * what a new value starts with, so a summary is built afresh and not updated in place.
 */
#include "editor/editing/status/EditorFeedback.h"

#include "editor/editing/selection/NodeSweeps.h"

namespace zq {
namespace {

// The summary ORs the flags and keeps the largest count, but takes the axes of the record added
// last. Whether the records agree shows in states alone: counts 3 and 5 on top of the initial 2
// give a radialCount of 5 and a Mixed state.
void addToSummary(Repetition& summary, RepetitionTriStates& states, const Repetition& record) {
    summary.mirrorEnable |= record.mirrorEnable;
    summary.radialEnable |= record.radialEnable;
    summary.radialCount = std::max(summary.radialCount, record.radialCount);
    summary.mirrorAxis = record.mirrorAxis;
    summary.radialAxis = record.radialAxis;

    states.mirrorEnable.add(record.mirrorEnable);
    states.radialEnable.add(record.radialEnable);
    states.radialCount.add(record.radialCount);
    states.mirrorAxis.add(record.mirrorAxis);
    states.radialAxis.add(record.radialAxis);
}

void countInstance(EditorFeedback& feedback, const InstanceCache& cache, int32_t instance) {
    feedback.booleanInstances += cache.boolean[instance] != 0;
    if (!cache.selected[instance]) return;
    ++feedback.selectedInstances;
    // selectedInstances is already raised here, so anySelected() also holds when the whole
    // selection lies outside the scope.
    if (!cache.inScope[instance]) return;
    ++feedback.selectedInstanceCount;
    if (cache.formEntry[instance])
        ++(cache.isLeaf(instance) ? feedback.selectedLayerCount : feedback.selectedMultiItemCount);
    else if (cache.modelEntry[instance])
        ++feedback.selectedModelInstances;
}

void countChild(EditorFeedback& feedback, const NodeGraph& graph, NodeRef child) {
    const SymmetryLocks locks = graph.getLocks(child);
    const Repetition repetition = graph.getRepetitions(child);
    const LayerSymmetry symmetry = graph.getSymmetries(child);

    ++(locks.mirror ? feedback.mirrorLockedChildren : feedback.mirrorUnlockedChildren);
    ++(locks.radial ? feedback.radialLockedChildren : feedback.radialUnlockedChildren);
    feedback.mirrorChildren += repetition.mirrorEnable;
    feedback.radialChildren += repetition.radialEnable;
    feedback.anyCopyIndex |= graph.copyIdx(child) != kNoCopy;

    if (graph.isHovered(child)) {
        feedback.hoveredMirrorLocked += locks.mirror;
        feedback.hoveredRadialLocked += locks.radial;
        feedback.hoveredSymmetryMirror |= symmetry.mirrorEnable;
        feedback.hoveredSymmetryRadial |= symmetry.radialEnable;
    }
    if (graph.isFocused(child)) {
        feedback.focusedMirrorLocked += locks.mirror;
        feedback.focusedRadialLocked += locks.radial;
        feedback.focusedMirror += repetition.mirrorEnable;
        feedback.focusedRadial += repetition.radialEnable;
    }
    if (graph.isSelected(child)) {
        ++feedback.selectedChildCount;
        ++(locks.mirror ? feedback.selectedMirrorLocked : feedback.selectedMirrorUnlocked);
        ++(locks.radial ? feedback.selectedRadialLocked : feedback.selectedRadialUnlocked);
        feedback.selectedSymmetryMirror |= symmetry.mirrorEnable;
        feedback.selectedSymmetryRadial |= symmetry.radialEnable;
        feedback.selectedGroupCount += graph.type(child) == NodeType::Group;
        feedback.selectedLinkCount += graph.type(child) == NodeType::Link;
        addToSummary(feedback.selectedRepetition, feedback.selectedRepetitionTri, repetition);
    }
}

} // namespace

EditorFeedback EditorFeedback::summarize(const NodeGraph& graph, const InstanceCache& cache, NodeRef scope) {
    EditorFeedback feedback;
    // An invalid scope gives a summary with its initial values, before a pass can walk from the
    // bad node.
    if (!MORVANE_VERIFY(graph.contains(scope), "Scope path contains an invalid top scope during feedback."))
        return feedback;
    feedback.scope = scope;

    for (int32_t instance = 0; instance < cache.count(); ++instance)
        countInstance(feedback, cache, instance);
    for (const NodeRef child : graph.children(scope))
        countChild(feedback, graph, child);
    forEachInSubtree(graph, scope, [&](NodeRef node) {
        feedback.anyFocused |= graph.isFocused(node);
        feedback.anyHovered |= graph.isHovered(node);
        if (graph.type(node) != NodeType::Layer) return;
        const bool selected = graph.isSelected(node);
        // What counts as a selection is the number of selected instances, wherever they are. If
        // they all lie outside the scope and no layer below it is selected, no layer passes and
        // layerSymmetry stays the empty summary.
        if (selected || !feedback.anySelected())
            addToSummary(feedback.layerSymmetry, feedback.layerSymmetryTri, graph.getSymmetries(node));
        if (selected)
            addToSummary(feedback.selectedLayerSymmetry, feedback.selectedLayerSymmetryTri, graph.getSymmetries(node));
    });
    return feedback;
}

} // namespace zq
