/*
 * Builds the shared inputs of the gather workload and times the denoiser operator's CPU path on
 * them. The inputs come from a fixed seed and are made on first use, so the operator and the
 * single-threaded loop work on the same numbers. Before timing, the operator runs once and its two
 * outputs are joined and compared with that loop's result; a mismatch skips the benchmark.
 */
#include "bench/ml/Denoising.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>

#include "bench/ml/Workloads.h"
#include "libs/ml/models/wrappers/DenoiserGatherOperator.h"

namespace OrvelQuorra::bench {

const GatherInputs& gatherInputs() {
    static const GatherInputs inputs = [] {
        // The draws follow one sequence: radiance, then the two parameters of each pixel in turn,
        // then features. Changing the order or a size changes every value drawn afterwards.
        std::mt19937 random(29);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        constexpr auto plane = static_cast<size_t>(kGatherSide * kGatherSide);
        GatherInputs made;
        made.radiance.resize(4 * plane);
        made.parameters.resize(2 * plane);
        made.features.resize(8 * plane);
        for (float& value : made.radiance)
            value = 4.0f * unit(random);
        for (size_t i = 0; i < plane; ++i) {
            // Plane 0 holds the falloff factor, from 0 up to 3; plane 1 holds the centre pixel's
            // own weight, from 0.1 up to 1.1, so it is never zero.
            made.parameters[i] = 3.0f * unit(random);
            made.parameters[plane + i] = 0.1f + unit(random);
        }
        for (float& value : made.features)
            value = unit(random);
        return made;
    }();
    return inputs;
}

bool sameGather(const std::vector<float>& left, const std::vector<float>& right) {
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        // The tolerance scales with `right`, the reference: a value of 200 may differ by 0.002,
        // while anything of magnitude 1 or less may differ by 0.00001.
        if (std::abs(left[i] - right[i]) > 1e-5f * std::max(1.0f, std::abs(right[i]))) return false;
    }
    return true;
}

namespace {

using CustomOperators::Definitions::OperatorPrecision;
using ml_engine::DenoiserGatherOperator;
using TensorBuffer = CustomOperators::Operator::TensorBuffer;

/// A node without attributes: the default window.
class DefaultWindow : public CustomOperators::Definitions::Parameters {
public:
    float getFloatParameter(const std::string&) const override { return INFINITY; }
    int64_t getIntParameter(const std::string&) const override { return 0; }
    std::string getStringParameter(const std::string&) const override { return {}; }
    std::vector<float> getFloatArrayParameter(const std::string&) const override { return {}; }
    std::vector<int64_t> getIntArrayParameter(const std::string&) const override { return {}; }
    std::vector<std::string> getStringArrayParameter(const std::string&) const override { return {}; }
};

// Fills the weights argument of the operator call. The count is zero, and the null data and zero
// size agree with it.
class NoWeights : public CustomOperators::Definitions::Weights {
public:
    void* getWeightData(uint64_t) const override { return nullptr; }
    int64_t getWeightSize(uint64_t) const override { return 0; }
    uint64_t getNumOfWeights() const override { return 0; }
};

// Wraps a vector as a 1 x channels x 512 x 512 buffer without copying. The vector must hold
// channels x 262,144 floats, outlive the buffer and not be resized meanwhile. The cast lets the
// same helper serve inputs and outputs; the vectors passed as outputs are not const themselves.
TensorBuffer planes(const std::vector<float>& values, int64_t channels) {
    TensorBuffer buffer;
    buffer.bufferData = const_cast<float*>(values.data());
    buffer.bufferShape = TensorShape{1, channels, kGatherSide, kGatherSide};
    buffer.bufferPrecision = OperatorPrecision::Float32;
    return buffer;
}

// The operator's CPU path as the runtime calls it, on every core.
void gather(benchmark::State& state) {
    const GatherInputs& in = gatherInputs();
    std::vector<float> weighted(in.radiance.size()), weights(in.radiance.size() / 4);
    const std::vector<TensorBuffer> inputs{planes(in.radiance, 4), planes(in.parameters, 2), planes(in.features, 8)};
    std::vector<TensorBuffer> outputs{planes(weighted, 4), planes(weights, 1)};
    const DenoiserGatherOperator op;
    const NoWeights none;
    const DefaultWindow window;
    op.runOnCPU(inputs, outputs, none, window);
    // Joins the outputs in the layout of the reference: four weighted planes, then the weight
    // plane.
    std::vector<float> both = weighted;
    both.insert(both.end(), weights.begin(), weights.end());
    if (!sameGather(both, singleThreadedGather(in))) return state.SkipWithError("the two gathers differ");
    for (auto _ : state) {
        op.runOnCPU(inputs, outputs, none, window);
        benchmark::DoNotOptimize(weighted.data());
    }
}
BENCHMARK(gather)->Name("gather/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
