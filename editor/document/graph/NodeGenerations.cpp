/*
 * Finds a slot's counter in one static table, grown on demand: slot 7 needs 8 entries.
 */
#include "editor/document/graph/NodeGenerations.h"

#include "engine/core/containers/StableArray.h"

namespace zq {

uint32_t& nextGeneration(uint32_t slot) {
    static morvane::StableArray<uint32_t> nextGen;
    if (slot >= nextGen.size()) nextGen.resize(slot + 1);
    return nextGen[slot];
}

} // namespace zq
