#pragma once

#include "engine/core/containers/Cow.h"
#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/mesher/MeshingScratch.h"
#include "sculpt/mesher/SurfaceUploadSink.h"
#include "sculpt/volume/SurfaceUpdater.h"

namespace morvane {

/// Meshes again what the dirty blocks of a state touch, at every level of detail, a chunk to a task. It keeps nothing
/// between updates, so without a sink any number of threads may use one on states of their own.
class SculptSurfaceGenerator final : public SurfaceUpdater {
public:
    /// What the chunk tasks of one update share. They only read it.
    struct MeshingPass;

    explicit SculptSurfaceGenerator(std::unique_ptr<SurfaceUploadSink> sink = {}) : m_sink(std::move(sink)) {}

    /// The `SurfaceUpdaterFactory` of a manager whose layers are not drawn.
    static std::unique_ptr<SurfaceUpdater> make(SculptLayerManager&);
    /// For a temporary volume that needs a mesh but is never drawn.
    static SculptSurfaceGenerator& withoutUploads();

    void updateSurface(SculptState& state, const SparseSdfBlocksSet& dirty, uint32_t fillColor,
                       ComposedProgressTracker* progress) override;
    void onSculptThreadStart() override;
    void onSculptThreadEnd() override;

    /// Where the meshes go; null for a volume that is never drawn.
    SurfaceUploadSink* sink() const { return m_sink.get(); }

    /// The chunk's new record, or null when it stays as it is. Any worker; `worker` names the worker's staging.
    static cow<SurfaceChunk> meshChunk(const MeshingPass& pass, ChunkKey key, uint32_t worker);
    /// The voxels that the meshes of the chunk read. Solid blocks read as `fillColor`.
    static MeshingScratch gatherNeighbourhood(const BlockMap& blocks, ChunkKey chunk, uint32_t fillColor);
    /// Meshes the block of a level whose lowest corner is the voxel block `key`, which lies in the grid's chunk: its
    /// regular cells and, above level 0 and unless those have no triangle, the transition cells of its six faces.
    static MeshBlock meshBlock(const MeshingScratch& grid, BlockKey key, int level);

    /// Where the surface crosses the edge of `length` voxels, a power of two, that runs from `from` along `Axis` and
    /// has one end inside. It narrows the edge down to two neighbouring voxels, so that the vertices of all levels lie
    /// on the same surface. The colour is that of the inner voxel.
    template <int Axis>
    static EdgeCrossing edgeCrossing(const MeshingScratch& grid, Vec3i from, int length) {
        float near = grid.distance(from);
        if (near == 0) return {0, grid.color(from)};

        const int start = from[Axis];
        for (int half = length / 2; half > 0; half /= 2) {
            Vec3i middle = from;
            middle[Axis] += half;
            const float sample = grid.distance(middle);
            if (isInsideDistance(sample) != isInsideDistance(near)) continue;
            from = middle;
            near = sample;
        }
        Vec3i to = from;
        ++to[Axis];
        const float far = grid.distance(to);
        return {static_cast<float>(from[Axis] - start) + snappedFraction(near, far),
                grid.color(far > near ? from : to)};
    }

private:
    /// Where the line through two distances meets zero. It is rounded so that adding any voxel coordinate within a
    /// chunk is exact: blocks of different levels then give a shared vertex the very same position.
    static float snappedFraction(float near, float far) {
        constexpr float kStepsPerVoxel = 65536;
        const float fraction = near / (near - far);
        if (!(fraction > 0)) return 0;
        return static_cast<float>(static_cast<int>(fraction * kStepsPerVoxel + 0.5f)) / kStepsPerVoxel;
    }

    std::unique_ptr<SurfaceUploadSink> m_sink;
};

} // namespace morvane
