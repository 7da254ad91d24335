#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace morvane {

struct LayerInstanceParams;

/// The overlaps that the live boolean preview cuts, as the application lists them every frame. Each number is the
/// position of an instance in the frame's list.
struct SculptOverlapPairs {
    using Pair = std::pair<uint32_t, uint32_t>;
    /// A layer that a boolean marks, and a layer that it acts on.
    std::vector<Pair> booleanWithTarget;
    /// Two marked layers that overlap.
    std::vector<Pair> booleanWithBoolean;

    bool empty() const { return booleanWithTarget.empty() && booleanWithBoolean.empty(); }
    void clear() {
        booleanWithTarget.clear();
        booleanWithBoolean.clear();
    }
};

/// The neighbour lists through which the surface program finds, for each record, the others that it must sample, and
/// the runs of them in the records' boolean fields. `pairs` name records of `params`. Two lists share the buffer: first
/// the targets of each marked record, then for every record the marked ones that act on it, with both directions of
/// each pair of marked records. Without pairs it holds one unused word, so that it can be bound.
std::vector<uint32_t> buildNeighbourLists(std::span<LayerInstanceParams> params, const SculptOverlapPairs& pairs);

} // namespace morvane
