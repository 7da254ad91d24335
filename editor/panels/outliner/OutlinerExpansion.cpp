/*
 * Finds a node's flag by slot index, resetting an entry whose generation is not the node's.
 */
#include "editor/panels/outliner/OutlinerExpansion.h"

#include "engine/core/Assert.h"

namespace zq {

uint8_t& OutlinerExpansion::flag(NodeRef node) {
    if (!MORVANE_VERIFY(node, "Null key!")) {
        static uint8_t dummy;
        // An earlier caller may have set it.
        dummy = 0;
        return dummy;
    }
    // Growing can move the entries, so references returned earlier may dangle.
    if (node.index >= m_entries.size()) m_entries.resize(size_t(node.index) + 1);
    Entry& entry = m_entries[node.index];
    if (entry.generation != node.generation) entry = {.generation = node.generation, .expanded = 0};
    return entry.expanded;
}

} // namespace zq
