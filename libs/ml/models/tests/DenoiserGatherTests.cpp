/*
 * Compares the gather operator with a numpy script that computes the same windowed,
 * feature-weighted sums, and with windows whose sums can be counted by hand. `GatherInputs`
 * supplies planar data, `reference` passes it through files to the script and reads the results
 * back, and `run_on_cpu` gives the same data to the operator. Further tests cover refused tensors,
 * the operator's description of itself and failing Vulkan calls. The last two run the kernel on a
 * Vulkan device, once through the runtime with a one-node model and once with a pipeline filled in
 * by hand.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Feature.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/adapters/HalfConversion.h"
#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/models/wrappers/DenoiserGatherOperator.h"
#include "libs/ml/runtime/DeviceTensors.h"
#include "libs/ml/runtime/QuorraClient.h"
#include "libs/ml/runtime/linux/Vulkan.h"
#include "libs/ml/runtime/testing/SoftwareDevices.h"

// The gather operator against numpy's reading of its formula, on the CPU in both precisions and on the Vulkan kernel
// through the runtime, and the windows whose weights are known exactly.

namespace {

using namespace ml_engine;
using OrvelQuorra::TensorShape;
using OrvelQuorra::CustomOperators::Definitions::OperatorPrecision;
using OrvelQuorra::test::readFile;
using OrvelQuorra::test::run;
using OrvelQuorra::test::ScratchFolder;
using OrvelQuorra::test::writeFile;
using TensorBuffer = OrvelQuorra::CustomOperators::Operator::TensorBuffer;

// Reads "radiance", "parameters" and "features" (float32, planar, [C, H, W]) and writes "weighted" and "weights":
// the formula as written, in float32, vectorised over the pixels, one window offset at a time in the loop order.
// With "model" it also writes a graph of one "custom_gather" node over inputs of [1, C, H, W].
const char* const kReference = R"PY(
import json, sys
import numpy as np

folder = sys.argv[1]
case = json.load(open(folder + "/case.json"))
h, w, size, dilation = case["h"], case["w"], case["size"], case["dilation"]
size = size if size != 0 else 13
dilation = dilation if dilation != 0 else 1
reach = int(size / 2)
read = lambda name, c: np.fromfile(f"{folder}/{name}", dtype=np.float32).reshape(c, h, w)
radiance, parameters, features = read("radiance", 4), read("parameters", 2), read("features", 8)
if case.get("half"):
    radiance, parameters, features = (a.astype(np.float16).astype(np.float32) for a in (radiance, parameters, features))
weighted = np.zeros((4, h, w), np.float32)
weights = np.zeros((h, w), np.float32)
ys, xs = np.mgrid[0:h, 0:w]
for dy in range(-reach, reach + 1):
    for dx in range(-reach, reach + 1):
        ny, nx = ys + dilation * dy, xs + dilation * dx
        inside = (nx >= 0) & (nx < w) & (ny >= 0) & (ny < h)
        cy, cx = np.clip(ny, 0, h - 1), np.clip(nx, 0, w - 1)
        if dx == 0 and dy == 0:
            a = parameters[1]
        else:
            d2 = np.zeros((h, w), np.float32)
            for k in range(8):
                d = features[k] - features[k][cy, cx]
                d2 = d2 + d * d
            a = np.exp(-(parameters[0] * d2)).astype(np.float32)
        a = np.where(inside, a, np.float32(0))
        weights = weights + a
        for c in range(4):
            weighted[c] = weighted[c] + a * radiance[c][cy, cx]
weighted.tofile(folder + "/weighted")
weights.tofile(folder + "/weights")

if case.get("model"):
    import onnx
    from onnx import helper, TensorProto
    shape = lambda c: [1, c, h, w]
    node = helper.make_node("custom_gather", ["radiance", "parameters", "features"], ["weighted", "weights"],
                            domain="rozo", kernel_size=case["size"], kernel_dilation=case["dilation"])
    graph = helper.make_graph([node], "gather",
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, shape(c))
         for n, c in (("radiance", 4), ("parameters", 2), ("features", 8))],
        [helper.make_tensor_value_info("weighted", TensorProto.FLOAT, shape(4)),
         helper.make_tensor_value_info("weights", TensorProto.FLOAT, shape(1))])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11), helper.make_opsetid("rozo", 1)])
    onnx.save(model, folder + "/model.onnx")
)PY";

/// Inputs of one gather: planar float32 radiance, kernel parameters and features over W × H.
struct GatherInputs {
    int64_t width = 0;
    int64_t height = 0;
    // Channel c of pixel (x, y) lies at c * w * h + y * w + x; there are 4, 2 and 8 planes. The
    // script reshapes the files to [C, H, W] and relies on this layout.
    std::vector<float> radiance, parameters, features;

    // The seed fixes the random sequence, so a failing case can be repeated. The order of the
    // draws is part of that: adding a draw in the middle changes all values after it.
    GatherInputs(int64_t w, int64_t h, uint32_t seed) : width(w), height(h) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto plane = static_cast<size_t>(w * h);
        radiance.resize(4 * plane);
        parameters.resize(2 * plane);
        features.resize(8 * plane);
        for (float& value : radiance)
            value = 4.0f * unit(random);
        // Plane 0 is s, which scales the squared feature distance in exp(-s * d2), and plane 1 is
        // w0, the weight of the centre pixel. The centre gets at least 0.1, so a pixel's sum of
        // weights is above 0 in any window that visits the centre.
        for (size_t i = 0; i < plane; ++i) {
            parameters[i] = 3.0f * unit(random);
            parameters[plane + i] = 0.1f + unit(random);
        }
        for (float& value : features)
            value = unit(random);
    }
};

// `weighted` has four planes and `weights` one. The weighted sums are not divided by the weights,
// so both grow with the number of neighbours.
struct Outputs {
    std::vector<float> weighted, weights;
};

/// The node's attributes as the runtime passes them: 0 for an absent one.
class Attributes : public OrvelQuorra::CustomOperators::Definitions::Parameters {
public:
    Attributes(int64_t size, int64_t dilation) : m_size(size), m_dilation(dilation) {}
    float getFloatParameter(const std::string&) const override { return INFINITY; }
    // Attributes(0, 0) therefore describes a node with neither attribute, for which the script
    // takes a window of 13 and a dilation of 1. A misspelt name also gives 0 and would silently
    // select these defaults.
    int64_t getIntParameter(const std::string& name) const override {
        return name == "kernel_size" ? m_size : name == "kernel_dilation" ? m_dilation : 0;
    }
    std::string getStringParameter(const std::string&) const override { return {}; }
    std::vector<float> getFloatArrayParameter(const std::string&) const override { return {}; }
    std::vector<int64_t> getIntArrayParameter(const std::string&) const override { return {}; }
    std::vector<std::string> getStringArrayParameter(const std::string&) const override { return {}; }

private:
    int64_t m_size;
    int64_t m_dilation;
};

// The gather has no stored weights: its kernel parameters arrive as an input tensor. An empty set
// is enough for all calls here.
class NoWeights : public OrvelQuorra::CustomOperators::Definitions::Weights {
public:
    void* getWeightData(uint64_t) const override { return nullptr; }
    int64_t getWeightSize(uint64_t) const override { return 0; }
    uint64_t getNumOfWeights() const override { return 0; }
};

// Stores the pointer without copying, so the data must outlive the call that uses the buffer. The
// shape is not compared with the size of the data; the refusal tests use this to describe tensors
// that do not fit.
TensorBuffer buffer(void* data, TensorShape shape, OperatorPrecision precision) {
    TensorBuffer made;
    made.bufferData = data;
    made.bufferShape = std::move(shape);
    made.bufferPrecision = precision;
    return made;
}

/// The CPU path in float32, or in float16 with every input rounded to half first and the results widened back.
Outputs run_on_cpu(const GatherInputs& in, int64_t size, int64_t dilation, bool half = false) {
    const int64_t w = in.width, h = in.height;
    // Height comes before width, as in the planar layout. Swapping them would keep the element
    // count and so pass a size check, but would read the rows at the wrong stride.
    const TensorShape radiance{1, 4, h, w}, parameters{1, 2, h, w}, features{1, 8, h, w}, weights{1, 1, h, w};
    Outputs out;
    out.weighted.resize(in.radiance.size());
    out.weights.resize(static_cast<size_t>(w * h));
    DenoiserGatherOperator gather;
    if (!half) {
        std::vector<TensorBuffer> inputs{
            buffer(const_cast<float*>(in.radiance.data()), radiance, OperatorPrecision::Float32),
            buffer(const_cast<float*>(in.parameters.data()), parameters, OperatorPrecision::Float32),
            buffer(const_cast<float*>(in.features.data()), features, OperatorPrecision::Float32)};
        std::vector<TensorBuffer> outputs{buffer(out.weighted.data(), radiance, OperatorPrecision::Float32),
                                          buffer(out.weights.data(), weights, OperatorPrecision::Float32)};
        EXPECT_TRUE(gather.runOnCPU(inputs, outputs, NoWeights(), Attributes(size, dilation)));
        return out;
    }
    const auto halves = [](const std::vector<float>& values) {
        std::vector<half_float> made;
        for (const float value : values)
            made.push_back(float_to_half(value));
        return made;
    };
    // Named vectors, because the buffers below only point into them and they must live until the
    // operator has returned.
    std::vector<half_float> r = halves(in.radiance), p = halves(in.parameters), f = halves(in.features);
    std::vector<half_float> weighted(out.weighted.size()), sums(out.weights.size());
    std::vector<TensorBuffer> inputs{buffer(r.data(), radiance, OperatorPrecision::Float16),
                                     buffer(p.data(), parameters, OperatorPrecision::Float16),
                                     buffer(f.data(), features, OperatorPrecision::Float16)};
    std::vector<TensorBuffer> outputs{buffer(weighted.data(), radiance, OperatorPrecision::Float16),
                                      buffer(sums.data(), weights, OperatorPrecision::Float16)};
    EXPECT_TRUE(gather.runOnCPU(inputs, outputs, NoWeights(), Attributes(size, dilation)));
    // Widening a half to float32 is exact, so the values compared later still carry only the
    // operator's own rounding.
    for (size_t i = 0; i < weighted.size(); ++i)
        out.weighted[i] = half_to_float(weighted[i]);
    for (size_t i = 0; i < sums.size(); ++i)
        out.weights[i] = half_to_float(sums[i]);
    return out;
}

// The raw floats in the machine's byte order, which is also how numpy's fromfile reads np.float32.
std::string bytes_of(const std::vector<float>& values) {
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)};
}

// Copies the bytes instead of casting the pointer, since a string's data need not be aligned for
// floats. The length is rounded down to whole floats.
std::vector<float> floats_of(const std::string& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

/// numpy's outputs for the inputs, and the one-node model when `model` is set, in `folder`.
Outputs reference(const ScratchFolder& folder, const GatherInputs& in, int64_t size, int64_t dilation, bool half,
                  bool model = false) {
    writeFile(folder / "reference.py", kReference);
    writeFile(folder / "radiance", bytes_of(in.radiance));
    writeFile(folder / "parameters", bytes_of(in.parameters));
    writeFile(folder / "features", bytes_of(in.features));
    // Size and dilation are written as given, 0 and negative values included; the script applies
    // the defaults itself. The flags must be the JSON words true and false, as the script's parser
    // takes no 0 or 1 for a boolean.
    writeFile(folder / "case.json",
              "{\"w\": " + std::to_string(in.width) + ", \"h\": " + std::to_string(in.height) +
                  ", \"size\": " + std::to_string(size) + ", \"dilation\": " + std::to_string(dilation) +
                  ", \"half\": " + (half ? "true" : "false") + ", \"model\": " + (model ? "true" : "false") + "}");
    // The inputs and the case must be on disk before this call, and the outputs exist only after
    // it. The interpreter needs numpy, and onnx too when a model is asked for.
    EXPECT_EQ(run(std::string("/usr/bin/python3 ") + OrvelQuorra::test::quoted(folder / "reference.py") + " " +
                  OrvelQuorra::test::quoted(folder.path().string())),
              0);
    return {floats_of(readFile(folder / "weighted")), floats_of(readFile(folder / "weights"))};
}

/// The largest difference relative to max(1, |expected|).
double relative_error(const std::vector<float>& actual, const std::vector<float>& expected) {
    // This expectation does not stop the function, so the loop goes only as far as the shorter
    // vector.
    EXPECT_EQ(actual.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        // Large values are judged relatively and small ones absolutely: 40.0002 against an
        // expected 40 gives 0.0002 / 40 = 5e-6, while 0.1002 against 0.1 gives 0.0002, since the
        // divisor never falls below 1.
        worst =
            std::max(worst, std::abs(double(actual[i]) - expected[i]) / std::max(1.0, std::abs(double(expected[i]))));
    }
    return worst;
}

/// The spacing of half-precision values at `value`.
double half_step(float value) {
    // A half has 10 fraction bits, so the spacing is 2^(exponent - 10): for 1.5 it is 2^-10, for
    // 169 it is 2^-3 = 0.125. Below 2^-14 halves are subnormal and evenly spaced, so the exponent
    // stops at -14 and the step at 2^-24. The inner maximum keeps 0 away from ilogb, whose result
    // for 0 is no usable exponent.
    const int exponent = std::max(std::ilogb(std::max(std::abs(value), 6.1e-5f)), -14);
    return std::ldexp(1.0, exponent - 10);
}

/// Whether every value lies within one half-precision step of the float32 reference.
int outside_one_half_step(const std::vector<float>& actual, const std::vector<float>& expected) {
    // The result is a count, so 0 means that all values match. The loop runs over `actual`, and
    // `expected` must be at least as long.
    int outside = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(double(actual[i]) - expected[i]) > half_step(expected[i])) ++outside;
    }
    return outside;
}

} // namespace

TEST(DenoiserGather, EqualsTheFormulaInNumpyInBothPrecisions) {
    // A plane wider than high, so that a swapped width and height would show; the default window, a dilated one, an
    // even size (R = 2), a negative dilation and a negative size (no neighbour at all).
    const struct {
        // The script's reach is half the size, cut towards zero: 13 gives 6, 5 and 4 both give 2,
        // 3 gives 1. For -3 it is -1, so the range from 1 to -1 is empty and not even the centre
        // is visited. A dilation of -3 visits the same pixels as 3, in the opposite order.
        int64_t size, dilation;
    } cases[] = {{0, 0}, {5, 2}, {4, 1}, {3, -3}, {-3, 1}};
    const GatherInputs in(37, 23, 11);
    for (const auto& [size, dilation] : cases) {
        for (const bool half : {false, true}) {
            // A new folder for each case, so that results left by an earlier case cannot be read
            // as this one's.
            const ScratchFolder folder;
            const Outputs expected = reference(folder, in, size, dilation, half);
            const Outputs actual = run_on_cpu(in, size, dilation, half);
            const std::string label = "size " + std::to_string(size) + ", dilation " + std::to_string(dilation) +
                                      (half ? ", float16" : ", float32");
            // Half results cannot meet the relative limit of 1e-5: near 4 neighbouring halves are
            // already 2^-8, about 0.004, apart. They are allowed one step around the float32 sum
            // instead.
            if (half) {
                EXPECT_EQ(outside_one_half_step(actual.weighted, expected.weighted), 0) << label;
                EXPECT_EQ(outside_one_half_step(actual.weights, expected.weights), 0) << label;
            } else {
                EXPECT_LE(relative_error(actual.weighted, expected.weighted), 1e-5) << label;
                EXPECT_LE(relative_error(actual.weights, expected.weights), 1e-5) << label;
            }
        }
    }
}

TEST(DenoiserGather, CountsTheNeighboursInsideTheImageAndWeighsTheCentreByW0) {
    // Equal features give every neighbour weight 1 and the centre w0, so the sum of the weights is the number of
    // neighbours inside the image less one, plus w0; with s = 0 any features do the same. A constant radiance comes
    // back times that sum.
    constexpr int64_t side = 40;
    const struct {
        int64_t size, dilation, x, y;
        bool equal_features;
        // At (0, 0) a reach of 6 leaves the offsets 0 to 6 on each axis, so 7 * 7 = 49. With
        // dilation 2 at (39, 20) the columns 27 to 39 give 7 and the rows 8 to 32 give 13. With
        // size 5 and dilation 4 at (1, 38) the columns 1, 5, 9 and the rows 30, 34, 38 lie inside,
        // which makes 9.
        float expected_count;
    } cases[] = {
        {13, 1, 0, 0, true, 49},     {0, 0, 0, 0, true, 49},        {13, 1, 20, 20, true, 169},
        {13, 2, 0, 0, true, 49},     {13, 2, 39, 20, true, 7 * 13}, {4, 1, 20, 20, true, 25},
        {13, 1, 20, 20, false, 169}, {5, 4, 1, 38, false, 9},       {-3, 1, 20, 20, true, 0},
    };
    for (const auto& c : cases) {
        GatherInputs in(side, side, 3);
        const auto plane = static_cast<size_t>(side * side);
        // Each channel has its own constant, 0.5 to 3.5, so mixed-up channels would change the
        // result. With s = 0 the exponent is 0 whatever the features are, and the random ones from
        // the constructor can stay.
        for (size_t i = 0; i < plane; ++i) {
            for (size_t channel = 0; channel < 4; ++channel)
                in.radiance[channel * plane + i] = 0.5f + float(channel);
            in.parameters[i] = c.equal_features ? 2.0f : 0.0f;
            in.parameters[plane + i] = 0.25f;
        }
        if (c.equal_features) std::fill(in.features.begin(), in.features.end(), 0.375f);
        const Outputs out = run_on_cpu(in, c.size, c.dilation);
        const size_t pixel = static_cast<size_t>(c.y * side + c.x);
        // For a count of 49 this is 48 neighbours of weight 1 plus 0.25, so 48.25, and channel 2
        // comes back as 48.25 * 2.5 = 120.625. A count of 0 has no centre either, hence 0 and not
        // -0.75.
        const float sum = c.expected_count > 0 ? c.expected_count - 1 + 0.25f : 0.0f;
        const std::string label = "size " + std::to_string(c.size) + ", dilation " + std::to_string(c.dilation) +
                                  " at " + std::to_string(c.x) + ", " + std::to_string(c.y);
        EXPECT_FLOAT_EQ(out.weights[pixel], sum) << label;
        for (size_t channel = 0; channel < 4; ++channel) {
            EXPECT_FLOAT_EQ(out.weighted[channel * plane + pixel], sum * (0.5f + float(channel))) << label;
        }
    }
}

TEST(DenoiserGather, RefusesTensorsItWouldReadPastAndUnboundedWindows) {
    constexpr int64_t w = 16, h = 12;
    const GatherInputs in(w, h, 5);
    std::vector<float> weighted(4 * w * h), weights(w * h);
    // Changes only what the buffer claims about itself; the storage remains 4 * w * h float32
    // values. The double-precision case thus claims twice the bytes that are there, and must be
    // refused before anything is read. The two lambdas below work the same way.
    const auto radiance = [&](TensorShape shape = {1, 4, h, w}, OperatorPrecision p = OperatorPrecision::Float32) {
        return buffer(const_cast<float*>(in.radiance.data()), std::move(shape), p);
    };
    const auto parameters = [&](TensorShape shape = {1, 2, h, w}, OperatorPrecision p = OperatorPrecision::Float32) {
        return buffer(const_cast<float*>(in.parameters.data()), std::move(shape), p);
    };
    const auto features = [&](TensorShape shape = {1, 8, h, w}) {
        return buffer(const_cast<float*>(in.features.data()), std::move(shape), OperatorPrecision::Float32);
    };
    // All cases write to the same two vectors, whatever shape they claim, so one look at
    // `weighted` shows whether a case wrote to it.
    const auto outputs = [&](TensorShape first = {1, 4, h, w}, TensorShape second = {1, 1, h, w}) {
        return std::vector<TensorBuffer>{buffer(weighted.data(), std::move(first), OperatorPrecision::Float32),
                                         buffer(weights.data(), std::move(second), OperatorPrecision::Float32)};
    };
    const struct {
        const char* name;
        std::vector<TensorBuffer> inputs, outputs;
        int64_t size;
        /// The checks that come before any shape is compared name their conditions.
        const char* condition = nullptr;
    } cases[] = {
        {"parameters of a smaller plane", {radiance(), parameters({1, 2, h - 1, w}), features()}, outputs(), 5},
        {"features of a narrower plane", {radiance(), parameters(), features({1, 8, h, w - 2})}, outputs(), 5},
        {"seven features", {radiance(), parameters(), features({1, 7, h, w})}, outputs(), 5},
        {"one kernel parameter", {radiance(), parameters({1, 1, h, w}), features()}, outputs(), 5},
        {"three radiance channels", {radiance({1, 3, h, w}), parameters(), features()}, outputs(), 5},
        {"an output too small", {radiance(), parameters(), features()}, outputs({1, 4, h, w - 1}), 5},
        {"mixed precisions",
         {radiance(), parameters({1, 2, h, w}, OperatorPrecision::Float16), features()},
         outputs(),
         5},
        {"double precision",
         {radiance({1, 4, h, w}, OperatorPrecision::Float64), parameters(), features()},
         outputs(),
         5,
         "ML_CONDITION(inInputs[0].bufferPrecision == "
         "OrvelQuorra::CustomOperators::Definitions::OperatorPrecision::Float16 || inInputs[0].bufferPrecision == "
         "OrvelQuorra::CustomOperators::Definitions::OperatorPrecision::Float32)"},
        {"two inputs",
         {radiance(), parameters()},
         outputs(),
         5,
         "ML_CONDITION(inInputs.size() == 3 && ioOutputs.size() == 2)"},
        {"a one-dimensional radiance",
         {radiance({4 * h * w}), parameters(), features()},
         outputs(),
         5,
         "ML_CONDITION(buffer_input_radiance.bufferShape.dimension() >= 2)"},
        {"kernel size 100,001", {radiance(), parameters(), features()}, outputs(), 100001},
    };
    DenoiserGatherOperator gather;
    // Taken by value, which makes c.outputs a modifiable vector although `cases` is const.
    for (auto c : cases) {
        // Radiance and weights are never negative here, so no sum can come out as -7. If the first
        // element still holds it after the call, the refusal came before that element was written.
        std::fill(weighted.begin(), weighted.end(), -7.0f);
        const auto failed = ml_engine::testing::failure(
            [&] { gather.runOnCPU(c.inputs, c.outputs, NoWeights(), Attributes(c.size, 1)); });
        EXPECT_EQ(failed.kind, 'P') << c.name;
        if (c.condition) EXPECT_EQ(failed.condition, c.condition) << c.name;
        EXPECT_EQ(weighted.front(), -7.0f) << c.name << ": written before the refusal";
    }
    // The window of 5 is accepted elsewhere, so the dilation of 65 is what gets refused; 64 passes
    // below.
    const auto dilated = ml_engine::testing::failure([&] {
        std::vector<TensorBuffer> out = outputs();
        gather.runOnCPU({radiance(), parameters(), features()}, out, NoWeights(), Attributes(5, 65));
    });
    EXPECT_EQ(dilated.kind, 'P');
    // The largest window still runs.
    std::vector<TensorBuffer> out = outputs();
    // The reach is 127 steps of 64 pixels, more than the 16 by 12 image in the very first step.
    // Only the centre lies inside, so nearly the whole window consists of neighbours that must be
    // skipped without reading.
    EXPECT_TRUE(gather.runOnCPU({radiance(), parameters(), features()}, out, NoWeights(), Attributes(255, 64)));
}

TEST(DenoiserGather, InfersOneChannelForTheWeightsAndDescribesItself) {
    DenoiserGatherOperator gather;
    // The first result shape is that of the radiance; the second keeps its batch and plane sizes
    // with one channel in place of four.
    const auto [inferred, shapes] = gather.inferOutputShapesFromInputShapes(
        {{1, 4, 512, 512}, {1, 2, 512, 512}, {1, 8, 512, 512}}, Attributes(0, 0));
    EXPECT_TRUE(inferred);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0], (TensorShape{1, 4, 512, 512}));
    EXPECT_EQ(shapes[1], (TensorShape{1, 1, 512, 512}));
    // A shape of two dimensions has no channel to replace by 1, so the inference must refuse it
    // rather than index in front of the shape.
    const auto flat =
        ml_engine::testing::failure([&] { gather.inferOutputShapesFromInputShapes({{512, 512}}, Attributes(0, 0)); });
    EXPECT_EQ(flat.condition, "ML_CONDITION(weights_dims.dimension() >= 3)");

    EXPECT_EQ(std::string(gather.getOperatorDomainName()), "rozo");
    EXPECT_EQ(gather.getOperatorSetVersion(), 1);
    EXPECT_EQ(gather.getNumOfInputs(), 3);
    EXPECT_EQ(gather.getNumOfOutputs(), 2);
    // Compared as a whole number, so a third precision bit would fail the test as well as a
    // missing one.
    EXPECT_EQ(
        gather.getSupportedOperatorPrecision(OrvelQuorra::CustomOperators::HardwareOperators::HardwareType::DirectX)
            .to_ulong(),
        0b11ul);

    // Hardware means the two accelerated kinds; the CPU is not one, though the operator runs there too.
    using OrvelQuorra::CustomOperators::HardwareOperators::HardwareType;
    // The numbers on both sides of the accepted range are cast to the enum as well, so that a kind
    // outside it is declined instead of being taken for hardware.
    const std::pair<int32_t, bool> kinds[] = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, false}};
    for (const auto& [kind, accepted] : kinds)
        EXPECT_EQ(gather.canRunOnHardware(static_cast<HardwareType>(kind)), accepted) << "hardware kind " << kind;
}

namespace {

/// A device whose every Vulkan call does nothing, except that making an object of `failing` fails.
struct RefusingDevice {
    // Static because `lookup` is handed over as a plain function pointer and has no object to read
    // from. It must be set before the kernel is made, as the name is compared at the moment a
    // function is looked up.
    static inline std::string failing;
    static void nothing() {}
    static VkResult refuse() { return VK_ERROR_OUT_OF_DEVICE_MEMORY; }
    static OrvelQuorra::CustomOperators::HardwareOperators::VulkanPipeline::DeviceFunction lookup(void*,
                                                                                                  const char* name) {
        // Every creation call returns a VkResult first; the stand-in never writes the object it was asked for.
        return name == failing ? reinterpret_cast<void (*)()>(&refuse) : &nothing;
    }
};

} // namespace

TEST(DenoiserGather, AKernelThatVulkanRefusesFailsItsPreconditionAndLeavesNoneBehind) {
    // Only the address is used: it gives the pipeline a device pointer that is not null, and
    // `lookup` ignores it.
    int device = 0;
    OrvelQuorra::CustomOperators::HardwareOperators::VulkanPipeline pipeline;
    pipeline.device = &device;
    pipeline.getDeviceProcAddr = &RefusingDevice::lookup;
    for (const char* step : {"vkCreateShaderModule", "vkCreateDescriptorSetLayout", "vkCreatePipelineLayout",
                             "vkCreateComputePipelines", "vkCreateDescriptorPool"}) {
        RefusingDevice::failing = step;
        // A new operator for each step, so that nothing made before one failure is there for the
        // next. The later a step fails, the more objects have been made before it.
        DenoiserGatherOperator gather;
        const auto refused = ml_engine::testing::failure([&] { gather.initHardwareResources(pipeline); });
        EXPECT_EQ(refused.kind, 'P') << step << ": " << refused.text;
        EXPECT_EQ(refused.condition, "ML_CONDITION(result == VK_SUCCESS)") << step;
        // With no kernel made, the recording declines.
        EXPECT_FALSE(gather.runOnHardware(pipeline, NoWeights(), Attributes(0, 0))) << step;
    }
}

namespace {

/// Lavapipe admitted as a GPU device and the gather registered, with the instance whose Vulkan kernel the runtime
/// made last. The runtime also makes instances that only check a node or infer its shapes, and lets them go.
class DenoiserGatherOnVulkan : public ::testing::Test {
protected:
    // Built before SetUp and destroyed after TearDown, as members of a fixture are, so the
    // software devices are admitted before the client starts and until it has ended.
    OrvelQuorra::test::SoftwareDevices admitted;
    // Does not own the operator. It is valid only while the model that holds the operator is in
    // `loaded`, and SetUp clears it so that no pointer from an earlier test survives.
    static inline DenoiserGatherOperator* made = nullptr;

    /// The gather that notes the instance that makes its kernel.
    class NotedGather : public DenoiserGatherOperator {
    public:
        void initHardwareResources(
            OrvelQuorra::CustomOperators::HardwareOperators::HardwarePipeline& pipeline) override {
            // The base comes first: if making the kernel fails, its exception leaves here and the
            // instance is not noted.
            DenoiserGatherOperator::initHardwareResources(pipeline);
            made = this;
        }
    };

    void SetUp() override {
        made = nullptr;
        // Comes before any model is loaded, since the graph's node is found by this name. Each
        // test registers it anew, so registering the same name again in one process has to
        // succeed.
        ASSERT_TRUE(OrvelQuorra::CustomOperators::registerCustomOperator(
            "custom_gather", [] { return std::make_unique<NotedGather>(); }));
        ASSERT_TRUE(OrvelQuorra::QuorraClient::init({}).ok());
    }
    void TearDown() override {
        // Lets the models go, and with them their operators, while the client they came from is
        // still running.
        loaded.clear();
        OrvelQuorra::QuorraClient::terminate();
    }

    // Keeps the models alive past `run_model`, so that `made` can still be asked for its last
    // recording.
    std::vector<std::shared_ptr<OrvelQuorra::QuorraModel>> loaded;

    static std::shared_ptr<OrvelQuorra::Device> device(size_t index) {
        const auto devices = OrvelQuorra::QuorraClient::getDevicePtrsMap()[OrvelQuorra::QuorraModelType::WinML];
        // Index 0 is used as the CPU and index 1 as the Vulkan device. The expectation does not
        // stop the test, but `at` throws if the index is missing.
        EXPECT_EQ(devices.size(), 2u);
        return devices.at(index);
    }

    static OrvelQuorra::ModelFeatureDescriptor descriptor(const std::string& name, TensorShape shape) {
        return {OrvelQuorra::QuorraFeatureType::Tensor, true, name, "",
                OrvelQuorra::TensorDescriptor(name, std::move(shape), false, OrvelQuorra::DataType::Float)};
    }

    /// The one-node model run on the device: both outputs. The model, and its operator, stay loaded.
    Outputs run_model(const std::string& bytes, const GatherInputs& in,
                      const std::shared_ptr<OrvelQuorra::Device>& on) {
        const int64_t w = in.width, h = in.height;
        OrvelQuorra::ModelTarget target;
        target.type = OrvelQuorra::QuorraModelType::WinML;
        OrvelQuorra::ModelComponent component;
        // The model is passed as bytes, so the runtime does not need the scratch folder's file.
        component.type = "memory_stream";
        component.buffer.assign(bytes.begin(), bytes.end());
        target.components.push_back(component);
        // These names must equal those of the graph that the script writes, and the descriptors
        // below follow the same order.
        target.inputNames = {"radiance", "parameters", "features"};
        target.outputNames = {"weighted", "weights"};
        target.inputs = {descriptor("radiance", {1, 4, h, w}), descriptor("parameters", {1, 2, h, w}),
                         descriptor("features", {1, 8, h, w})};
        target.outputs = {descriptor("weighted", {1, 4, h, w}), descriptor("weights", {1, 1, h, w})};
        auto metadata = std::make_shared<OrvelQuorra::ModelMetadata>();
        metadata->setName("gather");
        metadata->setTargets({{OrvelQuorra::QuorraModelType::WinML, target}});
        auto [status, model] =
            OrvelQuorra::QuorraClient::instance().getModel(metadata, on, OrvelQuorra::QuorraModelType::WinML);
        EXPECT_TRUE(status.ok()) << status.getDescription();
        // The empty result has no elements, so the caller's size comparison in `relative_error`
        // fails as well and the run cannot pass for a match.
        if (!status.ok()) return {};
        loaded.push_back(model);
        const auto feature = [](const std::string& name, TensorShape shape, const std::vector<float>& values) {
            // The shape alone decides how large the tensor is; it must have room for all the
            // values copied into it.
            auto tensor = std::make_shared<OrvelQuorra::Tensor>(OrvelQuorra::DataType::Float, shape);
            std::memcpy(tensor->buffer(), values.data(), values.size() * sizeof(float));
            return std::make_shared<OrvelQuorra::QuorraFeatureTensor>(descriptor(name, shape), tensor);
        };
        OrvelQuorra::OutputFeatures outputs;
        const auto predicted = model->predict(
            {feature("radiance", {1, 4, h, w}, in.radiance), feature("parameters", {1, 2, h, w}, in.parameters),
             feature("features", {1, 8, h, w}, in.features)},
            outputs);
        EXPECT_TRUE(predicted.ok()) << predicted.getDescription();
        if (!predicted.ok() || outputs.size() != 2) return {};
        // Copies the values out, because the output features and their tensors may be gone once
        // the function has returned.
        const auto values = [](const OrvelQuorra::QuorraFeature& f) {
            const auto tensor = f.asTensor();
            std::vector<float> copied(static_cast<size_t>(tensor->bytes()) / sizeof(float));
            std::memcpy(copied.data(), tensor->buffer(), copied.size() * sizeof(float));
            return copied;
        };
        return {values(*outputs[0]), values(*outputs[1])};
    }
};

} // namespace

TEST_F(DenoiserGatherOnVulkan, TheComputeKernelEqualsNumpyAndTheCpuPath) {
    // 414 pixels across take 52 groups, the last with two columns of threads that write nothing.
    const GatherInputs in(414, 30, 21);
    const ScratchFolder folder;
    // Size 13 and dilation 1 are written into the node as attributes and also used for the
    // expected sums, so both runs below answer to the same numbers.
    const Outputs expected = reference(folder, in, 13, 1, false, true);
    const std::string model = readFile(folder / "model.onnx");

    const Outputs on_cpu = run_model(model, in, device(0));
    EXPECT_LE(relative_error(on_cpu.weighted, expected.weighted), 1e-5);
    EXPECT_LE(relative_error(on_cpu.weights, expected.weights), 1e-5);

    const Outputs on_gpu = run_model(model, in, device(1));
    // Only `initHardwareResources` sets the pointer, so a value here shows that a kernel was made
    // and the outputs did not simply come from the CPU path. It also guards the dereference below.
    ASSERT_NE(made, nullptr);
    EXPECT_LE(relative_error(on_gpu.weighted, expected.weighted), 1e-5);
    EXPECT_LE(relative_error(on_gpu.weights, expected.weights), 1e-5);

    const DenoiserGatherOperator::Recording& recorded = made->last_recording();
    // One view for each of the three inputs and two outputs, with one float32 per element.
    EXPECT_EQ(recorded.viewFormats, std::vector<int32_t>(5, VK_FORMAT_R32_SFLOAT));
    // A view's length counts single values, not pixels: with 414 * 30 = 12,420 pixels the radiance
    // has 49,680, the parameters 24,840 and the features 99,360.
    EXPECT_EQ(recorded.viewElements,
              (std::vector<uint64_t>{4 * 414 * 30, 2 * 414 * 30, 8 * 414 * 30, 4 * 414 * 30, 414 * 30}));
    // Width, height, window size and dilation, in this order.
    EXPECT_EQ(recorded.constants, (std::vector<int32_t>{414, 30, 13, 1}));
    ASSERT_EQ(recorded.dispatches.size(), 1u);
    // Groups of 8 by 8 must cover the image, so the counts are rounded up: 414 / 8 gives 52 and 30
    // / 8 gives 4. Rounding down would leave the last columns and rows unwritten.
    EXPECT_EQ(recorded.dispatches[0], (std::array<uint32_t, 3>{52, 4, 1}));
}

TEST_F(DenoiserGatherOnVulkan, HalfPrecisionTensorsConvertInTheKernelsViews) {
    // The runtime hands the kernel float32 tensors; a host with half-precision device tensors records it itself.
    const GatherInputs in(21, 34, 8);
    const ScratchFolder folder;
    // The script rounds the inputs to half as the upload below does, but adds up in float32, so
    // the two sides differ by the kernel's arithmetic and the rounding of its outputs.
    const Outputs expected = reference(folder, in, 5, 2, true, true);
    const std::shared_ptr<OrvelQuorra::Device> gpu = device(1);
    // The outputs of this float32 run are dropped; the comparison at the end uses the dispatch
    // recorded below.
    run_model(readFile(folder / "model.onnx"), in, gpu);
    const std::shared_ptr<OrvelQuorra::VulkanDevice> vulkan = OrvelQuorra::requireVulkanDevice(gpu.get());

    const int64_t w = in.width, h = in.height;
    // Three inputs, then two outputs. The loops below tell them apart by index, below 3 or not, so
    // the order must not change.
    const TensorShape shapes[] = {{1, 4, h, w}, {1, 2, h, w}, {1, 8, h, w}, {1, 4, h, w}, {1, 1, h, w}};
    std::vector<std::shared_ptr<OrvelQuorra::WinMLDeviceTensor>> tensors;
    for (const TensorShape& shape : shapes) {
        tensors.push_back(
            std::make_shared<OrvelQuorra::WinMLDeviceTensor>(OrvelQuorra::DataType::Float16, shape, gpu.get(), false));
    }
    const std::vector<float>* inputs[] = {&in.radiance, &in.parameters, &in.features};
    for (size_t i = 0; i < 3; ++i) {
        // The tensors hold raw 16-bit patterns, so the bits of each half are uploaded and not its
        // value converted to an integer.
        std::vector<uint16_t> halves;
        for (const float value : *inputs[i])
            halves.push_back(float_to_half(value).bits);
        ASSERT_TRUE(tensors[i]->updateResourceData(gpu.get(), halves.data()).ok());
    }

    // Outside the runtime nobody fills in the pipeline, so the test supplies what the operator
    // works with: the device, its function lookup and limits, the tensors and the command buffer.
    OrvelQuorra::CustomOperators::HardwareOperators::VulkanPipeline pipeline;
    pipeline.device = vulkan->device;
    pipeline.getDeviceProcAddr = reinterpret_cast<decltype(pipeline.getDeviceProcAddr)>(vulkan->getDeviceProcAddr);
    for (size_t axis = 0; axis < 3; ++axis) {
        pipeline.maxComputeWorkGroupCount[axis] = vulkan->properties.limits.maxComputeWorkGroupCount[axis];
    }
    pipeline.maxTexelBufferElements = vulkan->properties.limits.maxTexelBufferElements;
    DenoiserGatherOperator gather;
    // Must precede `runOnHardware`, which declines when there is no kernel. Making the kernel
    // needs no tensors, so the resources can follow.
    gather.initHardwareResources(pipeline);
    for (size_t i = 0; i < 5; ++i) {
        // The device tensor's buffer is passed on as a 64-bit handle with its size in bytes. The
        // matching TensorBuffer has a null data pointer and contributes only shape and precision.
        const auto resource = OrvelQuorra::CustomOperators::HardwareOperators::VulkanResource{
            reinterpret_cast<uint64_t>(tensors[i]->buffer()), static_cast<uint64_t>(tensors[i]->bytes())};
        (i < 3 ? pipeline.inputResources : pipeline.outputResources).push_back(resource);
        (i < 3 ? pipeline.inputBuffers : pipeline.outputBuffers)
            .push_back(buffer(nullptr, shapes[i], OperatorPrecision::Float16));
    }
    // Set inside the callback and checked after the submit, because a fatal assertion inside the
    // lambda would leave only the lambda and not the test.
    bool recorded = false;
    vulkan->submitAndWait([&](VkCommandBuffer commands) {
        // The command buffer is handed over only here, so it is the last field to be filled, right
        // before the recording.
        pipeline.commandBuffer = commands;
        // Makes earlier transfer writes, such as copied inputs, visible to the kernel's reads.
        // Without it the shader could start on memory that has not been written yet.
        const VkMemoryBarrier before{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                     VK_ACCESS_SHADER_READ_BIT};
        vulkan->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                     1, &before, 0, nullptr, 0, nullptr);
        // The same size and dilation as in the reference; the operator takes them from here and
        // not from the model run earlier.
        recorded = gather.runOnHardware(pipeline, NoWeights(), Attributes(5, 2));
        // The counterpart for the results: the shader's writes must be finished and visible before
        // a transfer reads them back.
        const VkMemoryBarrier after{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_WRITE_BIT,
                                    VK_ACCESS_TRANSFER_READ_BIT};
        vulkan->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                     1, &after, 0, nullptr, 0, nullptr);
    });
    ASSERT_TRUE(recorded);
    // With this format the device converts half to float32 when the shader loads an element, and
    // back when it stores one, so one kernel can serve both precisions.
    EXPECT_EQ(gather.last_recording().viewFormats, std::vector<int32_t>(5, VK_FORMAT_R16_SFLOAT));
    Outputs on_gpu;
    for (size_t i = 3; i < 5; ++i) {
        // Sized from the shape, as the fetch writes the whole tensor into it: 4 * 34 * 21 = 2,856
        // halves for the weighted radiance and 714 for the weights.
        std::vector<half_float> halves(static_cast<size_t>(shapes[i].size()));
        ASSERT_TRUE(tensors[i]->fetchResourceData(gpu.get(), halves.data()).ok());
        std::vector<float>& target = i == 3 ? on_gpu.weighted : on_gpu.weights;
        for (const half_float value : halves)
            target.push_back(half_to_float(value));
    }
    // The stored results have been rounded to half, so one step around the float32 sum is the
    // limit, as for the CPU path in half precision.
    EXPECT_EQ(outside_one_half_step(on_gpu.weighted, expected.weighted), 0);
    EXPECT_EQ(outside_one_half_step(on_gpu.weights, expected.weights), 0);
}
