/*
 * Loads the learned resampling networks from raw float files and evaluates them, one window at a
 * time or up to sixteen together. A shape fixes each layer's size; the constructor allocates
 * zeroed weights for it, `load` fills them and then trims, and both evaluations read the trimmed
 * layers without changing them. They alternate between two buffers in which the network's input
 * stays parked behind the hidden outputs, and their offsets rely on the layer sizes that `isValid`
 * checks. The six installed networks are loaded together on first use and kept until the program
 * ends.
 */
#include "sculpt/ops/resolution/UpresNetwork.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "engine/core/Assert.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "sculpt/kernels/Kernels.h"

namespace morvane {
namespace {

constexpr size_t kRowAlignment = 64;
constexpr int kFloatsPerAlignment = int(kRowAlignment / sizeof(float));

// Rounds a row up to whole steps of 16 floats, 64 bytes: 125 inputs take 128, while 64 stay 64.
// With the first row aligned, the later rows then start aligned too.
int paddedRow(int inputs) {
    return (inputs + kFloatsPerAlignment - 1) / kFloatsPerAlignment * kFloatsPerAlignment;
}

/// Exactly `values.size()` finite floats from the file, or false after logging why not.
bool readFloats(const Path& path, std::span<float> values) {
    static_assert(std::endian::native == std::endian::little, "the weight files are little-endian");
    const std::unique_ptr<File> file = path.open();
    if (!file || !file->isOpen()) {
        logSevere("Resampling network file {} is missing", path.toString());
        return false;
    }
    // The size has to match exactly, so a file with another number of weights is refused: 64
    // inputs by 256 outputs need 16384 floats, 65536 bytes.
    const int64_t expected = int64_t(values.size() * sizeof(float));
    if (file->size() != expected) {
        logSevere("Resampling network file {} holds {} bytes instead of {}", path.toString(), file->size(), expected);
        return false;
    }
    if (!file->readExactly(std::as_writable_bytes(values))) {
        logSevere("Resampling network file {} could not be read", path.toString());
        return false;
    }
    // A single NaN or infinity among the weights would spread through the sums to the outputs, so
    // the whole file is refused.
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
        logSevere("Resampling network file {} holds a value that is not finite", path.toString());
        return false;
    }
    return true;
}

UpresNetworkShape::Layer layer(int inputs, int outputs) {
    return {inputs, outputs};
}

/// Hidden layers of `hidden` outputs, each after the first reading them with the input; then twice the width, then
/// the output.
UpresNetworkShape standardShape(std::string_view folder, int inputs, int outputs, int hidden, int hiddenLayers) {
    // For 64 inputs, 8 outputs, a hidden width of 256 and 3 hidden layers this gives 64 to 256,
    // twice 320 to 256, 320 to 512 and 512 to 8: `hiddenLayers` + 2 layers in all.
    UpresNetworkShape shape{folder, inputs, outputs, hidden, {layer(inputs, hidden)}};
    for (int i = 1; i < hiddenLayers; ++i)
        shape.layers.push_back(layer(hidden + inputs, hidden));
    shape.layers.push_back(layer(hidden + inputs, 2 * hidden));
    shape.layers.push_back(layer(2 * hidden, outputs));
    return shape;
}

} // namespace

bool UpresNetworkShape::isValid() const {
    constexpr int kMaxLayers = 7;
    const int count = int(layers.size());
    if (count < 2 || count > kMaxLayers || inputs <= 0 || outputs <= 0 || hidden <= 0) return false;
    // A hidden width of 512 just fits: the layer before the last gives 2 * 512 = 1024 floats, a
    // full buffer. With 216 inputs parked behind it, a plain hidden layer takes 728.
    if (hidden + inputs > UpresNetwork::kScratchSize || 2 * hidden > UpresNetwork::kScratchSize) return false;
    if (layers.front().inputs != inputs || layers.back().inputs != 2 * hidden || layers.back().outputs != outputs)
        return false;
    if (layers[size_t(count - 2)].outputs != 2 * hidden) return false;
    // With only two layers the first is also the one before the last and gives twice the hidden
    // width, so the check for the plain width has to be skipped.
    if (count > 2 && layers.front().outputs != hidden) return false;
    // The layers in between read the hidden outputs plus the input. The last of them is exempt
    // from the plain output width, because it was checked above for twice that.
    for (int k = 1; k + 1 < count; ++k)
        if (layers[size_t(k)].inputs != hidden + inputs || (k + 2 < count && layers[size_t(k)].outputs != hidden))
            return false;
    return true;
}

// Memory from the aligned form of `new[]` has to go back through the aligned `delete[]` with the
// same alignment, which the default deleter would not do.
void UpresNetwork::AlignedDelete::operator()(float* data) const {
    ::operator delete[](data, std::align_val_t(kRowAlignment));
}

UpresNetwork::UpresNetwork(const UpresNetworkShape& shape)
    : m_inputs(shape.inputs), m_outputs(shape.outputs), m_hidden(shape.hidden) {
    MORVANE_ASSERT(shape.isValid(), "Bad resampling network shape");
    for (const UpresNetworkShape::Layer& form : shape.layers) {
        const int stride = paddedRow(form.inputs);
        const size_t count = size_t(stride) * size_t(form.outputs);
        auto* data = static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t(kRowAlignment)));
        // Zeroing also covers the padding after each row, which `load` does not write.
        std::fill_n(data, count, 0.0f);
        m_layers.push_back({form.inputs, form.outputs, stride, form.outputs,
                            std::unique_ptr<float[], AlignedDelete>(data),
                            std::vector<float>(size_t(form.outputs), 0.0f)});
    }
}

std::optional<UpresNetwork> UpresNetwork::load(const Path& folder, const UpresNetworkShape& shape) {
    UpresNetwork network(shape);
    std::vector<float> rows;
    for (int k = 0; k < network.layerCount(); ++k) {
        Layer& layer = network.m_layers[size_t(k)];
        // The file packs its rows without padding while memory spaces them by `stride`, so they
        // are read into a temporary and copied row by row.
        rows.resize(size_t(layer.inputs) * size_t(layer.outputs));
        if (!readFloats(folder / fmt::format("linear_{}_w.bin", k + 1), rows) ||
            !readFloats(folder / fmt::format("linear_{}_b.bin", k + 1), layer.biases))
            return std::nullopt;
        for (int row = 0; row < layer.outputs; ++row)
            std::copy_n(rows.data() + size_t(row) * size_t(layer.inputs), layer.inputs, network.weights(k, row).data());
    }
    // Has to come last, because each call of `weights` above sets its layer back to all outputs
    // active.
    network.trim();
    return network;
}

std::span<float> UpresNetwork::weights(int layer, int output) {
    Layer& form = m_layers[size_t(layer)];
    // The caller may make a trimmed output non-zero through the span, so the whole layer counts as
    // active again, even if the caller only reads.
    form.activeOutputs = form.outputs;
    return {form.weights.get() + size_t(output) * size_t(form.stride), size_t(form.inputs)};
}

std::span<float> UpresNetwork::biases(int layer) {
    Layer& form = m_layers[size_t(layer)];
    form.activeOutputs = form.outputs;
    return form.biases;
}

// Drops only the trailing run of zero rows, since the evaluations compute outputs 0 up to
// `activeOutputs`. With rows 300 to 511 zero, a layer of 512 keeps 300; a zero row 10 among the
// others is still computed.
void UpresNetwork::trim() {
    for (Layer& layer : m_layers) {
        const auto isZero = [&](int row) {
            const float* weights = layer.weights.get() + size_t(row) * size_t(layer.stride);
            // A row without weights but with a bias still gives a constant output, so it has to
            // stay.
            return layer.biases[size_t(row)] == 0 &&
                   std::all_of(weights, weights + layer.inputs, [](float w) { return w == 0; });
        };
        layer.activeOutputs = layer.outputs;
        while (layer.activeOutputs > 0 && isZero(layer.activeOutputs - 1))
            --layer.activeOutputs;
    }
}

void UpresNetwork::evaluate(std::span<const float> input, std::span<float> output) const {
    MORVANE_ASSERT(int(input.size()) == m_inputs && int(output.size()) == m_outputs, "Bad resampling network call");
    alignas(kRowAlignment) float buffers[2][kScratchSize];
    // Each hidden layer reads the previous one's outputs followed by the input, so the input waits behind them in
    // both buffers until the layer before the last overwrites it.
    std::copy(input.begin(), input.end(), buffers[0] + m_hidden);
    std::copy(input.begin(), input.end(), buffers[1] + m_hidden);
    // The first layer reads the input where it is parked; later layers start at the front of the
    // buffer that was just written.
    const float* from = buffers[0] + m_hidden;
    int to = 1;
    const int last = layerCount() - 1;
    for (int k = 0; k <= last; ++k) {
        const Layer& layer = m_layers[size_t(k)];
        float* result = buffers[to];
        // What the previous layer left as 0 is not read, which drops nothing from the sums. A hidden layer's input
        // follows the previous outputs at the hidden width.
        const int read = k == 0 ? layer.inputs : m_layers[size_t(k - 1)].activeOutputs;
        // The last layer reads only the 2 * `m_hidden` outputs before it, which have overwritten
        // the parked input in that buffer.
        const bool readsInput = k > 0 && k < last;
        // When the previous layer has all its outputs active, one dot product covers the full row.
        // Otherwise the unread gap splits the sum: at a hidden width of 512 with 300 active, the
        // row is read at 0 to 299 and, for the input, again from 512.
        const bool whole = k == 0 || read == (readsInput ? m_hidden : layer.inputs);
        for (int j = 0; j < layer.activeOutputs; ++j) {
            const float* row = layer.weights.get() + size_t(j) * size_t(layer.stride);
            float value = layer.biases[size_t(j)];
            if (whole) {
                value += simdUpresDotProduct({from, size_t(layer.inputs)}, {row, size_t(layer.inputs)});
            } else {
                value += simdUpresDotProduct({from, size_t(read)}, {row, size_t(read)});
                if (readsInput)
                    value +=
                        simdUpresDotProduct({from + m_hidden, size_t(m_inputs)}, {row + m_hidden, size_t(m_inputs)});
            }
            // The last layer stays linear, so negative distances come out at full size; in a
            // hidden layer -3 becomes -0.06.
            if (k < last && value < 0) value *= kLeakySlope;
            result[j] = value;
        }
        // The copy at the end takes all `m_outputs` values, so outputs trimmed from the last layer
        // have to be written as 0. Stopping at `layer.outputs` leaves the input parked behind a
        // plain hidden layer untouched.
        std::fill(result + layer.activeOutputs, result + layer.outputs, 0.0f);
        from = result;
        to ^= 1;
    }
    std::copy_n(from, m_outputs, output.begin());
}

void UpresNetwork::evaluateBatch(std::span<const float> inputs, std::span<float> outputs,
                                 std::vector<float>& scratch) const {
    // The division rounds down, so the multiplication in the assertion also catches an input that
    // ends in a partial window.
    const size_t count = inputs.size() / size_t(m_inputs);
    MORVANE_ASSERT(inputs.size() == count * size_t(m_inputs) && outputs.size() == count * size_t(m_outputs) &&
                       count <= size_t(kBatch),
                   "Bad resampling network batch");
    // Two buffers a window, laid out as `evaluate` lays out its own.
    scratch.resize(size_t(2 * kBatch * kScratchSize));
    // Window w starts at w * 1024 in either half of the scratch. A layer reads one half and writes
    // the other, so no window overwrites what another still has to read.
    float* const buffers[2] = {scratch.data(), scratch.data() + size_t(kBatch * kScratchSize)};
    for (size_t w = 0; w < count; ++w)
        for (float* buffer : buffers)
            std::copy_n(inputs.data() + w * size_t(m_inputs), m_inputs, buffer + w * kScratchSize + m_hidden);
    const float* from = buffers[0] + m_hidden;
    int to = 1;
    const int last = layerCount() - 1;
    for (int k = 0; k <= last; ++k) {
        const Layer& layer = m_layers[size_t(k)];
        float* result = buffers[to];
        const int read = k == 0 ? layer.inputs : m_layers[size_t(k - 1)].activeOutputs;
        const bool readsInput = k > 0 && k < last;
        const bool whole = k == 0 || read == (readsInput ? m_hidden : layer.inputs);
        // The dot products of one stretch of the row with two windows' stretches at once.
        const auto pair = [](const float* row, const float* first, const float* second, int length) {
            return simdUpresDotProductPair({row, size_t(length)}, {first, size_t(length)}, {second, size_t(length)});
        };
        // Rows are the outer loop and windows the inner one, the reverse of calling `evaluate` per
        // window, so a row is used for the whole batch before the next is fetched.
        for (int j = 0; j < layer.activeOutputs; ++j) {
            const float* row = layer.weights.get() + size_t(j) * size_t(layer.stride);
            const float bias = layer.biases[size_t(j)];
            const auto store = [&](size_t w, float value) {
                if (k < last && value < 0) value *= kLeakySlope;
                result[w * kScratchSize + size_t(j)] = value;
            };
            size_t w = 0;
            // Five windows go as the pairs 0 and 1, 2 and 3; the loop after this one takes window
            // 4 alone.
            for (; w + 1 < count; w += 2) {
                const float* first = from + w * kScratchSize;
                const float* second = first + kScratchSize;
                float values[2] = {bias, bias};
                const auto add = [&](std::array<float, 2> sums) {
                    values[0] += sums[0];
                    values[1] += sums[1];
                };
                // The row has to be split just as `evaluate` splits it: grouping the products
                // differently could round differently, and the results would no longer match bit
                // for bit.
                if (whole) {
                    add(pair(row, first, second, layer.inputs));
                } else {
                    add(pair(row, first, second, read));
                    if (readsInput) add(pair(row + m_hidden, first + m_hidden, second + m_hidden, m_inputs));
                }
                store(w, values[0]);
                store(w + 1, values[1]);
            }
            for (; w < count; ++w) {
                const float* window = from + w * kScratchSize;
                float value = bias;
                if (whole) {
                    value += simdUpresDotProduct({window, size_t(layer.inputs)}, {row, size_t(layer.inputs)});
                } else {
                    value += simdUpresDotProduct({window, size_t(read)}, {row, size_t(read)});
                    if (readsInput)
                        value += simdUpresDotProduct({window + m_hidden, size_t(m_inputs)},
                                                     {row + m_hidden, size_t(m_inputs)});
                }
                store(w, value);
            }
        }
        for (size_t w = 0; w < count; ++w)
            std::fill(result + w * kScratchSize + layer.activeOutputs, result + w * kScratchSize + layer.outputs, 0.0f);
        from = result;
        to ^= 1;
    }
    // The results still lie one window every 1024 floats; the copy packs them tightly for the
    // caller.
    for (size_t w = 0; w < count; ++w)
        std::copy_n(from + w * kScratchSize, m_outputs, outputs.data() + w * size_t(m_outputs));
}

const std::array<UpresNetworkShape, 6>& upresNetworkShapes() {
    // The position in this list is the model number that `installedUpresNetwork` takes, so
    // reordering it would swap models. The counts are cubes: 64, 125 and 216 inputs are 4, 5 and 6
    // voxels wide, 8 and 27 outputs 2 and 3 wide.
    static const std::array<UpresNetworkShape, 6> shapes{
        standardShape("big/mlp/tinyMLP_training_for_a_long_time/", 64, 8, 256, 3),
        standardShape("big/mlp/betterMLP/", 64, 8, 512, 4),
        standardShape("big/mlp/upres_C_betterMLP_6x6x6input/", 216, 8, 512, 4),
        standardShape("big/mlp/upres_C_betterMLP_6x6x6input_skip_flat_and_smooth/", 216, 8, 512, 4),
        standardShape("big/mlp/upres15_C_tinyMLP/", 125, 27, 256, 3),
        standardShape("big/mlp/upres15_betterMLP/", 125, 27, 512, 4),
    };
    return shapes;
}

const UpresNetwork* installedUpresNetwork(int model) {
    static std::array<std::optional<UpresNetwork>, 6> networks;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        for (size_t i = 0; i < networks.size(); ++i) {
            const UpresNetworkShape& shape = upresNetworkShapes()[i];
            // A network that fails to load stays empty without holding up the others, and is not
            // tried again during the run.
            networks[i] = UpresNetwork::load(Path(PathRoot::RawAssetsDirectory, shape.folder), shape);
        }
    });
    // `model` has to be 0 to 5. The array does not change after loading, so the returned pointer
    // can be kept and shared between threads.
    const std::optional<UpresNetwork>& network = networks[size_t(model)];
    return network ? &*network : nullptr;
}

} // namespace morvane
