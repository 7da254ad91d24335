// The list of instances, and the questions that are asked of it. InstancePasses.cpp fills in the other columns.

#include "editor/document/instances/InstanceCache.h"

#include "editor/document/forms/FormBigData.h"
#include "engine/core/Timers.h"

namespace zq {
namespace {

void resizeAll(uint32_t size, auto&... columns) {
    (columns.resize(size), ...);
}

} // namespace

/// Numbers the occurrences. This is the only walk of the graph: every pass after it runs along the list.
class InstanceCache::Builder {
public:
    Builder(InstanceCache& cache, const NodeGraph& graph)
        : m_cache(cache), m_graph(graph), m_linkDepth(graph.count()) {}

    /// False when the cache is full.
    bool addCopies(NodeRef node, int32_t parent, NodeRef viaLink = {}) {
        if (!m_graph.deref(node)) return true;
        const int32_t copyCount = m_graph.getRepetitions(node).copyCount();
        for (int32_t copy = 0; copy < copyCount; ++copy) {
            const int32_t instance = m_cache.count();
            // Tested before the first push, so that the columns filled here keep equal lengths
            // when the walk stops.
            if (uint32_t(instance) == m_cache.m_capacity) return false;
            m_cache.node.push_back(node);
            m_cache.viaLink.push_back(viaLink);
            m_cache.copyIndex.push_back(copy);
            m_cache.parentInstance.push_back(parent);
            m_cache.subtreeSize.push_back(1);
            m_cache.m_reentersTarget.push_back(false);

            const bool fits = addContent(node, instance);
            // Written even when the cache filled up below, so that the subtree ranges of a cut-off
            // list still end inside it. With instance 4 and three instances below it, count is 8
            // and the size 4.
            m_cache.subtreeSize[instance] = m_cache.count() - instance;
            if (!fits) return false;
        }
        return true;
    }

private:
    bool addContent(NodeRef node, int32_t instance) {
        const NodeType type = m_graph.type(node);
        if (type == NodeType::Link) return addTarget(node, instance);
        if (IsContainerType(type)) {
            for (const NodeRef child : m_graph.children(node))
                if (!addCopies(child, instance)) return false;
        } else if (!IsLeafType(type)) {
            MORVANE_FAIL("Unknown type {}", type);
        }
        return true;
    }

    // Puts the target's occurrence below the link's instance. The depth is counted for each
    // target, so a platonic node that contains a link to itself is opened kMaxLinkDepth times, and
    // the next link to it stays without children.
    bool addTarget(NodeRef link, int32_t instance) {
        const NodeRef target = m_graph.deref(m_graph.linkTarget(link));
        if (!target || m_linkDepth[target.index] == NodeGraph::kMaxLinkDepth) return true;
        m_cache.m_reentersTarget[instance] = m_linkDepth[target.index]++ > 0;
        const bool fits = addCopies(target, instance, link);
        // Undone on the way out, so that links side by side can show the same target without using
        // up the depth.
        --m_linkDepth[target.index];
        return fits;
    }

    InstanceCache& m_cache;
    const NodeGraph& m_graph;
    /// By slot: how often a platonic node is open on the way down.
    std::vector<uint8_t> m_linkDepth;
};

void InstanceCache::rebuild(const NodeGraph& graph) {
    const ScopedTimer timer("Graph");
    resizeAll(0, node, viaLink, copyIndex, parentInstance, subtreeSize, m_reentersTarget);
    if (!Builder(*this, graph).addCopies(graph.root(), kNoInstance))
        MORVANE_FAIL("ZqW: The scene has more than {} instances; the rest are not shown", m_capacity);

    // The length is known only now. These columns are sized here, not computed, and
    // m_nodeInstances must have its size before indexByNode writes to it.
    resizeAll(count(), inScope, owner, hovered, focused, ownerSelected, selected, selectedCopy, active, preciseHovered,
              linkHovered, linkSelected, hidden, boolean, csgParams, pose, localBounds, sceneBounds, formEntry,
              modelEntry, sdFunction, primitiveHash, camera, m_childSpace, m_nodeInstances);
    indexByNode(graph.count());
}

// A counting sort of the instances by slot: count, give each slot a start, then fill. Instances in
// slots 1, 3, 1 give slot 1 the start 0 and slot 3 the start 2, and the list becomes 0, 2, 1.
void InstanceCache::indexByNode(uint32_t slotCount) {
    m_nodeInstanceRange.resize(0);
    m_nodeInstanceRange.resize(slotCount);
    for (const NodeRef shown : node)
        ++m_nodeInstanceRange[shown.index].count;

    int32_t total = 0;
    for (InstanceRange& range : m_nodeInstanceRange) {
        range.first = total;
        // The count goes back to zero to serve as the fill position in the next loop.
        total += std::exchange(range.count, 0);
    }
    for (int32_t instance = 0; instance < count(); ++instance) {
        InstanceRange& range = m_nodeInstanceRange[node[instance].index];
        m_nodeInstances[range.first + range.count++] = instance;
    }
}

// Clearing comes last, since update relies on the dirty bits and the changed flag to tell which
// passes to redo.
void InstanceCache::refresh(NodeGraph& graph, ScopePath& scopePath, const InstanceUpdateOptions& options) {
    graph.propagateDirty();
    update(graph, scopePath, options);
    graph.clearDirty();
    scopePath.changed = false;
}

void InstanceCache::clearOwners() {
    std::fill(owner.begin(), owner.end(), kNoInstance);
}

std::span<const int32_t> InstanceCache::instancesOf(NodeRef wanted) const {
    if (wanted.index >= m_nodeInstanceRange.size()) return {};
    const auto [first, count] = m_nodeInstanceRange[wanted.index];
    // The slot may have passed to another node since the list was built; comparing generations
    // keeps the new node from getting the old one's instances.
    if (count == 0 || !node[m_nodeInstances[first]].isSameHandle(wanted)) return {};
    return {&m_nodeInstances[first], size_t(count)};
}

int32_t InstanceCache::findInstance(const ScopePath& path) const {
    if (!MORVANE_VERIFY(path.elements.size() >= 2 && path.elements[0].node.index == kWujiIdx, "Invalid path"))
        return kNoInstance;

    // kNoInstance is the parent of the root's instance and, being -1, also lets the first search
    // start at instance 0. The pseudo-root has no instance, so its element is skipped.
    int32_t found = kNoInstance;
    for (const ScopeElement& element : std::span(path.elements).subspan(1)) {
        // Instances are in pre-order, so the children of an instance come after it.
        const std::span<const int32_t> instances = instancesOf(element.node);
        const auto match =
            std::find_if(std::upper_bound(instances.begin(), instances.end(), found), instances.end(),
                         [&](int32_t i) { return parentInstance[i] == found && copyIndex[i] == element.copy; });
        if (match == instances.end()) return kNoInstance;
        found = *match;
    }
    return found;
}

// Climbs from the inside out and then reverses. A target's parent instance is its link, so both
// end up in the path.
ScopePath fullPathOfInstance(const NodeGraph& graph, const InstanceCache& cache, int32_t instance) {
    ScopePath path;
    for (; instance != kNoInstance; instance = cache.parentInstance[instance])
        path.push({cache.node[instance], cache.copyIndex[instance]});
    path.push({graph.wuji()});
    std::reverse(path.elements.begin(), path.elements.end());
    return path;
}

std::vector<InstanceCache::Instance> InstanceCache::collectLayers(auto&& accept) const {
    std::vector<Instance> layers;
    // A CSG tree with children has instances below it and so is not a leaf here; an empty one can
    // pass.
    for (int32_t i = 0; i < count(); ++i)
        if (formEntry[i] && isLeaf(i) && !hidden[i] && accept(i)) layers.push_back({node[i], pose[i], formEntry[i]});
    return layers;
}

std::vector<InstanceCache::Instance> InstanceCache::layerInstances(uint8_t flag) const {
    return collectLayers([&](int32_t i) { return inScope[i] && boolean[i] == flag; });
}

std::vector<InstanceCache::Instance> InstanceCache::selectedLayerInstances() const {
    return collectLayers([&](int32_t i) { return selected[i] && inScope[i] && !boolean[i]; });
}

FormBigDataEntry* InstanceCache::Instance::getFormEntry(const NodeGraph& graph) const {
    // Without the contains check, a slot that has passed to another node would yield that node's
    // form.
    return graph.contains(node) ? graph.columns().form[node.index].tryGet() : nullptr;
}

} // namespace zq
