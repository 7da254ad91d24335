#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libs/ml/core/Filepath.h"
#include "libs/ml/core/TensorShape.h"

namespace OrvelQuorra::CustomOperators {

namespace HardwareOperators {

/// Where an operator runs. 1 is a further kind that nothing here passes.
enum class HardwareType : int32_t {
    CPU = 0,
    /// The GPU kind: its pipeline is the `VulkanPipeline`, which records the operator's work for the device.
    DirectX = 2,
};

/// What an operator receives for hardware work; it tests `getHardwareType` before it treats the pipeline as a kind.
struct HardwarePipeline {
    virtual ~HardwarePipeline() = default;
    virtual HardwareType getHardwareType() const = 0;
};

} // namespace HardwareOperators

namespace Definitions {

/// Element types of operator tensors; a tensor of any other type carries `Unsupported`.
enum class OperatorPrecision : int32_t {
    Float32 = 0,
    Float16 = 1,
    Float64 = 2,
    Unsupported = 64,
};

struct OperatorMetadataDefinitions {
    enum class ParameterTypes : int32_t {
        Float = 0,
        Int = 1,
        String = 2,
        FloatArray = 3,
        IntArray = 4,
        StringArray = 5,
    };

    virtual std::unordered_map<std::string, ParameterTypes> getExpectedParameters() const = 0;
    virtual uint8_t getNumOfInputs() const = 0;
    virtual uint8_t getNumOfOutputs() const = 0;
    virtual uint8_t getOperatorSetVersion() const { return 0; }
    /// The domain that a model names the operator in; one of its own, never the default.
    virtual const char* getOperatorDomainName() const { return ""; }
    virtual ~OperatorMetadataDefinitions() = default;
};

/// The attribute values of one operator node.
struct Parameters {
    virtual float getFloatParameter(const std::string& name) const = 0;
    virtual int64_t getIntParameter(const std::string& name) const = 0;
    virtual std::string getStringParameter(const std::string& name) const = 0;
    virtual std::vector<float> getFloatArrayParameter(const std::string& name) const = 0;
    virtual std::vector<int64_t> getIntArrayParameter(const std::string& name) const = 0;
    virtual std::vector<std::string> getStringArrayParameter(const std::string& name) const = 0;
    virtual ~Parameters() = default;
};

/// Constant tensors that come with an operator.
struct Weights {
    virtual void* getWeightData(uint64_t index) const = 0;
    virtual int64_t getWeightSize(uint64_t index) const = 0;
    virtual uint64_t getNumOfWeights() const = 0;
    virtual ~Weights() = default;
};

} // namespace Definitions

/// One kind of node that models may use beside the evaluator's own. Each instance serves one node.
class Operator : public Definitions::OperatorMetadataDefinitions {
public:
    /// One tensor as the operator sees it.
    struct TensorBuffer {
        /// Host memory of the elements; null when the tensor lives only in device memory.
        void* bufferData = nullptr;
        TensorShape bufferShape;
        TensorShape bufferStrides;
        Definitions::OperatorPrecision bufferPrecision = Definitions::OperatorPrecision::Unsupported;
    };

    virtual bool runOnCPU(const std::vector<TensorBuffer>& inInputs, std::vector<TensorBuffer>& ioOutputs,
                          const Definitions::Weights& weights, const Definitions::Parameters& parameters) const = 0;
    /// Records the operator's work into the pipeline.
    virtual bool runOnHardware(HardwareOperators::HardwarePipeline& pipeline, const Definitions::Weights& weights,
                               const Definitions::Parameters& parameters) const = 0;
    virtual bool canRunOnHardware(HardwareOperators::HardwareType type) const = 0;
    /// Bit n set: `OperatorPrecision` n is supported on that hardware.
    virtual std::bitset<64> getSupportedOperatorPrecision(HardwareOperators::HardwareType type) const = 0;
    virtual std::tuple<bool, std::vector<TensorShape>> inferOutputShapesFromInputShapes(
        const std::vector<TensorShape>& inputShapes, const Definitions::Parameters& parameters) const = 0;
    /// Called once per hardware kernel before any `runOnHardware`, for the operator to make its device objects.
    virtual void initHardwareResources(HardwareOperators::HardwarePipeline&) {}
};

namespace HardwareOperators {

/// A device buffer that a Vulkan kernel binds: the `VkBuffer` handle and its size in bytes.
struct VulkanResource {
    uint64_t buffer = 0;
    uint64_t size = 0;
};

/// Vulkan work of one operator node, with Vulkan's handles carried as plain values so that operators include its
/// headers only where they record commands. `device` is the `VkDevice` and `getDeviceProcAddr` its
/// `vkGetDeviceProcAddr`. In `initHardwareResources` the command buffer and the four vectors are empty; in
/// `runOnHardware` `commandBuffer` is a `VkCommandBuffer` in the recording state, the inputs hold their data, and
/// the runtime puts barriers before and after what the operator records, submits it and reads the outputs back.
/// The limits are the device's: a kernel sizes its dispatches and its bindings by them.
struct VulkanPipeline : HardwarePipeline {
    using DeviceFunction = void (*)();
    using DeviceFunctionLookup = DeviceFunction (*)(void* device, const char* name);

    HardwareType getHardwareType() const override { return HardwareType::DirectX; }

    void* device = nullptr;
    DeviceFunctionLookup getDeviceProcAddr = nullptr;
    void* commandBuffer = nullptr;
    std::vector<VulkanResource> inputResources;
    std::vector<VulkanResource> outputResources;
    /// One per tensor, with null `bufferData`.
    std::vector<Operator::TensorBuffer> inputBuffers;
    std::vector<Operator::TensorBuffer> outputBuffers;
    std::array<uint32_t, 3> maxComputeWorkGroupCount{};
    uint32_t maxComputeWorkGroupSizeX = 0;
    uint64_t maxStorageBufferRange = 0;
    /// Elements that one texel-buffer view may span.
    uint64_t maxTexelBufferElements = 0;
    uint64_t minStorageBufferOffsetAlignment = 1;
};

} // namespace HardwareOperators

using OperatorFactory = std::function<std::unique_ptr<Operator>()>;

/// The operators and plug-in paths that clients register. Writable until finalised; operators are created and listed
/// only once it is read-only. Nothing is locked: register from one thread before the runtime starts.
class OperatorRegistry {
public:
    OperatorRegistry() = default;
    OperatorRegistry(const OperatorRegistry&) = default;
    OperatorRegistry(OperatorRegistry&&) = default;
    OperatorRegistry& operator=(const OperatorRegistry&) = default;
    /// Moving a registry onto itself keeps it: the containers' own move would leave it empty.
    OperatorRegistry& operator=(OperatorRegistry&& other) noexcept;
    ~OperatorRegistry() = default;

    /// False, adding nothing, when read-only, for an empty factory, or for a name already registered.
    bool addOperatorToRegistry(std::string name, OperatorFactory factory);
    /// A new instance; null unless read-only and the name has a factory.
    std::unique_ptr<Operator> createOperator(const std::string& name) const;
    /// On a read-only registry, hands a new instance of every operator to `callback`.
    void enumerateThroughRegisteredOperators(
        const std::function<void(const std::string&, std::unique_ptr<Operator>)>& callback) const;
    void addCustomOperatorDLL(const Filepath& path);
    /// The paths in order once read-only; empty before.
    std::vector<Filepath> getCustomOperatorDLLList() const;
    std::pair<std::set<std::string>, std::set<std::string>> getOpPlacement() const { return opPlacement; }
    void updateOpPlacement(std::pair<std::set<std::string>, std::set<std::string>> placement) {
        opPlacement = std::move(placement);
    }
    /// Removes the operators and paths and makes the registry writable; the placement sets stay.
    void clear();
    bool isRegistryReadOnly() const { return readOnly; }
    void markRegistryAsReadOnly() { readOnly = true; }

private:
    std::unordered_map<std::string, OperatorFactory> operators;
    std::pair<std::set<std::string>, std::set<std::string>> opPlacement;
    bool readOnly = false;
    std::vector<Filepath> customOperatorDLLs;
};

/// The process-wide registry.
OperatorRegistry& getMutableOperatorRegistry();
const OperatorRegistry& getOperatorRegistry();
void finalizeOperatorRegistry();
bool registerCustomOperator(std::string name, OperatorFactory factory);
void registerCustomOperatorPluginDLL(Filepath path);

} // namespace OrvelQuorra::CustomOperators
