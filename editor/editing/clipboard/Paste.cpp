#include "editor/editing/clipboard/Paste.h"

#include "editor/editing/Editor.h"
#include "editor/editing/clipboard/MaterialStrategy.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/Log.h"
#include "engine/math/Scalar.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zq {
namespace {

/// Whether repetitions about the one frame look the same about the other.
bool originsMatch(const Pose& a, const Pose& b) {
    constexpr float kNearOrigin = 0.01f;
    constexpr float kAbsoluteTolerance = 0.001f;
    constexpr float kRelativeTolerance = 0.0001f;
    constexpr float kDegreesTolerance = 3;
    constexpr float kScaleTolerance = 0.001f;

    const float reach = std::max(length(a.position), length(b.position));
    const Quat turn = alignHemisphere(a.rotation * b.rotation.inverse(), Quat());
    return distance(a.position, b.position) < (reach > kNearOrigin ? kRelativeTolerance * reach : kAbsoluteTolerance) &&
           toDegrees(rotationAngle(turn)) < kDegreesTolerance && std::abs(a.scale / b.scale - 1) < kScaleTolerance;
}

/// The sibling after the last selected child; null means the end.
NodeRef pasteInsertionPoint(const NodeGraph& graph, NodeRef scope) {
    for (const NodeRef child : graph.childrenReversed(scope))
        if (graph.isSelected(child)) return graph.getNextSibling(child);
    return {};
}

void disableRepetition(NodeGraph& graph, NodeRef node) {
    Repetition repetition = graph.getRepetitions(node);
    repetition.mirrorEnable = repetition.radialEnable = false;
    graph.setRepetitions(node, repetition);
}

/// Recreates subtrees of a snapshot in a graph, and brings along each link target and material once. A damaged
/// snapshot is reported and its bad nodes are left out, with what lies below them; the rest is pasted.
class PasteContext {
public:
    PasteContext(const NodeGraphCheckpoint& source, NodeGraph& graph, const PasteOptions& options)
        : m_source(source),
          m_graph(graph),
          m_strategy(options.strategy ? *options.strategy : m_ownStrategy),
          m_copyLinkTargets(options.copyLinkTargets),
          m_sharedLinkTargets(options.sharedLinkTargets) {}

    /// The new last child of `parent`, or null when the snapshot has no node at `index` that can be pasted.
    NodeRef pasteNode(uint32_t index, NodeRef parent) {
        if (!isUsedSlot(index)) return {};
        if (m_nodeMap.contains(index)) {
            MORVANE_FAIL("Unexpected cycle!");
            return {};
        }
        // Known while it is pasted, so that a link that leads back to it is met as a cycle.
        m_nodeMap[index] = {};
        NodeRef target;
        if (m_source.items[index].type == NodeType::Link) target = mapLinkTarget(m_source.linkTarget[index]);
        // A link without its target would show nothing, and the document could not be kept.
        const bool complete = m_source.items[index].type != NodeType::Link || target;
        const NodeRef node = complete ? m_graph.createNodeFrom(m_source, index, parent) : NodeRef{};
        if (!node) {
            m_nodeMap.erase(index);
            return {};
        }
        // It is known before it is filled, since what lies below it may link to it.
        m_nodeMap[index] = node;
        if (target) m_graph.setLinkTarget(node, target);
        if (IsFormType(m_graph.type(node))) m_graph.setMaterial(node, mapMaterial(m_source.material[index]));
        pasteChildren(index, node);
        return node;
    }

    bool mappedAnything() const { return m_copiedPlatonics > 0 || !m_materialMap.empty(); }

private:
    bool isUsedSlot(uint32_t index) const {
        if (index >= m_source.count()) {
            MORVANE_FAIL("Bad nr (oob)");
            return false;
        }
        if (m_source.items[index].isFree()) {
            MORVANE_FAIL("Bad nr (free)");
            return false;
        }
        return true;
    }

    /// In sibling order. A ring that meets a slot it cannot read, or one it has passed, ends there.
    void pasteChildren(uint32_t index, NodeRef node) {
        const uint32_t first = m_source.firstChild[index];
        std::unordered_set<uint32_t> ring;
        for (uint32_t child = first; child != kNoIdx;) {
            if (!isUsedSlot(child)) return;
            if (m_nodeMap.contains(child) || !ring.insert(child).second) {
                MORVANE_FAIL("Unexpected cycle!");
                return;
            }
            pasteNode(child, node);
            child = m_source.nextSibling[child];
            if (child == first) return;
        }
    }

    NodeRef mapLinkTarget(uint32_t index) {
        if (!m_nodeMap.contains(index) && isUsedSlot(index)) {
            if (sharesLinkTarget(index) && canShare(index))
                m_nodeMap[index] = m_source.nodeRef(index);
            else if (pasteNode(index, m_graph.wuji()))
                ++m_copiedPlatonics;
        }
        return mappedNode(index);
    }

    /// What the node at `index` became; null for none.
    NodeRef mappedNode(uint32_t index) const {
        if (index == kNoIdx) return {};
        const auto found = m_nodeMap.find(index);
        if (found == m_nodeMap.end()) {
            MORVANE_FAIL("Internal error: expected {:x} to have been pasted already", index);
            return {};
        }
        if (!found->second) MORVANE_FAIL("Unexpected cycle!");
        return found->second;
    }

    bool sharesLinkTarget(uint32_t index) const {
        return !m_copyLinkTargets ||
               std::ranges::any_of(m_sharedLinkTargets, [index](NodeRef shared) { return shared.index == index; });
    }

    bool canShare(uint32_t index) const {
        const NodeRef live = m_graph.resolve(m_source.nodeRef(index));
        const NodeType type = m_source.items[index].type;
        if (!live)
            logInfo("Paste by-ref, does not exist: {:x}", index);
        else if (!m_graph.isPlatonic(live))
            logInfo("Paste by-ref, parent mismatch {:x} vs {:x}", m_graph.parent(live).index, kWujiIdx);
        else if (m_graph.type(live) != type)
            logWarning("UNEXPECTED: Paste by-ref, type mismatch {} vs {}", m_graph.type(live), type);
        else
            return true;
        return false;
    }

    MaterialHandle mapMaterial(MaterialHandle handle) {
        // By slot and generation: a stale handle must not stand for the live material of its slot.
        const uint32_t key = materialKey(handle);
        if (const auto known = m_materialMap.find(key); known != m_materialMap.end()) return known->second;
        // Within one document the material is still there, and is the one meant.
        if (!handle || m_graph.materials().find(handle)) return handle;
        return m_materialMap[key] = importMaterial(handle);
    }

    static uint32_t materialKey(MaterialHandle handle) { return uint32_t(handle.generation) << 16 | handle.slotNumber; }

    MaterialHandle importMaterial(MaterialHandle handle) {
        const MaterialList::Entry* material = m_source.materials->find(handle);
        if (!material) {
            logSevere("Clipboard not self-consistent; missing material");
            return m_graph.materials().firstUsedHandle();
        }
        const MaterialHandle existing = m_strategy.resolve(m_graph, handle, *material);
        if (existing && MORVANE_VERIFY(m_graph.materials().find(existing) != nullptr,
                                       "IMaterialStrategy returned an invalid material"))
            return existing;
        return MaterialList::makeWritable(m_graph.sharedMaterials()).addMaterial(*material);
    }

    const NodeGraphCheckpoint& m_source;
    NodeGraph& m_graph;
    MaterialStrategy_AlwaysCreate m_ownStrategy;
    IMaterialStrategy& m_strategy;
    bool m_copyLinkTargets;
    const std::vector<NodeRef>& m_sharedLinkTargets;
    // By the snapshot's slots: the nodes pasted so far, and the link targets shared as they are.
    std::unordered_map<uint32_t, NodeRef> m_nodeMap;
    std::unordered_map<uint32_t, MaterialHandle> m_materialMap;
    /// Link targets pasted under the pseudo-root.
    int32_t m_copiedPlatonics = 0;
};

/// From the poses that the entry keeps for a node to those of its selected copy in the space `sceneFromScope`.
Pose pasteTransform(const ClipboardEntry& entry, ClipboardNode copied, const Pose& sceneFromScope) {
    if (copied.copy <= 0)
        return sceneFromScope == entry.sceneFromScope ? Pose() : relativePose(sceneFromScope, entry.sceneFromScope);
    const Repetition& repetition = entry.snapshot->repetitions[copied.node.index];
    const Pose toCopy = repetition.instancePoseAbout(entry.sceneFromScopeNode, copied.copy);
    return relativePose(sceneFromScope, toCopy * entry.sceneFromScope);
}

} // namespace

PasteResult pasteClipboardEntry(XaGroupRef group, Editor& editor, const ClipboardEntry& entry,
                                const PasteOptions& options) {
    const NodeRef scope = editor.scopeNode();
    if (!scope || entry.nodes.empty()) return {};
    if (!MORVANE_VERIFY(entry.holdsCsgMembers() == editor.isScopeInCsg() && IsContainerType(editor.scopeGetType()),
                        "Trying to paste incompatible layers in a CSG tree"))
        return {};
    const bool keepRepetitions = originsMatch(editor.sceneFromScopeNode(), entry.sceneFromScopeNode);
    if (!keepRepetitions) logInfo("Disabling repetition: origins are different");

    group.checkpoint();
    NodeGraph& graph = editor.graph();
    PasteContext context(*entry.snapshot, graph, options);
    const NodeRef before = pasteInsertionPoint(graph, scope);
    PasteResult result;
    for (const ClipboardNode& copied : entry.nodes) {
        const NodeRef pasted = context.pasteNode(copied.node.index, scope);
        if (!pasted) {
            logWarning("Unexpected: node failed to paste");
            continue;
        }
        graph.insertBefore(pasted, before);
        transformSubtree(graph, pasted, pasteTransform(entry, copied, editor.sceneFromScope()));
        if (!keepRepetitions) disableRepetition(graph, pasted);
        result.nodes.push_back({pasted});
    }

    if (options.refresh && context.mappedAnything()) {
        logInfo("Refreshing clipboard");
        result.refreshedEntry = ClipboardEntry::create(editor.scopePath(), graph, options.viewPose, result.nodes);
    }
    return result;
}

ClipboardEntryRef Editor::makeClipboardEntry(const Pose& viewPose) const {
    std::vector<ClipboardNode> selected = selectedChildrenOfScope(m_scopePath, m_graph);
    return selected.empty() ? nullptr : ClipboardEntry::create(m_scopePath, m_graph, viewPose, std::move(selected));
}

bool Editor::copySelection(const Pose& viewPose) {
    ClipboardEntryRef entry = makeClipboardEntry(viewPose);
    if (entry) m_clipboard = entry;
    return entry != nullptr;
}

std::vector<ClipboardNode> Editor::pasteClipboard(XaGroupRef group, const ClipboardEntry& entry,
                                                  IMaterialStrategy* strategy) {
    std::vector<ClipboardNode> pasted = pasteClipboardEntry(group, *this, entry, {.strategy = strategy}).nodes;
    if (!pasted.empty()) clearSelection(group);
    for (const ClipboardNode& each : pasted)
        selectSubtree(m_graph, each.node);
    return pasted;
}

} // namespace zq
