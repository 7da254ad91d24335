#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvane {

class SculptLayerManager;
class SculptSurfaceRenderer;

/// One store of the sculpt engine: what it holds and the room that it has, in bytes.
struct SculptMemoryRow {
    /// Holds two "{}", for the size and the capacity in MiB.
    std::string_view label;
    uint64_t size = 0;
    uint64_t capacity = 0;
};

/// What the GPU holds for a manager's layers, in the memory window's order: the block table and the two atlases, the
/// heaps, then the renderer's draw lists. A store that has not been made counts 0. Main thread, while the sculpt
/// thread and the meshing workers go on.
std::vector<SculptMemoryRow> sculptGpuMemoryRows(const SculptLayerManager& manager,
                                                 const SculptSurfaceRenderer* renderer);

} // namespace morvane
