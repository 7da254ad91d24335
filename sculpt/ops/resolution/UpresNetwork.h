#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/Path.h"

namespace morvane {

/// The fixed form of a resampling network: its input and output counts, its hidden width, and each layer's input and
/// output counts.
struct UpresNetworkShape {
    struct Layer {
        int inputs;
        int outputs;
    };

    std::string_view folder; ///< Under the raw assets, ending in "/".
    int inputs = 0;
    int outputs = 0;
    int hidden = 0;
    std::vector<Layer> layers;

    /// Every hidden layer reads the previous layer's outputs followed by the network's input; the one before the last
    /// gives twice the hidden width, which the last reads alone. Nothing may exceed the evaluation buffers.
    bool isValid() const;
};

/// A multilayer perceptron that predicts the distances of new voxels from a cube of old ones. Weights are row-major,
/// one row of inputs per output, each row 64-byte aligned for the vector kernel; hidden layers use a leaky rectifier.
class UpresNetwork {
public:
    static constexpr float kLeakySlope = 0.02f;
    /// The floats of each of the two buffers that an evaluation alternates between.
    static constexpr int kScratchSize = 1024;

    /// All weights and biases zero. The shape must be valid.
    explicit UpresNetwork(const UpresNetworkShape& shape);

    /// Reads "linear_<k>_w.bin" and "linear_<k>_b.bin" for each layer k from 1, raw little-endian floats. Nothing, with
    /// an error in the log, when a file is missing or holds the wrong number of values or a value that is not finite.
    static std::optional<UpresNetwork> load(const Path& folder, const UpresNetworkShape& shape);

    int inputCount() const { return m_inputs; }
    int outputCount() const { return m_outputs; }
    int layerCount() const { return int(m_layers.size()); }

    /// Row `output` of a layer's weights, `inputs` long. Changing weights through these undoes the trimming of `load`.
    std::span<float> weights(int layer, int output);
    std::span<float> biases(int layer);

    /// The outputs of a layer that can differ from 0: all but its trailing rows whose weights and bias are all 0.
    int activeOutputs(int layer) const { return m_layers[size_t(layer)].activeOutputs; }

    /// `input` holds `inputCount` values and `output` receives `outputCount`.
    void evaluate(std::span<const float> input, std::span<float> output) const;
    /// Windows evaluated together, at most this many.
    static constexpr int kBatch = 16;
    /// `evaluate` of up to `kBatch` windows side by side, `inputCount` values each, into `outputCount` each, with the
    /// same results bit for bit; each weight row is read once for all of them. `scratch` is the caller's, reused
    /// between calls.
    void evaluateBatch(std::span<const float> inputs, std::span<float> outputs, std::vector<float>& scratch) const;

private:
    struct AlignedDelete {
        void operator()(float* data) const;
    };
    struct Layer {
        int inputs;
        int outputs;
        int stride; ///< Floats from one weight row to the next.
        /// Outputs from this one on are 0, whatever the input, so they are neither computed nor read.
        int activeOutputs;
        std::unique_ptr<float[], AlignedDelete> weights;
        std::vector<float> biases;
    };

    /// Finds each layer's active outputs. Networks narrower than their shape, padded with zeros, then cost what
    /// their own width costs.
    void trim();

    int m_inputs;
    int m_outputs;
    int m_hidden;
    std::vector<Layer> m_layers;
};

/// The shapes of the six networks that the learned methods use, by model number.
const std::array<UpresNetworkShape, 6>& upresNetworkShapes();

/// The network of one model, loaded with all the others from the raw assets on the first call; null when its files
/// are missing or broken.
const UpresNetwork* installedUpresNetwork(int model);

} // namespace morvane
