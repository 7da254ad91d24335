/*
 * Computes the gather with plain nested loops on one thread, and times that as the baseline. The
 * same function is the reference against which the operator's output is checked, so a change to
 * its arithmetic alters both the baseline and the check.
 */
#include <cmath>
#include <vector>

#include "bench/ml/Denoising.h"
#include "bench/ml/Workloads.h"

namespace OrvelQuorra::bench {

std::vector<float> singleThreadedGather(const GatherInputs& in) {
    constexpr int64_t side = kGatherSide;
    constexpr int64_t plane = side * side;
    std::vector<float> out(5 * plane);
    for (int64_t y = 0; y < side; ++y) {
        for (int64_t x = 0; x < side; ++x) {
            const int64_t centre = y * side + x;
            float sum[4] = {};
            float weights = 0;
            for (int64_t dy = -kGatherReach; dy <= kGatherReach; ++dy) {
                const int64_t ny = y + dy;
                // Neighbours outside the tile are left out, neither clamped nor mirrored. An inner
                // pixel sums 13 x 13 = 169 neighbours, a corner pixel only 7 x 7 = 49.
                if (ny < 0 || ny >= side) continue;
                for (int64_t dx = -kGatherReach; dx <= kGatherReach; ++dx) {
                    const int64_t nx = x + dx;
                    if (nx < 0 || nx >= side) continue;
                    const int64_t neighbour = ny * side + nx;
                    // The centre pixel takes its weight from the second parameter plane. The
                    // exponential would always give it 1, as its feature distance to itself is
                    // zero.
                    float weight = in.parameters[plane + centre];
                    if (dx != 0 || dy != 0) {
                        float d2 = 0;
                        for (int64_t k = 0; k < 8; ++k) {
                            const float d = in.features[k * plane + centre] - in.features[k * plane + neighbour];
                            d2 += d * d;
                        }
                        // The weight falls with the squared feature distance: a factor of 2 and a
                        // distance of 0.5 give exp(-1), about 0.37.
                        weight = std::exp(-(in.parameters[centre] * d2));
                    }
                    weights += weight;
                    for (int64_t c = 0; c < 4; ++c)
                        sum[c] += weight * in.radiance[c * plane + neighbour];
                }
            }
            for (int64_t c = 0; c < 4; ++c)
                out[c * plane + centre] = sum[c];
            // The sums are not divided by the weights; the total goes into a fifth plane instead.
            out[4 * plane + centre] = weights;
        }
    }
    return out;
}

namespace {

void gather_peer(benchmark::State& state) {
    const GatherInputs& in = gatherInputs();
    for (auto _ : state) {
        std::vector<float> out = singleThreadedGather(in);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(gather_peer)->Name("gather/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
