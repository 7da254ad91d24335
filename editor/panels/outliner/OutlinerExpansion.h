#pragma once

#include <cstdint>
#include <vector>

#include "editor/document/graph/NodeRef.h"

namespace zq {

/// Which nodes the outliner shows opened, by slot. A node is collapsed until something expands it, and a slot that a
/// new node takes over starts collapsed, whatever its old node was. It outlives documents, whose slots it does not
/// know.
class OutlinerExpansion {
public:
    /// The entry of the node, made on first use. A null node is reported and gets a flag that is not kept.
    uint8_t& flag(NodeRef node);
    bool isExpanded(NodeRef node) { return flag(node) != 0; }
    void setExpanded(NodeRef node, bool expanded) { flag(node) = expanded ? 1 : 0; }

private:
    struct Entry {
        /// `kNoIdx` while no node has used the slot.
        uint32_t generation = kNoIdx;
        uint8_t expanded = 0;
    };

    std::vector<Entry> m_entries;
};

} // namespace zq
