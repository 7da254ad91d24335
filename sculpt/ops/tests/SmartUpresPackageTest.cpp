// The package of the Smart network runs in the model library what the resampling evaluates itself.

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "libs/ml/models/MLEngineContext.h"
#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/wrappers/SmartUpresModel.h"
#include "libs/ml/support/fs.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/ops/resolution/UpresNetwork.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

TEST(SmartUpresPackage, PredictsWhatTheInstalledNetworkEvaluatesOnTheWindowsOfATurnedBox) {
    const RealtimePoolScope workers(2);
    // Created before the model and, as locals are destroyed in reverse order, gone only after it.
    const ml_engine::MLEngineContext context;
    const ml_engine::SmartUpresModel model(ml_engine::QuorraModelSpec::from_package(
        nerisupport::get_executable_directory() / "assets" / "raw" / "ml" / "smart_upres",
        {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU}));
    // Networks are numbered from TinyMLP, so the index is the method's distance from it in the
    // enum.
    const UpresNetwork* network = installedUpresNetwork(int(UpresMethod::BiggerBetterMLP) - int(UpresMethod::TinyMLP));
    // The lookup gives a pointer, so the test stops here if there is no network to compare with.
    ASSERT_TRUE(network);

    // The windows that Smart hands its network on a box and a sphere.
    SculptLevelSet levelSet(cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f));
    addShape(levelSet, analyticBox({9, 6, 4}, {0.3f, 0.2f, 0.1f}));
    addShape(levelSet, analyticSphere(7, {14, 3, 2}));
    std::vector<float> windows;
    forEachUpresNetworkInput(
        *levelSet.state(), UpresMethod::BiggerBetterMLP,
        [&](const Vec3i&, std::span<const float> input) { windows.insert(windows.end(), input.begin(), input.end()); });
    constexpr size_t kWindows = 1024, kInputs = 216, kOutputs = 8;
    // 1024 windows of 216 floats are 221,184 values. With at least that many present, the resize
    // can only cut; otherwise it would pad the input with zeros.
    ASSERT_GE(windows.size(), kWindows * kInputs);
    windows.resize(kWindows * kInputs);

    // The tensor takes its shape from the model's own descriptor, and the copy below writes the
    // whole trimmed list, so both have to hold the same number of floats.
    const auto input = ml_engine::make_feature_for_descriptor(model.quorra_core().get_input_descriptor(0));
    std::ranges::copy(windows, ml_engine::tensor_data_span<float>(*input->asTensor()).begin());
    const auto output = model.predict(input);
    const std::span<const float> predicted = ml_engine::tensor_data_span<float>(*output->asTensor());
    ASSERT_EQ(predicted.size(), kWindows * kOutputs);
    float largest = 0;
    // Window w starts at w * 216 in the input and at w * 8 in the output: window 3 reads from 648
    // and is compared with outputs 24 to 31.
    for (size_t w = 0; w < kWindows; ++w) {
        std::array<float, kOutputs> expected;
        network->evaluate(std::span(windows).subspan(w * kInputs, kInputs), expected);
        for (size_t j = 0; j < kOutputs; ++j)
            largest = std::max(largest, std::abs(predicted[w * kOutputs + j] - expected[j]));
    }
    // One check on the largest of 8,192 differences. It is not zero because two implementations
    // may add the same floats in a different order.
    EXPECT_LE(largest, 1e-4f);
}

} // namespace
} // namespace morvane::test
