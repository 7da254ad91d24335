/*
 * Packs stage, wave and item counts into one atomic word and turns a single read of it into a
 * position on the bar. The last two stages take their share from the inner trackers instead, so
 * the word's counts don't matter there.
 */
#include "sculpt/convert/solid/ModelToLayerProgress.h"

#include <algorithm>
#include <cmath>

namespace morvane {

ModelToLayerProgress::ModelToLayerProgress()
    : m_collection(std::make_shared<CollectionProgressTracker>(1)),
      m_surface(std::make_shared<ComposedProgressTracker>()) {}

// Replacing the whole word also zeroes the done count, so workers of the previous stage must have
// finished: a late advance would count towards the new one. The clamps keep each field out of its
// neighbour's bits.
void ModelToLayerProgress::setStage(Stage stage, uint64_t total, uint64_t wave) {
    m_word.exchange(uint64_t(stage) << kStageShift | std::min(wave, kMaxWave) << kWaveShift |
                    std::min(total, kMaxItems) << kTotalShift);
}

float ModelToLayerProgress::progress() const {
    const uint64_t word = m_word.load(std::memory_order_relaxed);
    const float done = float(word & kMaxItems), total = float(word >> kTotalShift & kMaxItems);
    // A total of zero divides by one.
    const float f = std::min(done / std::max(total, 1.0f), 1.0f);
    const auto between = [&](float from, float to, float share) { return from + (to - from) * share; };
    switch (Stage(word >> kStageShift)) {
        case Stage::ConvertMesh: return between(0, 0.1f, f);
        case Stage::NarrowBand: return between(0.1f, 0.15f, f);
        case Stage::Propagation: {
            // Wave k owns the share 0.5^(k + 1) of the stage, so the bar approaches its end however many come.
            const int wave = int(word >> kWaveShift & kMaxWave);
            // Wave 1 half done: lo 0.5, hi 0.75, share 0.625, so the bar stands at 0.5875.
            const float lo = 1 - std::ldexp(1.0f, -wave), hi = 1 - std::ldexp(1.0f, -(wave + 1));
            return between(0.15f, 0.85f, lo + f * (hi - lo));
        }
        case Stage::InsideBlocks: return between(0.85f, 0.95f, f);
        case Stage::FinishSurface: return between(0.95f, 1, f);
        case Stage::Done: return 1;
        // Starts at 0.1, where ConvertMesh ends.
        case Stage::ApplyToLayer: {
            const float collectionTotal = float(std::max<uint64_t>(m_collection->total(), 1));
            return between(0.1f, 0.55f, std::min(float(m_collection->done()), collectionTotal) / collectionTotal);
        }
        case Stage::UpdateSurface: return between(0.55f, 1, m_surface->progress());
    }
    return 0;
}

void ModelToLayerProgress::onCancellableSet(const Cancellable& cancellable) {
    m_collection->setCancellable(cancellable);
    m_surface->setCancellable(cancellable);
}

} // namespace morvane
