#include "editor/editing/clipboard/Paste.h"

#include "editor/editing/Editor.h"
#include "editor/editing/clipboard/MaterialStrategy.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/Log.h"
#include "engine/math/Scalar.h"

#include <unordered_map>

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

/// Recreates subtrees of a snapshot in a graph, and brings along each link target and material once.
class PasteContext {
public:
    PasteContext(const NodeGraphCheckpoint& source, NodeGraph& graph, const PasteOptions& options)
        : m_source(source),
          m_graph(graph),
          m_strategy(options.strategy ? *options.strategy : m_ownStrategy),
          m_copyLinkTargets(options.copyLinkTargets) {}

    /// The new last child of `parent`.
    NodeRef pasteNode(uint32_t index, NodeRef parent) {
        const NodeRef node = m_graph.createNodeFrom(m_source, index, parent);
        if (node) fill(node, index);
        return node;
    }

    bool mappedAnything() const { return m_copiedPlatonics || !m_materials.empty(); }

private:
    void fill(NodeRef node, uint32_t index) {
        const NodeType type = m_graph.type(node);
        if (type == NodeType::Link) m_graph.setLinkTarget(node, mapLinkTarget(m_source.linkTarget[index]));
        if (IsFormType(type)) m_graph.setMaterial(node, mapMaterial(m_source.material[index]));
        for (const uint32_t child : m_source.children(index))
            pasteNode(child, node);
    }

    NodeRef mapLinkTarget(uint32_t index) {
        if (const auto known = m_linkTargets.find(index); known != m_linkTargets.end()) return known->second;
        if (!m_copyLinkTargets && canShare(index)) return m_linkTargets[index] = m_source.nodeRef(index);

        // It is known before it is filled, since it may hold a link to itself.
        const NodeRef copy = m_linkTargets[index] = m_graph.createNodeFrom(m_source, index, m_graph.wuji());
        m_copiedPlatonics = true;
        fill(copy, index);
        return copy;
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
        if (const auto known = m_materials.find(handle.slotNumber); known != m_materials.end()) return known->second;
        if (!handle || m_graph.materials().find(handle)) return handle;
        return m_materials[handle.slotNumber] = importMaterial(handle);
    }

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
        return m_graph.writableMaterials().addMaterial(*material);
    }

    const NodeGraphCheckpoint& m_source;
    NodeGraph& m_graph;
    MaterialStrategy_AlwaysCreate m_ownStrategy;
    IMaterialStrategy& m_strategy;
    bool m_copyLinkTargets;
    // By the snapshot's slots.
    std::unordered_map<uint32_t, NodeRef> m_linkTargets;
    std::unordered_map<uint16_t, MaterialHandle> m_materials;
    bool m_copiedPlatonics = false;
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
