#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "libs/ml/core/CustomOperators.h"

namespace ml_engine {

/// The denoiser's operator "custom_gather" of the domain "rozo": for every pixel, the radiance of a square window
/// (side "kernel_size", default 13; neighbours "kernel_dilation" pixels apart, default 1) weighted by
/// exp(−s · |f − f0|²), where f is a neighbour's 8 affinity features and f0 the centre's, and the centre by w0.
/// Inputs: radiance [.., 4, H, W], kernel parameters s and w0 [.., 2, H, W], affinity features [.., 8, H, W], all
/// planar. Outputs: the weighted radiance [.., 4, H, W] and the sum of the weights [.., 1, H, W]; nothing is divided.
/// Neighbours outside the image add nothing. Runs on the CPU over oneTBB, or as a Vulkan compute kernel.
class DenoiserGatherOperator : public OrvelQuorra::CustomOperators::Operator {
public:
    /// Kernel sizes above this are refused: the window's cost grows with its square.
    static constexpr int64_t kMaxKernelSize = 255;
    static constexpr int64_t kMaxKernelDilation = 64;
    static constexpr int64_t kDefaultKernelSize = 13;

    DenoiserGatherOperator();
    ~DenoiserGatherOperator() override;
    DenoiserGatherOperator(const DenoiserGatherOperator&) = delete;
    DenoiserGatherOperator& operator=(const DenoiserGatherOperator&) = delete;

    std::unordered_map<std::string, ParameterTypes> getExpectedParameters() const override;
    uint8_t getNumOfInputs() const override { return 3; }
    uint8_t getNumOfOutputs() const override { return 2; }
    uint8_t getOperatorSetVersion() const override { return 1; }
    const char* getOperatorDomainName() const override { return "rozo"; }

    /// Throws `nerisupport::PreconditionViolated` for other counts of tensors, a precision other than Float32 or
    /// Float16 (or tensors of mixed precision), inputs whose channels or planes do not match, outputs too small,
    /// and a kernel size or dilation beyond the limits above.
    bool runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                  const OrvelQuorra::CustomOperators::Definitions::Weights& weights,
                  const OrvelQuorra::CustomOperators::Definitions::Parameters& parameters) const override;
    /// Records one dispatch of 8 × 8 groups over the plane. False for any pipeline but Vulkan's, before
    /// `initHardwareResources` made the kernel, and for tensors that the kernel cannot bind.
    bool runOnHardware(OrvelQuorra::CustomOperators::HardwareOperators::HardwarePipeline& pipeline,
                       const OrvelQuorra::CustomOperators::Definitions::Weights& weights,
                       const OrvelQuorra::CustomOperators::Definitions::Parameters& parameters) const override;
    bool canRunOnHardware(OrvelQuorra::CustomOperators::HardwareOperators::HardwareType type) const override;
    /// Float32 and Float16 on every kind of hardware.
    std::bitset<64> getSupportedOperatorPrecision(
        OrvelQuorra::CustomOperators::HardwareOperators::HardwareType type) const override;
    /// Output 0 has the radiance's shape, output 1 the same with one channel; the radiance needs 3 dimensions.
    std::tuple<bool, std::vector<OrvelQuorra::TensorShape>> inferOutputShapesFromInputShapes(
        const std::vector<OrvelQuorra::TensorShape>& inputShapes,
        const OrvelQuorra::CustomOperators::Definitions::Parameters& parameters) const override;
    /// Makes the Vulkan kernel on the pipeline's device; a second call replaces it, and one that Vulkan refuses fails
    /// its precondition and leaves no kernel. Other pipelines do nothing.
    void initHardwareResources(OrvelQuorra::CustomOperators::HardwareOperators::HardwarePipeline& pipeline) override;

    /// What the last Vulkan recording of this object bound and dispatched, for inspection.
    struct Recording {
        /// The texel format of each of the five views, in binding order (a `VkFormat`).
        std::vector<int32_t> viewFormats;
        std::vector<uint64_t> viewElements;
        /// Width, height, kernel size, kernel dilation.
        std::vector<int32_t> constants;
        std::vector<std::array<uint32_t, 3>> dispatches;
    };
    const Recording& last_recording() const;

private:
    struct VulkanKernel;
    std::unique_ptr<VulkanKernel> m_kernel;
};

} // namespace ml_engine
