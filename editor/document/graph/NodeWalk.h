#pragma once

#include "editor/document/graph/NodeGraph.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace zq {

enum class FollowLinks : bool { No, Yes };

/// The nodes that a walk has yet to visit, the last on top. The first `kInline` are kept in place, so that a walk of a
/// shallow tree allocates nothing; those beyond go to the heap.
class NodeStack {
public:
    static constexpr size_t kInline = 16;

    NodeStack() = default;
    NodeStack(std::initializer_list<NodeRef> nodes) { pushAll(nodes); }
    NodeStack(std::span<const NodeRef> nodes) { pushAll(nodes); }
    NodeStack(const std::vector<NodeRef>& nodes) { pushAll(nodes); }

    bool empty() const { return m_inlineCount == 0; }
    size_t size() const { return m_inlineCount + m_spilled.size(); }
    void push(NodeRef node) {
        if (m_inlineCount < kInline)
            m_inline[m_inlineCount++] = node;
        else
            m_spilled.push_back(node);
    }
    NodeRef pop() {
        if (!m_spilled.empty()) {
            const NodeRef top = m_spilled.back();
            m_spilled.pop_back();
            return top;
        }
        return m_inline[--m_inlineCount];
    }

private:
    void pushAll(std::span<const NodeRef> nodes) {
        for (const NodeRef node : nodes)
            push(node);
    }

    std::array<NodeRef, kInline> m_inline{};
    size_t m_inlineCount = 0;
    /// Above the inline ones; empty while they have room.
    std::vector<NodeRef> m_spilled;
};

/// Visits the nodes of the `stack` and what lies below them in pre-order, the last first. The visitor answers whether
/// to go below the node, and may delete it. A link leads to its target's children, once for each target.
void walkNodeTree(const NodeGraph& graph, NodeStack stack, FollowLinks followLinks,
                  const std::function<bool(NodeRef)>& visit);

/// Nothing when none or several of the node's children are focused.
std::optional<NodeRef> soleFocusedChild(const NodeGraph& graph, NodeRef node);

} // namespace zq
