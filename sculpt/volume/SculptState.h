#pragma once

#include <memory>

#include "engine/math/Aabb.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {

class LockedFifoQueue;
/// The meshes of a state, by chunk. Defined by sculpt/mesher.
class SurfaceMap;
struct SculptRaytraceData;
/// What the GPU holds of a state. Defined by sculpt/render.
struct SculptGpuState;

/// Sums over the meshes of a state.
struct SurfaceStatistics {
    uint32_t indexCount = 0;
    uint32_t indexCountLevel0 = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexCountLevel0 = 0;
};

/// The volume of a layer at one moment, with the surface derived from it. It is held through `cow`, so a holder may
/// read it on any thread while the layer is edited further.
class SculptState {
public:
    /// An empty state. With a `releaseQueue`, a state that is dropped off the sculpt thread is taken apart there.
    SculptState(std::shared_ptr<SculptAllocator> pools, float resolution,
                std::shared_ptr<LockedFifoQueue> releaseQueue = {});
    SculptState(const SculptState&) = default;
    SculptState& operator=(const SculptState&) = delete;
    ~SculptState();

    /// An empty state in the same pools.
    cow<SculptState> makeEmpty(float resolution) const;

    BlockMap blocks;
    /// Voxels per unit of the layer's space.
    float resolution;

    // The `SurfaceUpdater` writes the rest. It describes the blocks as they were at the last surface update.

    /// Null until there has been a surface.
    std::shared_ptr<const SurfaceMap> surface;
    std::shared_ptr<const SculptGpuState> gpu;
    /// What the ray tracer walks, once built for some surface of the layer; copies carry it until it is rebuilt or
    /// released.
    std::shared_ptr<const SculptRaytraceData> raytrace;
    /// Of the surface, in voxels.
    Aabb3f bounds;
    SurfaceStatistics statistics;

private:
    std::shared_ptr<LockedFifoQueue> m_releaseQueue;
};

using SculptStateRef = cow<SculptState>;

/// The distance at a voxel, which may lie beyond the domain.
inline float stateDistance(const SculptState& state, const Vec3i& voxel) {
    return state.blocks.distance(voxel);
}

} // namespace morvane
