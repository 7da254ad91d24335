#pragma once

#include <cstdint>
#include <vector>

// The gather workload: one 512 x 512 tile of the denoiser's gather with its default 13 x 13 window.

namespace OrvelQuorra::bench {

inline constexpr int64_t kGatherSide = 512;
inline constexpr int64_t kGatherReach = 6;

/// Planar float32 inputs, made once from seeded random numbers: radiance (4 planes), kernel parameters s and w0
/// (2) and affinity features (8).
struct GatherInputs {
    std::vector<float> radiance, parameters, features;
};
const GatherInputs& gatherInputs();

/// The gather's arithmetic as one plain loop on one thread: the weighted radiance's four planes, then the weights.
std::vector<float> singleThreadedGather(const GatherInputs& inputs);

/// Whether two results agree within 1e-5 of their magnitude (at least 1).
bool sameGather(const std::vector<float>& left, const std::vector<float>& right);

} // namespace OrvelQuorra::bench
