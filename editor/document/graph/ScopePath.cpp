/*
 * Turns a path of nested nodes into poses and checks paths against the graph. The pose methods
 * share one walk, sceneFromScope, which runs from the outermost element inwards; the others add
 * the last node's own pose where its kind calls for it. That walk passes over stale elements,
 * whereas validatePath rejects a path that has one.
 */
#include "editor/document/graph/ScopePath.h"

#include "editor/document/graph/NodeGraph.h"
#include "engine/core/PoseValidation.h"

namespace zq {
namespace {

/// The elements up to and including the one at `offset`.
std::span<const ScopeElement> elementsUpTo(const ScopePath& path, int32_t offset) {
    // Clamped at both ends: of three elements, an offset of -1 keeps two and -5 keeps one. An
    // empty path gives an empty span.
    const auto size = int64_t(path.elements.size());
    return std::span(path.elements).first(std::min(size, std::max<int64_t>(size + offset, 1)));
}

Pose poseIn(const Pose& space, const NodeGraph& graph, NodeRef node) {
    return sanitizePose(space * sanitizePose(graph.getLocalPose(node)));
}

NodeType typeIfLive(const NodeGraph& graph, NodeRef node) {
    return graph.contains(node) ? graph.type(node) : NodeType::NotANode;
}

} // namespace

ScopePath ScopePath::ofRoot(const NodeGraph& graph) {
    return {.elements = {{graph.wuji()}, {graph.root()}}};
}

ScopeElement ScopePath::back() const {
    if (!elements.empty()) return elements.back();
    MORVANE_FAIL("ScopeGet: path is empty!");
    return {{kNoIdx, 0}};
}

void ScopePath::push(ScopeElement element) {
    elements.push_back(element);
    changed = true;
}

void ScopePath::pop() {
    if (MORVANE_VERIFY(!elements.empty())) elements.pop_back();
    changed = true;
}

Pose ScopePath::sceneFromScope(const NodeGraph& graph, int32_t offset) const {
    Pose space;
    Pose lastPose;
    for (const auto& [node, copy] : elementsUpTo(*this, offset)) {
        if (!graph.contains(node)) continue;
        // Here lastPose is still that of the live element before this one, so the copy is placed
        // about the node outside it.
        if (copy != 0) space = graph.getRepetitions(node).instancePoseAbout(lastPose, copy) * space;
        lastPose = poseIn(space, graph, node);
        // Children of a group keep their poses in the same space as the group itself, so just a
        // link opens a new space for what follows.
        if (graph.type(node) == NodeType::Link) space = lastPose;
    }
    return space;
}

Pose ScopePath::sceneFromLeaf(const NodeGraph& graph) const {
    const bool endsInLeaf = !elements.empty() && IsLeafType(typeIfLive(graph, back().node));
    return endsInLeaf ? sceneFromScopeNode(graph) : sceneFromScope(graph);
}

Pose ScopePath::sceneFromScopeNode(const NodeGraph& graph, int32_t offset) const {
    const Pose space = sceneFromScope(graph, offset);
    // The span below would be empty too, and calling back() on it undefined.
    if (elements.empty()) return space;
    const NodeRef node = elementsUpTo(*this, offset).back().node;
    const NodeType type = typeIfLive(graph, node);
    return IsLeafType(type) || IsContainerType(type) ? poseIn(space, graph, node) : space;
}

bool NodeGraph::validatePath(const ScopePath& path, std::string_view* reason) const {
    const auto fail = [&](std::string_view why) {
        if (reason) *reason = why;
        return false;
    };
    NodeRef previous;
    for (const auto& [node, copy] : path.elements) {
        if (!contains(node)) return fail("ref");
        const bool followsLink = previous && type(previous) == NodeType::Link;
        // A target's parent is not the link that shows it, so after a link the link's target is
        // compared instead. For the first element previous is null, so it must have no parent.
        if (followsLink ? !linkTarget(previous).isSameHandle(node) : parent(node) != previous) return fail("parent");
        if (copy < 0 || copy >= getRepetitions(node).copyCount()) return fail("mirage");
        previous = node;
    }
    return true;
}

// For a platonic node the answer is the link it was reached through. The pointer leads into the
// path's elements and is lost when they change.
const ScopeElement* NodeGraph::checkScopePath(const ScopePath& path) const {
    if (path.elements.empty()) return nullptr;
    const ScopeElement* last = &path.elements.back();
    if (!contains(last->node)) return nullptr;
    if (!isPlatonic(last->node)) return last;

    if (!MORVANE_VERIFY(path.elements.size() > 1, "Invalid path")) return nullptr;
    const ScopeElement* link = last - 1;
    if (!contains(link->node)) return nullptr;
    if (type(link->node) == NodeType::Link) return link;
    MORVANE_FAIL("Corrupt path: direct path to platonic via {}", type(link->node));
    return nullptr;
}

} // namespace zq
