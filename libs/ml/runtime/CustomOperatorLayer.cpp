#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/runtime/DeviceTensors.h"
#include "libs/ml/runtime/LearningModelDevice.h"
#include "libs/ml/runtime/PreparedGraph.h"
#include "libs/ml/runtime/WinMLDevice.h"
#include "libs/ml/runtime/WinMLOperatorProvider.h"
#include "libs/ml/runtime/linux/Vulkan.h"

namespace OrvelQuorra {

namespace CustomOperators::detail {

/// A node's attributes as its operator expects them: floats and integers are read, as preparation wrote them for the
/// layer, and every other kind reads empty.
class WinMLParameters : public Definitions::Parameters {
public:
    WinMLParameters() = default;
    WinMLParameters(
        const cv::dnn::LayerParams& params,
        const std::unordered_map<std::string, Definitions::OperatorMetadataDefinitions::ParameterTypes>& expected) {
        using ParameterTypes = Definitions::OperatorMetadataDefinitions::ParameterTypes;
        for (const auto& [name, type] : expected) {
            const std::string key = kParameterAttributePrefix + name;
            if ((type != ParameterTypes::Float && type != ParameterTypes::Int) || !params.has(key)) {
                continue;
            }
            const std::string text = params.get<cv::String>(key);
            if (type == ParameterTypes::Float) {
                uint32_t bits = 0;
                if (std::from_chars(text.data(), text.data() + text.size(), bits).ec == std::errc()) {
                    m_floats[name] = std::bit_cast<float>(bits);
                }
            } else {
                int64_t value = 0;
                if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) {
                    m_ints[name] = value;
                }
            }
        }
    }

    float getFloatParameter(const std::string& name) const override {
        const auto found = m_floats.find(name);
        return found == m_floats.end() ? std::numeric_limits<float>::infinity() : found->second;
    }
    int64_t getIntParameter(const std::string& name) const override {
        const auto found = m_ints.find(name);
        return found == m_ints.end() ? 0 : found->second;
    }
    std::string getStringParameter(const std::string&) const override { return {}; }
    std::vector<float> getFloatArrayParameter(const std::string&) const override { return {}; }
    std::vector<int64_t> getIntArrayParameter(const std::string&) const override { return {}; }
    std::vector<std::string> getStringArrayParameter(const std::string&) const override { return {}; }

private:
    std::unordered_map<std::string, float> m_floats;
    std::unordered_map<std::string, int64_t> m_ints;
};

/// No weights reach an operator from a model.
class WinMLWeights : public Definitions::Weights {
public:
    void* getWeightData(uint64_t index) const override {
        return index < m_weights.size() ? m_weights[index].bufferData : nullptr;
    }
    int64_t getWeightSize(uint64_t index) const override {
        return index < m_weights.size() ? m_weights[index].bufferShape.size() : 0;
    }
    uint64_t getNumOfWeights() const override { return m_weights.size(); }

private:
    std::vector<Operator::TensorBuffer> m_weights;
};

} // namespace CustomOperators::detail

namespace {

using CustomOperators::Operator;
using CustomOperators::Definitions::OperatorPrecision;
using CustomOperators::HardwareOperators::HardwareType;
using CustomOperators::HardwareOperators::VulkanPipeline;

constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();
constexpr size_t kFloat32 = static_cast<size_t>(OperatorPrecision::Float32);

thread_local WinMLDevice* t_loadingDevice = nullptr;

/// `dims` in the `rank` that the model declares: the evaluator holds a tensor of rank 1 as a blob of two dimensions,
/// the second 1. Other dimensions are taken as they are, and so is every shape whose rank is not declared.
TensorShape declaredShape(std::vector<int64_t> dims, int64_t rank) {
    if (rank == 1 && dims.size() == 2 && dims[1] == 1) {
        dims.resize(1);
    }
    return TensorShape(dims);
}

/// The layer types declared to the evaluator, with the registry name of each.
struct Declared {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> operatorByLayerType;
};

Declared& declared() {
    static Declared instance;
    return instance;
}

} // namespace

namespace CustomOperators {
namespace {

/// The registry name of the operator declared as the layer type `layerType`; empty for one that is not declared.
std::string declaredOperator(const std::string& layerType) {
    const std::lock_guard lock(declared().mutex);
    const auto found = declared().operatorByLayerType.find(layerType);
    return found == declared().operatorByLayerType.end() ? std::string() : found->second;
}

/// Infers the output shapes of a node of one operator, each time on a fresh instance from the registry, which goes
/// when the inference ends.
class WinMLOpShapeInferer {
public:
    explicit WinMLOpShapeInferer(std::string operatorName) : m_operatorName(std::move(operatorName)) {}

    /// The shapes of the node's `outputs` outputs; none when the operator cannot be made, reports failure or gives
    /// another number of shapes.
    std::optional<std::vector<TensorShape>> InferOutputShapes(const std::vector<TensorShape>& inputs,
                                                              const Definitions::Parameters& parameters,
                                                              size_t outputs) const {
        const std::unique_ptr<Operator> instance = getOperatorRegistry().createOperator(m_operatorName);
        if (!instance) {
            return std::nullopt;
        }
        auto [inferred, shapes] = instance->inferOutputShapesFromInputShapes(inputs, parameters);
        if (!inferred || shapes.size() != outputs) {
            return std::nullopt;
        }
        return std::move(shapes);
    }

private:
    std::string m_operatorName;
};

/// The kernel of one node of a custom operator: its own operator instance and the node's parameters.
class WinMLCustomOpKernel : public cv::dnn::Layer {
public:
    explicit WinMLCustomOpKernel(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params), m_shapeInferer(declaredOperator(params.type)) {
        m_operator = CustomOperators::getOperatorRegistry().createOperator(declaredOperator(params.type));
        if (!m_operator) {
            CV_Error(cv::Error::StsObjectNotFound, "no registered operator for the layer type " + params.type);
        }
        m_parameters = CustomOperators::detail::WinMLParameters(params, m_operator->getExpectedParameters());
        if (params.has(kDeclaredRanksAttribute)) {
            const cv::dnn::DictValue& ranks = params.get(kDeclaredRanksAttribute);
            for (int i = 0; i < ranks.size(); ++i) {
                m_declaredRanks.push_back(ranks.get<int64_t>(i));
            }
        }
        if (params.has(kStoredInputsAttribute)) {
            const cv::dnn::DictValue& positions = params.get(kStoredInputsAttribute);
            for (int i = 0; i < positions.size(); ++i) {
                m_storedInputs.push_back(static_cast<size_t>(positions.get<int64_t>(i)));
            }
        }
        // The evaluator holds every input that it knows at import as a blob of the layer. Those that the model stores
        // are put back in their places; an input that the evaluator computed at import from stored tensors alone has
        // no place that the layer knows.
        if (blobs.size() != m_storedInputs.size()) {
            CV_Error(cv::Error::StsNotImplemented,
                     "operator " + type + " is given an input that the evaluator computes while it loads the model");
        }
        WinMLDevice* device = LoadingDeviceScope::current();
        const std::shared_ptr<LearningModelDevice> learning = device ? device->learningModelDevice() : nullptr;
        // The evaluator computes every tensor in Float: a kernel that leaves Float out never takes the node, and a
        // node whose kernels all do has none to run. A Vulkan kernel that never runs makes no hardware resources.
        const bool hardware = learning && learning->vulkan() && m_operator->canRunOnHardware(HardwareType::DirectX) &&
                              m_operator->getSupportedOperatorPrecision(HardwareType::DirectX).test(kFloat32);
        if (!hardware && !m_operator->getSupportedOperatorPrecision(HardwareType::CPU).test(kFloat32)) {
            CV_Error(cv::Error::StsNotImplemented, "operator " + type + " has no kernel for Float tensors");
        }
        if (hardware) {
            m_device = device;
            m_vulkan = learning->vulkan();
            VulkanPipeline pipeline = emptyPipeline();
            try {
                m_operator->initHardwareResources(pipeline);
                m_fence = std::make_unique<WinMLDeviceFence>(0, m_device, false);
            } catch (const std::exception& e) {
                CV_Error(cv::Error::StsError, std::string("operator ") + type + " has no Vulkan kernel: " + e.what());
            }
        }
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& connected, const int,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const override {
        const std::optional<std::vector<TensorShape>> shapes =
            m_shapeInferer.InferOutputShapes(readInputShapes(connected), m_parameters, m_operator->getNumOfOutputs());
        if (!shapes) {
            CV_Error(cv::Error::StsError, "shape inference of " + type + " failed or gave another number of outputs");
        }
        writeOutputShapes(*shapes, outputs);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> connected;
        std::vector<cv::Mat> outputs;
        inputsArray.getMatVector(connected);
        outputsArray.getMatVector(outputs);
        std::vector<cv::Mat> inputs = inPlace(connected, blobs);
        std::vector<Operator::TensorBuffer> inBuffers = collectInputBuffers(inputs);
        std::vector<Operator::TensorBuffer> outBuffers = collectOutputBuffers(outputs);
        const CustomOperators::detail::WinMLWeights weights;
        bool done = false;
        try {
            if (m_vulkan && runsOnHardware(inBuffers, outBuffers)) {
                done = runOnVulkan(inputs, outputs, std::move(inBuffers), std::move(outBuffers), weights);
            } else {
                if (!takes(m_operator->getSupportedOperatorPrecision(HardwareType::CPU), inBuffers, outBuffers)) {
                    CV_Error(cv::Error::StsNotImplemented,
                             "operator " + type + " has no CPU kernel for the precision of these tensors");
                }
                done = m_operator->runOnCPU(inBuffers, outBuffers, weights, m_parameters);
            }
        } catch (const cv::Exception&) {
            throw;
        } catch (const std::exception& e) {
            CV_Error(cv::Error::StsError, std::string("operator ") + type + " threw: " + e.what());
        }
        if (!done) {
            CV_Error(cv::Error::StsError, "operator " + type + " failed");
        }
    }

private:
    /// The shapes of the node's inputs, in their order, as the model declares their ranks.
    std::vector<TensorShape> readInputShapes(const std::vector<cv::dnn::MatShape>& connected) const {
        std::vector<cv::dnn::MatShape> storedShapes;
        for (const cv::Mat& blob : blobs) {
            storedShapes.push_back(cv::dnn::shape(blob));
        }
        const std::vector<cv::dnn::MatShape> inputs = inPlace(connected, storedShapes);
        std::vector<TensorShape> shapes;
        for (size_t i = 0; i < inputs.size(); ++i) {
            shapes.push_back(declaredShape(std::vector<int64_t>(inputs[i].begin(), inputs[i].end()), rankAt(i)));
        }
        return shapes;
    }

    /// The inferred shapes in the evaluator's form.
    void writeOutputShapes(const std::vector<TensorShape>& shapes, std::vector<cv::dnn::MatShape>& outputs) const {
        outputs.clear();
        for (const TensorShape& shape : shapes) {
            cv::dnn::MatShape dims;
            for (const int64_t dim : shape.dims) {
                // The evaluator's shapes are ints: a wider dimension would be cut and the output under-allocated.
                if (dim < 0 || dim > kMaxDimension) {
                    CV_Error(cv::Error::StsOutOfRange, "shape inference of " + type + " gave a dimension out of range");
                }
                dims.push_back(static_cast<int>(dim));
            }
            outputs.push_back(dims);
        }
    }

    VulkanPipeline emptyPipeline() const {
        VulkanPipeline pipeline;
        pipeline.device = m_vulkan->device;
        pipeline.getDeviceProcAddr =
            reinterpret_cast<VulkanPipeline::DeviceFunctionLookup>(m_vulkan->getDeviceProcAddr);
        const VkPhysicalDeviceLimits& limits = m_vulkan->properties.limits;
        for (size_t axis = 0; axis < pipeline.maxComputeWorkGroupCount.size(); ++axis) {
            pipeline.maxComputeWorkGroupCount[axis] = limits.maxComputeWorkGroupCount[axis];
        }
        pipeline.maxComputeWorkGroupSizeX = limits.maxComputeWorkGroupSize[0];
        pipeline.maxStorageBufferRange = limits.maxStorageBufferRange;
        pipeline.maxTexelBufferElements = limits.maxTexelBufferElements;
        pipeline.minStorageBufferOffsetAlignment = limits.minStorageBufferOffsetAlignment;
        return pipeline;
    }

    /// Whether the Vulkan kernel takes these tensors: every one non-empty and of a precision it supports. Otherwise
    /// the node runs its CPU kernel, as a model whose types the hardware kernel does not list would.
    bool runsOnHardware(const std::vector<Operator::TensorBuffer>& inputs,
                        const std::vector<Operator::TensorBuffer>& outputs) const {
        for (const auto* list : {&inputs, &outputs}) {
            for (const Operator::TensorBuffer& buffer : *list) {
                if (buffer.bufferPrecision != OperatorPrecision::Float32 || buffer.bufferShape.size() <= 0) {
                    return false;
                }
            }
        }
        return takes(m_operator->getSupportedOperatorPrecision(HardwareType::DirectX), inputs, outputs);
    }

    /// Whether a kernel of these precisions takes every tensor of the node.
    static bool takes(const std::bitset<64>& precisions, const std::vector<Operator::TensorBuffer>& inputs,
                      const std::vector<Operator::TensorBuffer>& outputs) {
        for (const auto* list : {&inputs, &outputs}) {
            for (const Operator::TensorBuffer& buffer : *list) {
                const auto bit = static_cast<size_t>(buffer.bufferPrecision);
                if (bit >= precisions.size() || !precisions.test(bit)) {
                    return false;
                }
            }
        }
        return true;
    }

    /// Device tensors of the node's shapes, kept while the shapes stay.
    void prepareTensors(std::vector<std::shared_ptr<WinMLDeviceTensor>>& tensors,
                        const std::vector<Operator::TensorBuffer>& buffers) {
        bool same = tensors.size() == buffers.size();
        for (size_t i = 0; same && i < buffers.size(); ++i) {
            same = tensors[i]->shape() == buffers[i].bufferShape;
        }
        if (same) {
            return;
        }
        tensors.clear();
        for (const Operator::TensorBuffer& buffer : buffers) {
            tensors.push_back(
                std::make_shared<WinMLDeviceTensor>(DataType::Float, buffer.bufferShape, m_device, false));
        }
    }

    static std::vector<CustomOperators::HardwareOperators::VulkanResource> resources(
        const std::vector<std::shared_ptr<WinMLDeviceTensor>>& tensors) {
        std::vector<CustomOperators::HardwareOperators::VulkanResource> result;
        for (const auto& tensor : tensors) {
            result.push_back({reinterpret_cast<uint64_t>(tensor->buffer()), static_cast<uint64_t>(tensor->bytes())});
        }
        return result;
    }

    /// Uploads the inputs into the node's device tensors, records the operator's commands between barriers,
    /// submits them signalling the node's timeline fence, waits for it and reads the outputs back.
    bool runOnVulkan(std::vector<cv::Mat>& inputs, std::vector<cv::Mat>& outputs,
                     std::vector<Operator::TensorBuffer> inBuffers, std::vector<Operator::TensorBuffer> outBuffers,
                     const CustomOperators::detail::WinMLWeights& weights) {
        prepareTensors(m_inputTensors, inBuffers);
        prepareTensors(m_outputTensors, outBuffers);
        for (size_t i = 0; i < inputs.size(); ++i) {
            m_inputTensors[i]->updateResourceData(m_device, inputs[i].data);
        }
        VulkanPipeline pipeline = emptyPipeline();
        pipeline.inputResources = resources(m_inputTensors);
        pipeline.outputResources = resources(m_outputTensors);
        for (auto* list : {&inBuffers, &outBuffers}) {
            for (Operator::TensorBuffer& buffer : *list) {
                buffer.bufferData = nullptr;
            }
        }
        pipeline.inputBuffers = std::move(inBuffers);
        pipeline.outputBuffers = std::move(outBuffers);
        bool recorded = false;
        const uint64_t value = ++*m_fence->getFenceValuePtr();
        m_vulkan->submitAndWait(
            [&](VkCommandBuffer commands) {
                pipeline.commandBuffer = commands;
                const VkMemoryBarrier before{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                             VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT};
                m_vulkan->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &before, 0, nullptr, 0,
                                               nullptr);
                recorded = m_operator->runOnHardware(pipeline, weights, m_parameters);
                const VkMemoryBarrier after{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_WRITE_BIT,
                                            VK_ACCESS_TRANSFER_READ_BIT};
                m_vulkan->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &after, 0, nullptr, 0, nullptr);
            },
            reinterpret_cast<VkSemaphore>(m_fence->fence()), value);
        if (!recorded) {
            return false;
        }
        for (size_t i = 0; i < outputs.size(); ++i) {
            m_outputTensors[i]->fetchResourceData(m_device, outputs[i].data);
        }
        return true;
    }

    /// The node's inputs in their order: the stored ones at their positions, the evaluator's connected ones between.
    template <typename Input>
    std::vector<Input> inPlace(const std::vector<Input>& connected, const std::vector<Input>& stored) const {
        std::vector<Input> inputs;
        auto nextConnected = connected.begin();
        auto nextStored = stored.begin();
        auto storedPosition = m_storedInputs.begin();
        while (nextConnected != connected.end() || nextStored != stored.end()) {
            if (nextStored != stored.end() && storedPosition != m_storedInputs.end() &&
                *storedPosition == inputs.size()) {
                inputs.push_back(*nextStored++);
                ++storedPosition;
            } else if (nextConnected != connected.end()) {
                inputs.push_back(*nextConnected++);
            } else {
                inputs.push_back(*nextStored++);
            }
        }
        return inputs;
    }

    /// The rank that the model declares for the node's input or output at `index`, inputs first; -1 when it declares
    /// none.
    int64_t rankAt(size_t index) const { return index < m_declaredRanks.size() ? m_declaredRanks[index] : -1; }

    std::vector<Operator::TensorBuffer> collectInputBuffers(const std::vector<cv::Mat>& inputs) const {
        return tensorBuffers(inputs, 0);
    }
    std::vector<Operator::TensorBuffer> collectOutputBuffers(const std::vector<cv::Mat>& outputs) const {
        return tensorBuffers(outputs, m_operator->getNumOfInputs());
    }

    /// The buffers of `mats`, the node's inputs or its outputs, the first of them at `firstIndex` of `rankAt`.
    std::vector<Operator::TensorBuffer> tensorBuffers(const std::vector<cv::Mat>& mats, size_t firstIndex) const {
        std::vector<Operator::TensorBuffer> result;
        for (size_t i = 0; i < mats.size(); ++i) {
            const cv::Mat& mat = mats[i];
            Operator::TensorBuffer buffer;
            buffer.bufferData = mat.data;
            buffer.bufferShape =
                declaredShape(std::vector<int64_t>(mat.size.p, mat.size.p + mat.dims), rankAt(firstIndex + i));
            buffer.bufferStrides = ITensor::getStrideFromShape(buffer.bufferShape);
            buffer.bufferPrecision = mat.depth() == CV_32F   ? CustomOperators::Definitions::OperatorPrecision::Float32
                                     : mat.depth() == CV_16F ? CustomOperators::Definitions::OperatorPrecision::Float16
                                     : mat.depth() == CV_64F
                                         ? CustomOperators::Definitions::OperatorPrecision::Float64
                                         : CustomOperators::Definitions::OperatorPrecision::Unsupported;
            result.push_back(buffer);
        }
        return result;
    }

    // The Vulkan objects outlive the operator, whose hardware resources live on the Vulkan device.
    WinMLDevice* m_device = nullptr;
    std::shared_ptr<VulkanDevice> m_vulkan;
    std::unique_ptr<WinMLDeviceFence> m_fence;
    std::vector<std::shared_ptr<WinMLDeviceTensor>> m_inputTensors;
    std::vector<std::shared_ptr<WinMLDeviceTensor>> m_outputTensors;
    WinMLOpShapeInferer m_shapeInferer;
    std::unique_ptr<Operator> m_operator;
    CustomOperators::detail::WinMLParameters m_parameters;
    std::vector<int64_t> m_declaredRanks;
    /// The positions of the inputs that the model stores, ascending; the layer's blobs hold them in that order.
    std::vector<size_t> m_storedInputs;
};

/// Makes the kernel of each node of a declared layer type; the evaluator calls it as it loads a model.
struct WinMLOpFactory {
    static cv::Ptr<cv::dnn::Layer> CreateKernel(cv::dnn::LayerParams& params) {
        return cv::makePtr<WinMLCustomOpKernel>(params);
    }
};

} // namespace
} // namespace CustomOperators

namespace {

void report(const std::string& message) {
    LogEntry entry;
    if (Logger::GenerateLogEntry(entry, message, LogProcessorTarget::None, LogSeverity::Warning, 0)) {
        Logger::GetInstance().Report(entry);
    }
}

} // namespace

void registerCustomOperatorsWithWinML() {
    std::vector<std::pair<std::string, std::string>> found;
    CustomOperators::getOperatorRegistry().enumerateThroughRegisteredOperators(
        [&](const std::string& name, std::unique_ptr<Operator> op) {
            const std::string domain = op && op->getOperatorDomainName() ? op->getOperatorDomainName() : "";
            if (domain.empty() || domain == "ai.onnx") {
                report("Custom operator " + name + " is not declared: it needs a domain of its own");
                return;
            }
            found.emplace_back(domain + "." + name, name);
        });
    const std::lock_guard lock(declared().mutex);
    for (const auto& [layerType, name] : found) {
        if (declared().operatorByLayerType.emplace(layerType, name).second) {
            cv::dnn::LayerFactory::registerLayer(layerType, &CustomOperators::WinMLOpFactory::CreateKernel);
        }
    }
}

void resetWinMLOperatorProvider() {
    const std::lock_guard lock(declared().mutex);
    for (const auto& [layerType, name] : declared().operatorByLayerType) {
        cv::dnn::LayerFactory::unregisterLayer(layerType);
    }
    declared().operatorByLayerType.clear();
}

LoadingDeviceScope::LoadingDeviceScope(WinMLDevice* device) : m_previous(t_loadingDevice) {
    t_loadingDevice = device;
}

LoadingDeviceScope::~LoadingDeviceScope() {
    t_loadingDevice = m_previous;
}

WinMLDevice* LoadingDeviceScope::current() {
    return t_loadingDevice;
}

} // namespace OrvelQuorra
