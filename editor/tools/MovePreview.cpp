/*
 * Stores the deformers of all instances in one vector, with a table of runs by instance index that
 * `addRange` writes and `deformersOf` reads.
 */
#include "editor/tools/MovePreview.h"

namespace zq {

void MovePreview::clear() {
    state = {};
    deformers.clear();
    instanceRanges.clear();
}

std::span<CoMoveToolStateDeformer> MovePreview::addRange(int32_t instance, uint32_t count) {
    // Growing the vector may move it, which invalidates spans returned earlier, so fill each run
    // before adding the next.
    const auto first = static_cast<uint32_t>(deformers.size());
    deformers.resize(first + count, {Pose(), Pose()});
    if (instanceRanges.size() <= size_t(instance)) instanceRanges.resize(size_t(instance) + 1);
    instanceRanges[size_t(instance)] = {first, count};
    return std::span(deformers).subspan(first, count);
}

std::span<const CoMoveToolStateDeformer> MovePreview::deformersOf(int32_t instance) const {
    if (instance < 0 || size_t(instance) >= instanceRanges.size()) return {};
    const Range range = instanceRanges[size_t(instance)];
    return std::span(deformers).subspan(range.firstDeformer, range.deformerCount);
}

} // namespace zq
