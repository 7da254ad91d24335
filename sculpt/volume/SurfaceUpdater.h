#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace morvane {

class ComposedProgressTracker;
class SculptLayerManager;
class SculptState;
class SparseSdfBlocksSet;

/// Derives the surface of a volume: its meshes, and whatever draws them. One serves all the layers of a manager, and is
/// called on the sculpt thread only.
class SurfaceUpdater {
public:
    virtual ~SurfaceUpdater() = default;

    /// Brings `surface`, `gpu`, `bounds` and `statistics` of `state` up to date with the `dirty` blocks, which include
    /// those that were removed. The caller owns `state` alone, but what it points to may be shared with older states.
    /// The level set publishes the state afterwards. Solid blocks read as `fillColor`. `progress` may be null.
    virtual void updateSurface(SculptState& state, const SparseSdfBlocksSet& dirty, uint32_t fillColor,
                               ComposedProgressTracker* progress) = 0;

    /// Before the first job, and after the last one has been run or discarded.
    virtual void onSculptThreadStart() {}
    virtual void onSculptThreadEnd() {}
};

/// Called while the manager is constructed, once its pools and its update queue exist.
using SurfaceUpdaterFactory = std::function<std::unique_ptr<SurfaceUpdater>(SculptLayerManager&)>;

} // namespace morvane
