#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Namespaces.h"
#include "sculpt/ops/warp/MoveToolState.h"

namespace zq {

/// The deformation that the tools want shown on the sculpted surfaces this frame, before any of it is applied: the
/// settings of a warp, and for each instance of the instance cache the run of deformers that it shows. The editor's
/// frame empties it before the tools run and hands it to the renderer after. Main thread.
struct MovePreview {
    struct Range {
        uint32_t firstDeformer = 0;
        uint32_t deformerCount = 0;
    };

    /// Its deformers are those of the tool, not of the instances; only its settings count here.
    MoveToolState state;
    /// In the scene, placed at the instance that shows them.
    std::vector<CoMoveToolStateDeformer> deformers;
    /// By instance-cache index; an instance beyond the end shows none.
    std::vector<Range> instanceRanges;

    void clear();
    /// Gives the instance the run of `count` deformers that starts at the end, and returns it to be filled.
    std::span<CoMoveToolStateDeformer> addRange(int32_t instance, uint32_t count);
    std::span<const CoMoveToolStateDeformer> deformersOf(int32_t instance) const;
};

} // namespace zq
