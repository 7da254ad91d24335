#include <cmath>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/File.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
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
    // This build ships no weights, so no learned method is offered.
    for (int method = int(UpresMethod::TinyMLP); method <= int(UpresMethod::HalfBetterMLP); ++method)
        EXPECT_FALSE(isUpresMethodAvailable(UpresMethod(method))) << method;
}

constexpr float kOffset = 0.25f;

/// A network of the smallest shipped shape that gives twice the trilinear value of its 4x4x4 input cube at each
/// child, plus a constant so that its predictions can be told from plain interpolation.
UpresNetwork trilinearNetwork() {
    const UpresNetworkShape& shape = upresNetworkShapes()[0];
    UpresNetwork network(shape);
    const int hidden = shape.hidden;
    const int doubling = network.layerCount() - 2;
    for (int child = 0; child < 8; ++child) {
        const int d[3] = {child >> 2, child >> 1 & 1, child & 1};
        std::span<float> positive = network.weights(doubling, 2 * child);
        std::span<float> negative = network.weights(doubling, 2 * child + 1);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                for (int z = 0; z < 4; ++z) {
                    const int at[3] = {x, y, z};
                    float weight = 1;
                    for (int axis = 0; axis < 3; ++axis) {
                        const int step = at[axis] - 1;
                        weight *= d[axis] ? (step == 0 || step == 1 ? 0.5f : 0) : (step == 0 ? 1 : 0);
                    }
                    positive[size_t(hidden + (x * 4 + y) * 4 + z)] = weight;
                    negative[size_t(hidden + (x * 4 + y) * 4 + z)] = -weight;
                }
        // leaky(v) - leaky(-v) = (1 + slope) v.
        std::span<float> out = network.weights(doubling + 1, child);
        out[size_t(2 * child)] = 2 / (1 + UpresNetwork::kLeakySlope);
        out[size_t(2 * child + 1)] = -2 / (1 + UpresNetwork::kLeakySlope);
        network.biases(doubling + 1)[size_t(child)] = kOffset;
    }
    return network;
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

TEST(LearnedUpscaling, RefusesANetworkOfTheWrongShapeAndMethodsThatAreNotBuilt) {
    const RealtimePoolScope workers(3);
    const auto levelSet = layerOf(analyticSphere(6));
    const UpresNetwork network = trilinearNetwork();
    EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), UpresMethod::BiggerBetterMLP, &network));
    EXPECT_FALSE(
        upscale2x(*levelSet, levelSet->state(), UpresMethod::TinyMLP, static_cast<const UpresNetwork*>(nullptr)));
    EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), UpresMethod::BiggerBetterBlendMLP, &network));
    EXPECT_FALSE(upscale2x(*levelSet, levelSet->state(), UpresMethod::HalfTinyMLP, &network));
    EXPECT_EQ(levelSet->resolution(), 1);
}

} // namespace
} // namespace morvane::test
