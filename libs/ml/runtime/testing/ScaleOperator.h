#pragma once

#include <memory>

#include "libs/ml/core/CustomOperators.h"

namespace OrvelQuorra::test {

/// The test operator "scale" of the domain "test.scale": y = a · alpha and z = a + b, in Float, element by element,
/// with a CPU kernel and a Vulkan one. Its attributes are "alpha" (float) and "mode" (integer, unused). What the last
/// instance saw is kept for the tests to read.
class ScaleOperator : public CustomOperators::Operator {
public:
    ScaleOperator();
    ~ScaleOperator() override;
    ScaleOperator(const ScaleOperator&) = delete;
    ScaleOperator& operator=(const ScaleOperator&) = delete;

    struct Seen {
        float alpha = 0;
        int64_t mode = -1;
        float undeclaredFloat = 0;
        int64_t undeclaredInt = -1;
        std::string label = "unread";
        uint64_t weights = 99;
        std::vector<TensorShape> shapes;
        std::vector<TensorShape> strides;
        bool allHostData = false;
        int cpuRuns = 0;
        int hardwareInits = 0;
        int hardwareRuns = 0;
        /// The dispatches that the last hardware run recorded.
        int dispatches = 0;
        /// Of the last hardware run: every buffer without host data, and the pipeline's resources.
        bool noHostData = false;
        size_t inputResources = 0;
        size_t outputResources = 0;
    };
    /// The observations of the most recent run, shared by every instance.
    static Seen& seen();

    /// How many outputs shape inference reports; 2 is right, 3 a fault that the load must refuse.
    static int& inferredOutputs();
    /// A dimension that shape inference reports for output 0 instead of the input's, when non-zero.
    static int64_t& inferredDimension();

    std::unordered_map<std::string, ParameterTypes> getExpectedParameters() const override;
    uint8_t getNumOfInputs() const override { return 2; }
    uint8_t getNumOfOutputs() const override { return 2; }
    const char* getOperatorDomainName() const override { return "test.scale"; }
    uint8_t getOperatorSetVersion() const override { return 1; }
    bool runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                  const CustomOperators::Definitions::Weights& weights,
                  const CustomOperators::Definitions::Parameters& parameters) const override;
    bool runOnHardware(CustomOperators::HardwareOperators::HardwarePipeline& pipeline,
                       const CustomOperators::Definitions::Weights& weights,
                       const CustomOperators::Definitions::Parameters& parameters) const override;
    bool canRunOnHardware(CustomOperators::HardwareOperators::HardwareType type) const override;
    std::bitset<64> getSupportedOperatorPrecision(CustomOperators::HardwareOperators::HardwareType) const override {
        return std::bitset<64>(1);
    }
    std::tuple<bool, std::vector<TensorShape>> inferOutputShapesFromInputShapes(
        const std::vector<TensorShape>& inputShapes,
        const CustomOperators::Definitions::Parameters& parameters) const override;
    void initHardwareResources(CustomOperators::HardwareOperators::HardwarePipeline& pipeline) override;

private:
    struct VulkanKernel;
    std::unique_ptr<VulkanKernel> m_kernel;
};

/// The test operator without its Vulkan kernel: it runs on the CPU on every device.
class CpuScaleOperator : public ScaleOperator {
public:
    bool canRunOnHardware(CustomOperators::HardwareOperators::HardwareType type) const override {
        return type == CustomOperators::HardwareOperators::HardwareType::CPU;
    }
};

/// An operator in the default domain, which the runtime must not declare.
class DomainlessOperator : public ScaleOperator {
public:
    const char* getOperatorDomainName() const override { return ""; }
};

} // namespace OrvelQuorra::test
