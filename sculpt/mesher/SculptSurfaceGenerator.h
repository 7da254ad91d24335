#pragma once

#include "sculpt/mesher/SurfaceUploadSink.h"
#include "sculpt/volume/SurfaceUpdater.h"

namespace morvane {

/// Meshes again what the dirty blocks of a state touch, at every level of detail, a chunk to a task. It keeps nothing
/// between updates, so without a sink any number of threads may use one on states of their own.
class SculptSurfaceGenerator final : public SurfaceUpdater {
public:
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

private:
    std::unique_ptr<SurfaceUploadSink> m_sink;
};

} // namespace morvane
