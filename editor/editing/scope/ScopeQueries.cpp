// The scope path: what it says, and the changes that touch nothing else.

#include "editor/document/graph/NodeIcon.h"
#include "editor/editing/Editor.h"

namespace zq {

Pose computeSceneFromScopePath(const NodeGraph& graph, std::span<const ScopeElement> path) {
    if (!MORVANE_VERIFY(!path.empty(), "computeSceneFromScopePath: missing path")) return {};
    return ScopePath{.elements = {path.begin(), path.end()}}.sceneFromScopeNode(graph);
}

// A scope entered through a link has the link just below it in the path, so for a path ending in
// link, target this gives the link. At root length the scope itself is returned, and no outer
// element is looked at.
ScopeElement Editor::scopeGetInstanceNode() const {
    const auto& elements = m_scopePath.elements;
    if (elements.size() <= kRootPathLength) return scopeGet();
    const ScopeElement outer = elements[elements.size() - 2];
    if (!MORVANE_VERIFY(m_graph.contains(outer.node), "Invalid element in scope path")) return {};
    return m_graph.type(outer.node) == NodeType::Link ? outer : scopeGet();
}

NodeType Editor::scopeGetType() const {
    const NodeRef scope = m_graph.resolve(scopeGet().node);
    return scope ? m_graph.type(scope) : NodeType::NotANode;
}

// Searches from the root inwards, so of nested trees the outermost is returned. An element whose
// node is gone ends the search.
NodeRef Editor::getScopeCsgTree() const {
    for (const ScopeElement& element : m_scopePath.elements) {
        if (!m_graph.deref(element.node)) break;
        if (m_graph.type(element.node) == NodeType::DynamicCsgTree) return element.node;
    }
    return {};
}

bool Editor::isScopeInCsg() const {
    const NodeRef scope = m_graph.resolve(scopeGet().node);
    return scope && m_graph.isCsgContext(scope);
}

Aabb3f Editor::getScopeBound() const {
    const NodeRef scope = m_graph.resolve(scopeGet().node);
    if (!MORVANE_VERIFY(!scope.isNull(), "getScopeBound: Invalid scope.")) return {};
    // A scope can have several instances; the first is enough here because the bounds are local.
    const auto instances = m_instanceCache.instancesOf(scope);
    if (!MORVANE_VERIFY(!instances.empty(), "getScopeBound: Missing scope instance?")) return {};
    return m_instanceCache.localBounds[instances.front()];
}

void Editor::assignScopePath(std::vector<ScopeElement> elements) {
    m_scopePath = {.elements = std::move(elements)};
}

void Editor::doScopeOut() {
    if (MORVANE_VERIFY(m_scopePath.elements.size() >= kRootPathLength,
                       "DoScopeOut: path only has one item, shouldn't be popping it!"))
        m_scopePath.pop();
}

// The depth is the index of the element that becomes the scope. With four elements, depth 1 keeps
// two; 0 and below are refused, and so is 3, which is the scope already.
bool Editor::scopeOutToDepth(int depth) {
    if (depth <= 0 || depth >= std::ssize(m_scopePath.elements) - 1) return false;
    m_scopePath.elements.resize(depth + 1);
    m_scopePath.changed = true;
    return true;
}

void Editor::forEachScopeElement(const std::function<void(int32_t position, SvgIcon icon, const LocId& name,
                                                          bool enteredThroughLink)>& visit) const {
    const auto& elements = m_scopePath.elements;
    // Positions index the whole path, as scopeOutToDepth expects, so they can skip numbers: a link
    // at 2 with its target at 3 gives one visit, for 3, with enteredThroughLink true.
    for (size_t position = kRootPathLength; position < elements.size(); ++position) {
        const NodeRef node = m_graph.deref(elements[position].node);
        if (!node || m_graph.type(node) == NodeType::Link) continue;
        const NodeRef outer = m_graph.resolve(elements[position - 1].node);
        const bool throughLink = outer && m_graph.type(outer) == NodeType::Link;
        visit(int32_t(position), nodeIcon(m_graph, node), m_graph.getDisplayName(node), throughLink);
    }
}

// Pops until the path validates and doesn't end on a link. If the target of a link has gone,
// popping it leaves the link last, which is no scope, so that goes as well. Should even the root
// part be unsound, a new root path replaces it.
void Editor::repairScopePath() {
    const auto isSound = [&] { return m_graph.validatePath(m_scopePath) && scopeGetType() != NodeType::Link; };
    while (m_scopePath.elements.size() > kRootPathLength && !isSound())
        m_scopePath.pop();
    if (!MORVANE_VERIFY(isSound(), "WTF")) m_scopePath = ScopePath::ofRoot(m_graph);
}

} // namespace zq
