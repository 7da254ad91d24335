/*
 * Checks which kernel of a custom operator runs on the CPU device and on a software Vulkan device,
 * and that both kernels give the same bits. The operator reports through static counters shared by
 * all its instances, so the order matters: reset the counters, register the factory, start the
 * client, load and predict, then read the counts. The fixture does the first three in SetUp, while
 * the precision test repeats the whole cycle for each row of its table. The template operator
 * varies the precisions a kernel claims, which decides whether a node runs on Vulkan, falls back
 * to the CPU kernel or is refused.
 */
#include <bitset>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/runtime/testing/ScaleOperator.h"
#include "libs/ml/runtime/testing/SoftwareDevices.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

namespace {

/// Lavapipe admitted as a GPU device, and the test operator registered before the client starts.
class HardwareKernel : public RuntimeTest {
protected:
    // As a member it is constructed before SetUp runs, so the device is already admitted when the
    // client starts.
    SoftwareDevices admitted;

    // SetUp asks this virtual function for what to register, so a derived fixture changes the
    // operator by overriding it alone. The call is made from SetUp because in a constructor it
    // would not reach the override.
    virtual CustomOperators::OperatorFactory factory() {
        return [] { return std::make_unique<ScaleOperator>(); };
    }

    // The statics outlive a test, so what an earlier one left in them has to be cleared first.
    // Registration comes before the base SetUp, which starts the client; if it fails, the
    // assertion returns before the client is started.
    void SetUp() override {
        ScaleOperator::inferredOutputs() = 2;
        ScaleOperator::inferredDimension() = 0;
        ScaleOperator::seen() = {};
        ASSERT_TRUE(CustomOperators::registerCustomOperator("scale", factory()));
        RuntimeTest::SetUp();
    }

    // Device 0 is the CPU and device 1 the admitted Vulkan device. If that one is absent the
    // expectation records the count before at() throws.
    static std::shared_ptr<Device> gpu() {
        const auto devices = QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML];
        EXPECT_EQ(devices.size(), 2u);
        return devices.at(1);
    }

    /// Normal floats of both signs over many magnitudes, with no subnormals, whose handling shaders may differ in.
    static std::vector<float> values(int64_t count, uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
        std::uniform_int_distribution<int> exponent(-30, 30);
        std::vector<float> made(static_cast<size_t>(count));
        for (float& value : made) {
            // Scales by a power of two: 0.5 with exponent 30 gives 536,870,912, and with exponent
            // -30 about 4.7e-10. A mantissa of exactly zero is not a normal float either, and is
            // replaced as well.
            value = std::ldexp(mantissa(random), exponent(random));
            if (std::fpclassify(value) != FP_NORMAL) {
                value = 1.5f;
            }
        }
        return made;
    }

    /// The outputs y and z of the scale model of `count` elements on `device`.
    static std::vector<std::vector<float>> run(const std::shared_ptr<Device>& device, int64_t count, float alpha,
                                               const std::vector<float>& a, const std::vector<float>& b,
                                               int predictions = 1) {
        // The model is loaded anew on each call, so the kernel setups counted belong to this
        // call's own model.
        auto [status, model] = QuorraClient::instance().getModel(
            metadataFor(scaleOperatorModel(count, alpha, 7),
                        {tensorDescriptor("a", {1, count}), tensorDescriptor("b", {1, count})},
                        {tensorDescriptor("y", {1, count}), tensorDescriptor("z", {1, count})}),
            device, QuorraModelType::WinML);
        EXPECT_TRUE(status.ok()) << status.getDescription();
        // An empty result follows a recorded failure; callers assert a size of 2 before they index
        // into it.
        if (!status.ok()) {
            return {};
        }
        OutputFeatures outputs;
        for (int i = 0; i < predictions; ++i) {
            // Outputs already in the list would be taken as buffers given by the caller, so the
            // list is emptied for the next prediction.
            outputs.clear();
            const QuorraStatus predicted = model->predict({tensorFeature("a", {1, count}, a, DataType::Float),
                                                           tensorFeature("b", {1, count}, b, DataType::Float)},
                                                          outputs);
            EXPECT_TRUE(predicted.ok()) << predicted.getDescription();
            if (!predicted.ok() || outputs.size() != 2) {
                return {};
            }
        }
        return {elementsOf<float>(*outputs[0]), elementsOf<float>(*outputs[1])};
    }

    // Comparing bytes is stricter than comparing floats: 0 and -0 count as different. Sizes are
    // compared first, so that memcmp reads within both vectors.
    static bool sameBits(const std::vector<float>& left, const std::vector<float>& right) {
        return left.size() == right.size() && std::memcmp(left.data(), right.data(), left.size() * sizeof(float)) == 0;
    }
};

/// The test operator without its Vulkan kernel.
class WithoutHardwareKernel : public HardwareKernel {
protected:
    CustomOperators::OperatorFactory factory() override {
        return [] { return std::make_unique<CpuScaleOperator>(); };
    }
};

/// The test operator whose CPU kernel, or both its kernels, take Float16 alone.
template <bool cpuHalfOnly, bool vulkanHalfOnly>
class HalfOnlyScaleOperator : public ScaleOperator {
public:
    std::bitset<64> getSupportedOperatorPrecision(
        CustomOperators::HardwareOperators::HardwareType type) const override {
        const bool halfOnly =
            type == CustomOperators::HardwareOperators::HardwareType::CPU ? cpuHalfOnly : vulkanHalfOnly;
        // Bit 1 stands for Float16 and bit 0 for Float. HalfOnlyScaleOperator<true, false> thus
        // answers 0b10 for the CPU and 0b01 for other hardware.
        return std::bitset<64>(halfOnly ? 0b10 : 0b01);
    }
};

/// The scale model loaded on `device`, run once when it loads.
QuorraStatus loadAndRun(const std::shared_ptr<Device>& device) {
    // Gives the load's status if loading failed and otherwise the prediction's, so an ok result
    // means that both worked.
    auto [status, model] = QuorraClient::instance().getModel(
        metadataFor(scaleOperatorModel(4, 2.0f, 0), {tensorDescriptor("a", {1, 4}), tensorDescriptor("b", {1, 4})},
                    {tensorDescriptor("y", {1, 4}), tensorDescriptor("z", {1, 4})}),
        device, QuorraModelType::WinML);
    if (!status.ok()) {
        return status;
    }
    OutputFeatures outputs;
    return model->predict({tensorFeature("a", {1, 4}, std::vector<float>{1, 2, 3, 4}, DataType::Float),
                           tensorFeature("b", {1, 4}, std::vector<float>{1, 1, 1, 1}, DataType::Float)},
                          outputs);
}

} // namespace

// A plain TEST, since each case needs its own factory registered before its own client starts. The
// model's tensors are Float, so a kernel that takes Float16 alone must be left out: on the GPU
// device the node then falls back to the CPU kernel, and with no kernel left it is refused.
TEST(KernelPrecision, ANodeRunsOnlyOnAKernelThatTakesTheEvaluatorsFloatTensors) {
    struct Case {
        const char* what;
        CustomOperators::OperatorFactory factory;
        bool onCpu;
        bool onGpu;
        /// Whether the GPU device's node takes the Vulkan kernel, and so alone makes its hardware resources.
        bool gpuKernel;
    };
    const Case cases[] = {
        {"CPU kernel of Float16 alone", [] { return std::make_unique<HalfOnlyScaleOperator<true, false>>(); }, false,
         true, true},
        {"Vulkan kernel of Float16 alone", [] { return std::make_unique<HalfOnlyScaleOperator<false, true>>(); }, true,
         true, false},
        {"both kernels of Float16 alone", [] { return std::make_unique<HalfOnlyScaleOperator<true, true>>(); }, false,
         false, false},
        {"Float on both", [] { return std::make_unique<ScaleOperator>(); }, true, true, true},
    };
    // Declared outside the loop, so that each client started within it finds the device.
    const SoftwareDevices admitted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScaleOperator::inferredOutputs() = 2;
        ScaleOperator::inferredDimension() = 0;
        ScaleOperator::seen() = {};
        ASSERT_TRUE(CustomOperators::registerCustomOperator("scale", c.factory));
        QuorraConfig config;
        config.SetLogger(std::make_shared<QuietLog>());
        ASSERT_TRUE(QuorraClient::init(config).ok());
        const auto devices = QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML];
        ASSERT_EQ(devices.size(), 2u);
        const QuorraStatus onCpu = loadAndRun(devices[0]);
        EXPECT_EQ(onCpu.ok(), c.onCpu) << onCpu.getDescription();
        // The CPU count is read before the GPU device's load, which may add to the same counter.
        if (!c.onCpu) {
            EXPECT_EQ(onCpu.getCode(), PLATFORM_ML_FRAMEWORK_FAILURE) << onCpu.getDescription();
            EXPECT_EQ(ScaleOperator::seen().cpuRuns, 0);
        }
        const QuorraStatus onGpu = loadAndRun(devices[1]);
        EXPECT_EQ(onGpu.ok(), c.onGpu) << onGpu.getDescription();
        const bool gpuOnVulkan = c.onGpu && c.gpuKernel;
        EXPECT_EQ(ScaleOperator::seen().hardwareInits, c.gpuKernel ? 1 : 0);
        EXPECT_EQ(ScaleOperator::seen().hardwareRuns, gpuOnVulkan ? 1 : 0);
        // With the Vulkan kernel limited to Float16, both devices use the CPU kernel, giving 1 + 1
        // = 2 runs. With the CPU kernel limited instead, the count is 0 and the single run is on
        // Vulkan.
        EXPECT_EQ(ScaleOperator::seen().cpuRuns, (c.onCpu ? 1 : 0) + (c.onGpu && !c.gpuKernel ? 1 : 0));
        // Ends this client so that the next pass can start one with another operator registered.
        QuorraClient::terminate();
    }
}

TEST_F(HardwareKernel, GivesTheCpuKernelsResultsBitForBitOnTheGpuDevice) {
    constexpr int64_t count = 1000;
    const float alpha = 0.7f;
    const std::vector<float> a = values(count, 1);
    const std::vector<float> b = values(count, 2);
    const auto onCpu = run(cpu(), count, alpha, a, b);
    ASSERT_EQ(onCpu.size(), 2u);
    // A copy, because the GPU runs go on changing the shared counters.
    const ScaleOperator::Seen cpuSeen = ScaleOperator::seen();
    EXPECT_EQ(cpuSeen.cpuRuns, 1);
    EXPECT_EQ(cpuSeen.hardwareInits, 0);

    // Two runs of one model: the kernel is made once per node, and the node's tensors and fence serve both.
    const auto onGpu = run(gpu(), count, alpha, a, b, 2);
    ASSERT_EQ(onGpu.size(), 2u);
    const ScaleOperator::Seen& seen = ScaleOperator::seen();
    // Still the one run from the CPU device, which shows that the GPU device did not fall back to
    // the CPU kernel.
    EXPECT_EQ(seen.cpuRuns, 1);
    EXPECT_EQ(seen.hardwareInits, 1);
    EXPECT_EQ(seen.hardwareRuns, 2);
    // 1000 elements at 64 a group need 16 groups, which fit in one dispatch; the figure stays 1
    // although two predictions were made.
    EXPECT_EQ(seen.dispatches, 1);
    EXPECT_TRUE(seen.noHostData);
    EXPECT_EQ(seen.inputResources, 2u);
    EXPECT_EQ(seen.outputResources, 2u);
    EXPECT_TRUE(sameBits(onGpu[0], onCpu[0]));
    EXPECT_TRUE(sameBits(onGpu[1], onCpu[1]));
    // Equal bits alone would not notice two kernels that are wrong alike, so one element is also
    // checked against the product itself.
    EXPECT_EQ(onGpu[0][3], a[3] * alpha);
}

TEST_F(HardwareKernel, SplitsTensorsBeyondOneDispatchIntoRangesTheDeviceTakes) {
    // Lavapipe takes 65,535 groups of 64 per dispatch: one more group's worth needs a second range.
    constexpr int64_t count = 65535 * 64 + 1000;
    const std::vector<float> a = values(count, 3);
    const std::vector<float> b = values(count, 4);
    const auto onGpu = run(gpu(), count, -3.25f, a, b);
    ASSERT_EQ(onGpu.size(), 2u);
    // The first range covers 65,535 * 64 = 4,194,240 elements and the second the last 1000. The
    // bit comparison below spans both, so a wrong offset in the second would show.
    EXPECT_EQ(ScaleOperator::seen().dispatches, 2);
    const auto onCpu = run(cpu(), count, -3.25f, a, b);
    ASSERT_EQ(onCpu.size(), 2u);
    EXPECT_TRUE(sameBits(onGpu[0], onCpu[0]));
    EXPECT_TRUE(sameBits(onGpu[1], onCpu[1]));
}

TEST_F(WithoutHardwareKernel, RunsItsCpuKernelOnTheGpuDevice) {
    constexpr int64_t count = 256;
    const std::vector<float> a = values(count, 5);
    const std::vector<float> b = values(count, 6);
    const auto onGpu = run(gpu(), count, 2.5f, a, b);
    ASSERT_EQ(onGpu.size(), 2u);
    const ScaleOperator::Seen& seen = ScaleOperator::seen();
    EXPECT_EQ(seen.cpuRuns, 1);
    EXPECT_EQ(seen.hardwareInits, 0);
    EXPECT_EQ(seen.hardwareRuns, 0);
    // The counterpart of noHostData above: the CPU kernel needs its tensors in host memory even on
    // the GPU device.
    EXPECT_TRUE(seen.allHostData);
    EXPECT_EQ(onGpu[1][10], a[10] + b[10]);
}
