#include <cmath>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/File.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/ops/resolution/UpresDebugValues.h"
#include "sculpt/ops/resolution/UpresNeighbourhood.h"
#include "sculpt/ops/resolution/UpresNetwork.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

UpresNetworkShape smallShape() {
    // Three inputs, two outputs, hidden width four: 3 -> 4, 7 -> 4, 7 -> 8, 8 -> 2.
    return {"", 3, 2, 4, {{3, 4}, {7, 4}, {7, 8}, {8, 2}}};
}

/// The evaluation written out plainly: each hidden layer reads the previous outputs followed by the input.
std::vector<float> naiveEvaluate(const UpresNetworkShape& shape, const std::vector<std::vector<float>>& weights,
                                 const std::vector<std::vector<float>>& biases, const std::vector<float>& input) {
    std::vector<float> values = input;
    const size_t last = shape.layers.size() - 1;
    for (size_t k = 0; k <= last; ++k) {
        std::vector<float> in = values;
        if (k > 0 && k < last) in.insert(in.end(), input.begin(), input.end());
        std::vector<float> out(size_t(shape.layers[k].outputs));
        for (size_t j = 0; j < out.size(); ++j) {
            double sum = biases[k][j];
            for (size_t i = 0; i < in.size(); ++i)
                sum += double(weights[k][j * in.size() + i]) * in[i];
            out[j] = float(k < last && sum < 0 ? sum * UpresNetwork::kLeakySlope : sum);
        }
        values = out;
    }
    return values;
}

struct RandomNetwork {
    std::vector<std::vector<float>> weights, biases;
};

RandomNetwork randomNetwork(const UpresNetworkShape& shape, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1, 1);
    RandomNetwork network;
    for (const UpresNetworkShape::Layer& layer : shape.layers) {
        network.weights.emplace_back(size_t(layer.inputs * layer.outputs));
        network.biases.emplace_back(size_t(layer.outputs));
        for (float& w : network.weights.back())
            w = value(random);
        for (float& b : network.biases.back())
            b = value(random);
    }
    return network;
}

void writeFloats(const Path& path, std::span<const float> values) {
    const std::unique_ptr<File> file = path.open(OpenMode::Write);
    ASSERT_TRUE(file && file->writeAll(std::as_bytes(values)) && file->close());
}

void writeNetwork(const Path& folder, const RandomNetwork& network) {
    for (size_t k = 0; k < network.weights.size(); ++k) {
        writeFloats(folder / fmt::format("linear_{}_w.bin", k + 1), network.weights[k]);
        writeFloats(folder / fmt::format("linear_{}_b.bin", k + 1), network.biases[k]);
    }
}

TEST(UpresNetwork, EvaluatesEachLayerOnThePreviousOutputsAndTheInputAndLoadsItsFiles) {
    const UpresNetworkShape shape = smallShape();
    ASSERT_TRUE(shape.isValid());
    const RandomNetwork random = randomNetwork(shape, 7);
    const Path folder = *Path::createTempDirectory("network");
    writeNetwork(folder, random);
    const std::optional<UpresNetwork> network = UpresNetwork::load(folder, shape);
    ASSERT_TRUE(network);
    for (const std::vector<float>& input :
         {std::vector<float>{0.5f, -1.5f, 2}, {-3, 0.25f, -0.75f}, {0, 0, 0}, {1.75f, 1, -2}}) {
        const std::vector<float> expected = naiveEvaluate(shape, random.weights, random.biases, input);
        std::array<float, 2> output;
        network->evaluate(input, output);
        for (size_t j = 0; j < output.size(); ++j)
            EXPECT_NEAR(output[j], expected[j], 1e-5f * std::max(1.0f, std::abs(expected[j])));
    }

    // A narrower network padded with zero rows skips them and gives the same. A zero row with a bias still counts.
    RandomNetwork padded = random;
    const auto clearRows = [&](size_t layer, size_t from) {
        const size_t inputs = size_t(shape.layers[layer].inputs);
        std::fill(padded.weights[layer].begin() + ptrdiff_t(from * inputs), padded.weights[layer].end(), 0.0f);
        std::fill(padded.biases[layer].begin() + ptrdiff_t(from), padded.biases[layer].end(), 0.0f);
    };
    clearRows(0, 2);
    clearRows(1, 1);
    clearRows(2, 5);
    padded.biases[1][2] = 0.5f;
    const Path paddedFolder = *Path::createTempDirectory("network");
    writeNetwork(paddedFolder, padded);
    const std::optional<UpresNetwork> trimmed = UpresNetwork::load(paddedFolder, shape);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->activeOutputs(0), 2);
    EXPECT_EQ(trimmed->activeOutputs(1), 3);
    EXPECT_EQ(trimmed->activeOutputs(2), 5);
    EXPECT_EQ(trimmed->activeOutputs(3), 2);
    for (const std::vector<float>& input : {std::vector<float>{0.5f, -1.5f, 2}, {-3, 0.25f, -0.75f}}) {
        const std::vector<float> expected = naiveEvaluate(shape, padded.weights, padded.biases, input);
        std::array<float, 2> output;
        trimmed->evaluate(input, output);
        for (size_t j = 0; j < output.size(); ++j)
            EXPECT_NEAR(output[j], expected[j], 1e-5f * std::max(1.0f, std::abs(expected[j])));
    }

    // A shipped shape with nothing in it gives nothing: the rectifier keeps zero at zero.
    const UpresNetwork zero(upresNetworkShapes()[0]);
    std::vector<float> input(64), output(8, 1);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(i) / 16 - 2;
    zero.evaluate(input, output);
    EXPECT_EQ(output, std::vector<float>(8, 0));
    for (const UpresNetworkShape& shipped : upresNetworkShapes())
        EXPECT_TRUE(shipped.isValid()) << shipped.folder;
}

TEST(UpresNetwork, ABatchOfWindowsGivesEachWindowsOwnEvaluationBitForBit) {
    // A full batch and a short one, on a network with all its rows and on one trimmed of zero rows.
    const UpresNetworkShape shape = upresNetworkShapes()[2];
    RandomNetwork random = randomNetwork(shape, 11);
    const Path folder = *Path::createTempDirectory("network");
    writeNetwork(folder, random);
    for (size_t k = 0; k + 1 < shape.layers.size(); ++k) {
        const size_t inputs = size_t(shape.layers[k].inputs);
        const size_t kept = size_t(shape.layers[k].outputs) / 4;
        std::fill(random.weights[k].begin() + ptrdiff_t(kept * inputs), random.weights[k].end(), 0.0f);
        std::fill(random.biases[k].begin() + ptrdiff_t(kept), random.biases[k].end(), 0.0f);
    }
    const Path trimmedFolder = *Path::createTempDirectory("network");
    writeNetwork(trimmedFolder, random);
    std::mt19937 draw(3);
    std::uniform_real_distribution<float> value(-2, 2);
    std::vector<float> scratch;
    for (const Path& from : {folder, trimmedFolder}) {
        const std::optional<UpresNetwork> network = UpresNetwork::load(from, shape);
        ASSERT_TRUE(network);
        for (const int count : {UpresNetwork::kBatch, 5}) {
            std::vector<float> inputs(size_t(count * shape.inputs));
            for (float& v : inputs)
                v = value(draw);
            std::vector<float> batched(size_t(count * shape.outputs));
            network->evaluateBatch(inputs, batched, scratch);
            for (int w = 0; w < count; ++w) {
                std::vector<float> alone(size_t(shape.outputs));
                network->evaluate(
                    std::span<const float>(inputs).subspan(size_t(w * shape.inputs), size_t(shape.inputs)), alone);
                EXPECT_TRUE(std::equal(alone.begin(), alone.end(), batched.begin() + w * shape.outputs))
                    << "window " << w << " of " << count;
            }
        }
    }
}

TEST(UpresNetwork, RefusesMissingShortLongAndNonFiniteFiles) {
    const UpresNetworkShape shape = smallShape();
    const RandomNetwork random = randomNetwork(shape, 11);
    struct Case {
        const char* what;
        std::function<void(const Path&)> spoil;
    };
    const std::vector<float> shortWeights(random.weights[1].begin(), random.weights[1].end() - 1);
    std::vector<float> longBiases = random.biases[2];
    longBiases.push_back(1);
    std::vector<float> notANumber = random.weights[3], infinite = random.biases[0];
    notANumber[5] = std::nanf("");
    infinite[1] = INFINITY;
    const Case cases[] = {
        {"missing", [](const Path& folder) { ASSERT_TRUE((folder / "linear_4_b.bin").deleteFile()); }},
        {"short", [&](const Path& folder) { writeFloats(folder / "linear_2_w.bin", shortWeights); }},
        {"long", [&](const Path& folder) { writeFloats(folder / "linear_3_b.bin", longBiases); }},
        {"nan", [&](const Path& folder) { writeFloats(folder / "linear_4_w.bin", notANumber); }},
        {"infinite", [&](const Path& folder) { writeFloats(folder / "linear_1_b.bin", infinite); }},
    };
    for (const Case& c : cases) {
        const Path folder = *Path::createTempDirectory("network");
        writeNetwork(folder, random);
        c.spoil(folder);
        EXPECT_FALSE(UpresNetwork::load(folder, shape)) << c.what;
    }
    // The weights of every learned method are installed, so all are offered.
    for (int method = int(UpresMethod::TinyMLP); method <= int(UpresMethod::HalfBetterMLP); ++method)
        EXPECT_TRUE(isUpresMethodAvailable(UpresMethod(method))) << method;
}

constexpr float kOffset = 0.25f;

/// The weight of cube sample `at` for a new voxel `step` steps into its cell along one axis.
using AxisWeight = float (*)(int step, int at);

/// A network of a shipped shape that gives `scale` times the trilinear value of its input cube at each new voxel,
/// plus a constant so that its predictions can be told from plain interpolation. It passes each value through a pair
/// of opposite units, since leaky(v) - leaky(-v) = (1 + slope) v.
UpresNetwork interpolatingNetwork(int model, int cube, int steps, float scale, AxisWeight weightOf) {
    const UpresNetworkShape& shape = upresNetworkShapes()[size_t(model)];
    UpresNetwork network(shape);
    const int passing = network.layerCount() - 2;
    for (int out = 0; out < steps * steps * steps; ++out) {
        const int step[3] = {out / (steps * steps), out / steps % steps, out % steps};
        std::span<float> positive = network.weights(passing, 2 * out);
        std::span<float> negative = network.weights(passing, 2 * out + 1);
        for (int x = 0; x < cube; ++x)
            for (int y = 0; y < cube; ++y)
                for (int z = 0; z < cube; ++z) {
                    const int at[3] = {x, y, z};
                    float weight = 1;
                    for (int axis = 0; axis < 3; ++axis)
                        weight *= weightOf(step[axis], at[axis]);
                    positive[size_t(shape.hidden + (x * cube + y) * cube + z)] = weight;
                    negative[size_t(shape.hidden + (x * cube + y) * cube + z)] = -weight;
                }
        std::span<float> last = network.weights(passing + 1, out);
        last[size_t(2 * out)] = scale / (1 + UpresNetwork::kLeakySlope);
        last[size_t(2 * out + 1)] = -scale / (1 + UpresNetwork::kLeakySlope);
        network.biases(passing + 1)[size_t(out)] = kOffset;
    }
    return network;
}

/// Doubling from a 4x4x4 cube whose second sample is the voxel being doubled.
UpresNetwork trilinearNetwork() {
    return interpolatingNetwork(0, 4, 2, 2, [](int step, int at) {
        return step ? (at == 1 || at == 2 ? 0.5f : 0.0f) : (at == 1 ? 1.0f : 0.0f);
    });
}

/// Doubling from a 6x6x6 cube whose third sample is the voxel being doubled.
UpresNetwork blendNetwork() {
    return interpolatingNetwork(3, 6, 2, 2, [](int step, int at) {
        return step ? (at == 2 || at == 3 ? 0.5f : 0.0f) : (at == 2 ? 1.0f : 0.0f);
    });
}

/// Three new voxels over two old ones, from a 5x5x5 cube whose second sample is the first old one.
UpresNetwork oneAndAHalfNetwork() {
    return interpolatingNetwork(4, 5, 3, 1.5f, [](int step, int at) {
        const float position = 1 + 2.0f * float(step) / 3;
        return std::max(0.0f, 1 - std::abs(position - float(at)));
    });
}

std::unique_ptr<SculptLevelSet> layerOf(const AnalyticShape& shape) {
    auto levelSet = std::make_unique<SculptLevelSet>(makeMeshedLevelSet().state()->makeEmpty(1));
    addShape(*levelSet, shape);
    return levelSet;
}

float nudged(float d) {
    if (d >= 0 && d < 0.005f) return 0.005f;
    if (d < 0 && d > -0.005f) return -0.005f;
    return d;
}

TEST(LearnedUpscaling, TheNetworkPredictsWhereTheSurfaceCurvesAndInterpolationServesElsewhere) {
    const RealtimePoolScope workers(3);
    const UpresNetwork network = trilinearNetwork();
    const auto sphere = layerOf(analyticSphere(6));
    const auto reference = layerOf(analyticSphere(6));
    ASSERT_TRUE(upscale2x(*sphere, sphere->state(), UpresMethod::TinyMLP, &network));
    ASSERT_TRUE(upscale2x(*reference, reference->state(), UpresMethod::Linear));
    EXPECT_EQ(sphere->resolution(), 2);

    // On the surface of a sphere the field is curved: the network gives every child of those voxels.
    const auto source = layerOf(analyticSphere(6));
    const auto before = [&](Vec3i voxel) { return source->blocks().distance(voxel); };
    for (const Vec3i& voxel : {Vec3i(6, 0, 0), Vec3i(0, -6, 0), Vec3i(4, 4, 2), Vec3i(-3, 5, -1)}) {
        for (int child = 0; child < 8; ++child) {
            const Vec3i d(child >> 2, child >> 1 & 1, child & 1);
            float trilinear = 0;
            for (int i = 0; i <= d.x; ++i)
                for (int j = 0; j <= d.y; ++j)
                    for (int k = 0; k <= d.z; ++k)
                        trilinear += nudged(before(voxel + Vec3i(i, j, k))) / float((1 + d.x) * (1 + d.y) * (1 + d.z));
            EXPECT_NEAR(sphere->getDistance(voxel * 2 + d), std::clamp(2 * trilinear + kOffset, -2.0f, 2.0f), 1e-5f)
                << voxel.x << " " << voxel.y << " " << voxel.z << " child " << child;
        }
    }
    // Away from the surface all 27 neighbours share a sign, and the children are interpolated.
    for (const Vec3i& voxel : {Vec3i(2, 1, 0), Vec3i(-1, -2, 3), Vec3i(9, 0, 0), Vec3i(0, 10, 3)})
        for (int child = 0; child < 8; ++child) {
            const Vec3i c = voxel * 2 + Vec3i(child >> 2, child >> 1 & 1, child & 1);
            EXPECT_EQ(sphere->getDistance(c), reference->getDistance(c)) << c.x << " " << c.y << " " << c.z;
        }

    // A plane is planar everywhere: nothing reaches the network.
    const AnalyticShape slab = analyticBox(Vec3(20, 40, 40), Vec3(-16.7f, 0, 0));
    const auto plane = layerOf(slab);
    const auto planeReference = layerOf(slab);
    ASSERT_TRUE(upscale2x(*plane, plane->state(), UpresMethod::TinyMLP, &network));
    ASSERT_TRUE(upscale2x(*planeReference, planeReference->state(), UpresMethod::Linear));
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(plane->getDistance({x, 3, -5}), planeReference->getDistance({x, 3, -5})) << x;
}

/// The trilinear value of the source at a point, its distances passed through `f`.
template <typename F>
float trilinearAt(const BlockMap& source, Vec3 point, F f) {
    const Vec3i base(int(std::floor(point.x)), int(std::floor(point.y)), int(std::floor(point.z)));
    const Vec3 t = point - Vec3(base);
    float sum = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                sum += (i ? t.x : 1 - t.x) * (j ? t.y : 1 - t.y) * (k ? t.z : 1 - t.z) *
                       f(source.distance(base + Vec3i(i, j, k)));
    return sum;
}

TEST(LearnedUpscaling, OneAndAHalfTimesPredictsCubesOfThreeWhereTheSurfaceCurves) {
    const RealtimePoolScope workers(3);
    const UpresNetwork network = oneAndAHalfNetwork();
    const auto layer = layerOf(analyticSphere(10));
    const auto source = layerOf(analyticSphere(10));
    const BlockMap& before = source->blocks();
    ComposedProgressTracker progress;
    ASSERT_TRUE(upscale2x(*layer, layer->state(), UpresMethod::HalfTinyMLP, &network, &progress));
    EXPECT_EQ(layer->resolution(), 1.5f);
    EXPECT_EQ(progress.progress(), 1);
    const auto plain = [](float d) { return d; };
    // New voxel t lies at 2t/3 in the old grid; cubes of three start at even old voxels.
    const auto expect = [&](Vec3i target, bool predicted) {
        const Vec3 at = Vec3(target) * (2.0f / 3);
        const float value =
            predicted ? 1.5f * trilinearAt(before, at, nudged) + kOffset : 1.5f * trilinearAt(before, at, plain);
        EXPECT_NEAR(layer->getDistance(target), std::clamp(value, -2.0f, 2.0f), 1e-5f)
            << target.x << " " << target.y << " " << target.z;
    };
    // The cube over old voxels 10 .. 11 on the x axis straddles the sphere's surface.
    for (int i = 0; i < 27; ++i)
        expect(Vec3i(15, 0, 0) + Vec3i(i / 9, i / 3 % 3, i % 3), true);
    for (int i = 0; i < 27; ++i)
        expect(Vec3i(-3, 6, 15) + Vec3i(i / 9, i / 3 % 3, i % 3), true);
    // Deep inside and outside, plain interpolation.
    for (const Vec3i& target : {Vec3i(0, 0, 0), Vec3i(4, 2, 1), Vec3i(22, 0, 0), Vec3i(0, 20, 5)})
        expect(target, false);
}

TEST(LearnedUpscaling, TheBlendRunsTheNetworkOnlyWhereACurveThatIsNotSmoothMeetsAFlatStretch) {
    const RealtimePoolScope workers(3);
    const UpresNetwork network = blendNetwork();
    const auto upscaled = [&](const AnalyticShape& shape, UpresMethod method) {
        auto layer = layerOf(shape);
        EXPECT_TRUE(upscale2x(*layer, layer->state(), method, &network));
        return layer;
    };
    // A box: its faces are flat and its edges are neither flat nor smooth.
    const AnalyticShape box = analyticBox(Vec3(6.3f, 6.3f, 6.3f));
    const auto source = layerOf(box);
    const auto blended = upscaled(box, UpresMethod::BiggerBetterBlendMLP);
    const auto linear = upscaled(box, UpresMethod::Linear);
    const auto plain = [](float d) { return d; };
    // On an edge, the network.
    for (int child = 0; child < 8; ++child) {
        const Vec3i d(child >> 2, child >> 1 & 1, child & 1);
        const Vec3i voxel(6, 6, 0);
        const float expected = 2 * trilinearAt(source->blocks(), Vec3(voxel) + Vec3(d) * 0.5f, nudged) + kOffset;
        EXPECT_NEAR(blended->getDistance(voxel * 2 + d), std::clamp(expected, -2.0f, 2.0f), 1e-5f) << child;
        EXPECT_NE(blended->getDistance(voxel * 2 + d),
                  std::clamp(2 * trilinearAt(source->blocks(), Vec3(voxel) + Vec3(d) * 0.5f, plain), -2.0f, 2.0f));
    }
    // In the middle of a face, and away from the surface, linear interpolation.
    for (const Vec3i& voxel : {Vec3i(6, 0, 0), Vec3i(1, -6, 2), Vec3i(0, 0, 0), Vec3i(9, 1, 1)})
        for (int child = 0; child < 8; ++child) {
            const Vec3i c = voxel * 2 + Vec3i(child >> 2, child >> 1 & 1, child & 1);
            EXPECT_EQ(blended->getDistance(c), linear->getDistance(c)) << c.x << " " << c.y << " " << c.z;
        }

    // A sphere is nowhere flat, so its surface takes twice the cubic B-spline values, as the cubic method gives them,
    // and the rest linear interpolation.
    const AnalyticShape sphere = analyticSphere(7);
    const auto round = upscaled(sphere, UpresMethod::BiggerBetterBlendMLP);
    const auto cubic = upscaled(sphere, UpresMethod::Cubic);
    const auto roundLinear = upscaled(sphere, UpresMethod::Linear);
    int surface = 0;
    round->blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) {
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3i at = blockOrigin(key) + voxelOffset(voxel);
            const float value = round->getDistance(at);
            const bool asCubic = value == cubic->getDistance(at), asLinear = value == roundLinear->getDistance(at);
            EXPECT_TRUE(asCubic || asLinear) << at.x << " " << at.y << " " << at.z;
            surface += asCubic && !asLinear;
        }
    });
    EXPECT_GT(surface, 0);
}

/// Puts the developer values of the resolution doubling back as they were.
struct UpresDebugValuesScope {
    ~UpresDebugValuesScope() {
        upresDebugValues.debugColor = false;
        upresDebugValues.flatSurfaceGradientThreshold = 0.01f;
        upresDebugValues.smoothSurfaceCosineThreshold = 0.7f;
    }
};

TEST(LearnedUpscaling, TheBlendFollowsTheTunedThresholdsAndPaintsHowItClassifiedTheSurface) {
    const RealtimePoolScope workers(3);
    const UpresDebugValuesScope restore;
    const UpresNetwork network = blendNetwork();
    const auto upscaled = [&](const AnalyticShape& shape, UpresMethod method) {
        auto layer = layerOf(shape);
        EXPECT_TRUE(upscale2x(*layer, layer->state(), method, &network));
        return layer;
    };
    const AnalyticShape box = analyticBox(Vec3(6.3f, 6.3f, 6.3f));
    const auto source = layerOf(box);
    const auto linear = upscaled(box, UpresMethod::Linear);
    const Vec3i edge(6, 6, 0);
    const auto predicted = [&](int child) {
        const Vec3 at = Vec3(edge) + Vec3(float(child >> 2), float(child >> 1 & 1), float(child & 1)) * 0.5f;
        return std::clamp(2 * trilinearAt(source->blocks(), at, nudged) + kOffset, -2.0f, 2.0f);
    };
    const auto child = [&](int c) { return edge * 2 + Vec3i(c >> 2, c >> 1 & 1, c & 1); };

    // A tolerance that lets every stretch count as flat leaves the edge to linear interpolation.
    upresDebugValues.flatSurfaceGradientThreshold = 10;
    const auto allFlat = upscaled(box, UpresMethod::BiggerBetterBlendMLP);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(allFlat->getDistance(child(c)), linear->getDistance(child(c))) << c;
    // A least cosine that every turn passes makes the edge smooth: the cubic B-spline, not the network.
    upresDebugValues.flatSurfaceGradientThreshold = 0.01f;
    upresDebugValues.smoothSurfaceCosineThreshold = -1;
    const auto allSmooth = upscaled(box, UpresMethod::BiggerBetterBlendMLP);
    upresDebugValues.smoothSurfaceCosineThreshold = 0.7f;
    const auto blended = upscaled(box, UpresMethod::BiggerBetterBlendMLP);
    const auto cubic = upscaled(box, UpresMethod::Cubic);
    for (int c = 0; c < 8; ++c) {
        EXPECT_NEAR(blended->getDistance(child(c)), predicted(c), 1e-5f) << c;
        EXPECT_EQ(allSmooth->getDistance(child(c)), cubic->getDistance(child(c))) << c;
        EXPECT_NE(allSmooth->getDistance(child(c)), blended->getDistance(child(c))) << c;
    }

    // The debug colours change the colours alone: inside a flat face the corners of its cells turn yellow, on the
    // sphere, which has no flat stretch, green.
    upresDebugValues.debugColor = true;
    const auto boxClasses = upscaled(box, UpresMethod::BiggerBetterBlendMLP);
    const AnalyticShape sphere = analyticSphere(7);
    const auto sphereClasses = upscaled(sphere, UpresMethod::BiggerBetterBlendMLP);
    upresDebugValues.debugColor = false;
    const auto sphereBlended = upscaled(sphere, UpresMethod::BiggerBetterBlendMLP);
    const auto channels = [](const SculptLevelSet& layer, const Vec3i& voxel) {
        return unpackVoxelColor(layer.getVoxel(voxel).color).toVec();
    };
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(boxClasses->getDistance(child(c)), blended->getDistance(child(c))) << c;
    const Vec3i face(12, 0, 0);
    ASSERT_LT(blended->getDistance(face), 0);
    const Vec3 faceBefore = channels(*blended, face), faceAfter = channels(*boxClasses, face);
    EXPECT_GT(faceAfter[0], faceBefore[0] + 0.1f);
    EXPECT_GT(faceAfter[1], faceBefore[1] + 0.1f);
    EXPECT_NEAR(faceAfter[2], faceBefore[2], 0.01f);
    const Vec3i round(12, 0, 0);
    ASSERT_LT(sphereBlended->getDistance(round), 0);
    EXPECT_EQ(sphereClasses->getDistance(round), sphereBlended->getDistance(round));
    const Vec3 roundBefore = channels(*sphereBlended, round), roundAfter = channels(*sphereClasses, round);
    EXPECT_LT(roundAfter[0], roundBefore[0] - 0.1f);
    EXPECT_GT(roundAfter[1], roundBefore[1] + 0.1f);
    EXPECT_NEAR(roundAfter[2], roundBefore[2], 0.01f);
}

TEST(LearnedUpscaling, ASurfaceIsSmoothUnlessAGradientFromVoxelsNearItTurnsSharply) {
    // A sloping plane, whose one-sided differences are all the same gradient, seen over a 4x4x4 neighbourhood.
    constexpr int kWidth = 4;
    constexpr float kLeastCosine = 0.7f;
    std::array<float, kWidth * kWidth * kWidth> cube;
    const auto at = [&](int x, int y, int z) -> float& { return cube[size_t((x * kWidth + y) * kWidth + z)]; };
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kWidth; ++y)
            for (int z = 0; z < kWidth; ++z)
                at(x, y, z) = 0.4f * float(x) + 0.3f * float(y) - 1.2f;
    EXPECT_TRUE(isSmoothNeighbourhood(cube, kLeastCosine));

    // The corner voxel turns away from the plane. Its differences are taken from its three neighbours, which lie near
    // the surface (0.5, 0.6 and 0.9), so its gradient counts although the voxel itself lies farther off.
    at(3, 3, 3) = -1.5f;
    EXPECT_FALSE(isSmoothNeighbourhood(cube, kLeastCosine));
    EXPECT_TRUE(isSmoothNeighbourhood(cube, -1)) << "every turn passes a least cosine of -1";
    // With a neighbour of the corner off the surface as well, the corner has no gradient to compare.
    at(2, 3, 3) = 1.5f;
    at(3, 3, 3) = 1.9f;
    EXPECT_TRUE(isSmoothNeighbourhood(cube, kLeastCosine));
}

TEST(LearnedUpscaling, RefusesANetworkOfTheWrongShape) {
    const RealtimePoolScope workers(3);
    const auto levelSet = layerOf(analyticSphere(6));
    const UpresNetwork network = trilinearNetwork();
    EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), UpresMethod::BiggerBetterMLP, &network));
    EXPECT_FALSE(
        upscale2x(*levelSet, levelSet->state(), UpresMethod::TinyMLP, static_cast<const UpresNetwork*>(nullptr)));
    EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), UpresMethod::HalfTinyMLP, &network));
    const UpresNetwork growing = oneAndAHalfNetwork();
    EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), UpresMethod::TinyMLP, &growing));
    EXPECT_EQ(levelSet->resolution(), 1);
}

} // namespace
} // namespace morvane::test
