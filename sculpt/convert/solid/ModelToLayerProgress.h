#pragma once

#include <atomic>
#include <memory>

#include "engine/core/progress/ProgressTracker.h"

namespace morvane {

/// The one bar of a model's conversion into a layer, through either of its ways. The converting thread sets the
/// stage; workers count finished items; any thread reads the progress.
class ModelToLayerProgress : public ProgressTracker {
public:
    /// The steps of both ways, in the order of their share of the bar.
    enum class Stage : uint8_t {
        ConvertMesh = 0,
        /// The non-manifold way: the blocks that triangles touch,
        NarrowBand = 1,
        /// the waves that grow the band, each with half the share of the one before,
        Propagation = 2,
        /// the blocks inside that no wave reached,
        InsideBlocks = 3,
        /// the surface and the distances rebuilt.
        FinishSurface = 4,
        Done = 5,
        /// The compact level set's way: writing it into the layer,
        ApplyToLayer = 6,
        /// and meshing the changed blocks.
        UpdateSurface = 7,
    };

    /// The wave index and the item counts saturate at their fields' widths.
    static constexpr uint64_t kMaxWave = 4095;
    static constexpr uint64_t kMaxItems = 0xFFFFFF;

    ModelToLayerProgress();

    float progress() const override;

    /// Starts a stage with its item count; nothing of it is done yet.
    void setStage(Stage stage, uint64_t total, uint64_t wave = 0);
    /// Counts finished items of the current stage. Any thread.
    void advance(uint64_t items = 1) { m_word.fetch_add(items, std::memory_order_relaxed); }
    Stage stage() const { return Stage(m_word.load(std::memory_order_relaxed) >> kStageShift); }
    uint64_t wave() const { return m_word.load(std::memory_order_relaxed) >> kWaveShift & kMaxWave; }

    /// What the apply step reports into.
    const std::shared_ptr<CollectionProgressTracker>& collection() const { return m_collection; }
    /// What the surface update reports into.
    const std::shared_ptr<ComposedProgressTracker>& surface() const { return m_surface; }

protected:
    void onCancellableSet(const Cancellable& cancellable) override;

private:
    static constexpr int kTotalShift = 24, kWaveShift = 48, kStageShift = 60;

    /// Done in bits 0-23, total in 24-47, wave in 48-59, stage in 60-63: one word, so that a reader never sees a
    /// stage with another stage's counts.
    std::atomic<uint64_t> m_word = 0;
    std::shared_ptr<CollectionProgressTracker> m_collection;
    std::shared_ptr<ComposedProgressTracker> m_surface;
};

} // namespace morvane
