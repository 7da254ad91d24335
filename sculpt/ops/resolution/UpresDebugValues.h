#pragma once

#include <atomic>

namespace morvane {

/// Developer values of the resolution doubling, set in the Upres developer window and read by the sculpt thread's
/// jobs; not saved.
struct UpresDebugValues {
    /// Tints the blocks that the blend method took from each source.
    std::atomic<bool> debugColor = false;
    /// How much the surface's slope may vary along a stretch that the blend method counts as flat.
    std::atomic<float> flatSurfaceGradientThreshold = 0.01f;
    /// The least cosine between neighbouring gradients of a surface that the blend method counts as smooth.
    std::atomic<float> smoothSurfaceCosineThreshold = 0.7f;
};

extern UpresDebugValues upresDebugValues;

} // namespace morvane
