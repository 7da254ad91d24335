#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/runtime/WinMLOperatorProvider.h"

namespace OrvelQuorra {

namespace CustomOperators::detail {

/// A node's attributes as its operator expects them: floats and integers are read, every other kind reads empty.
class WinMLParameters : public Definitions::Parameters {
public:
    WinMLParameters() = default;
    WinMLParameters(
        const cv::dnn::LayerParams& params,
        const std::unordered_map<std::string, Definitions::OperatorMetadataDefinitions::ParameterTypes>& expected) {
        using ParameterTypes = Definitions::OperatorMetadataDefinitions::ParameterTypes;
        for (const auto& [name, type] : expected) {
            if (!params.has(name)) {
                continue;
            }
            if (type == ParameterTypes::Float) {
                m_floats[name] = params.get<float>(name);
            } else if (type == ParameterTypes::Int) {
                m_ints[name] = params.get<int64_t>(name);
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

constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();

thread_local WinMLDevice* t_loadingDevice = nullptr;

/// The layer types declared to the evaluator, with the registry name of each.
struct Declared {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> operatorByLayerType;
};

Declared& declared() {
    static Declared instance;
    return instance;
}

/// One node of a custom operator: its own operator instance and the node's parameters.
class CustomOperatorLayer : public cv::dnn::Layer {
public:
    explicit CustomOperatorLayer(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params) {
        std::string operatorName;
        {
            const std::lock_guard lock(declared().mutex);
            const auto found = declared().operatorByLayerType.find(params.type);
            if (found != declared().operatorByLayerType.end()) {
                operatorName = found->second;
            }
        }
        m_operator = CustomOperators::getOperatorRegistry().createOperator(operatorName);
        if (!m_operator) {
            CV_Error(cv::Error::StsObjectNotFound, "no registered operator for the layer type " + params.type);
        }
        m_parameters = CustomOperators::detail::WinMLParameters(params, m_operator->getExpectedParameters());
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<CustomOperatorLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const override {
        std::vector<TensorShape> inputShapes;
        for (const cv::dnn::MatShape& shape : inputs) {
            inputShapes.emplace_back(std::vector<int64_t>(shape.begin(), shape.end()));
        }
        auto [inferred, shapes] = m_operator->inferOutputShapesFromInputShapes(inputShapes, m_parameters);
        if (!inferred || shapes.size() != m_operator->getNumOfOutputs()) {
            CV_Error(cv::Error::StsError, "shape inference of " + type + " failed or gave another number of outputs");
        }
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
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        std::vector<Operator::TensorBuffer> inBuffers = buffers(inputs);
        std::vector<Operator::TensorBuffer> outBuffers = buffers(outputs);
        const CustomOperators::detail::WinMLWeights weights;
        bool done = false;
        try {
            done = m_operator->runOnCPU(inBuffers, outBuffers, weights, m_parameters);
        } catch (const std::exception& e) {
            CV_Error(cv::Error::StsError, std::string("operator ") + type + " threw: " + e.what());
        }
        if (!done) {
            CV_Error(cv::Error::StsError, "operator " + type + " failed");
        }
    }

private:
    static std::vector<Operator::TensorBuffer> buffers(std::vector<cv::Mat>& mats) {
        std::vector<Operator::TensorBuffer> result;
        for (cv::Mat& mat : mats) {
            Operator::TensorBuffer buffer;
            buffer.bufferData = mat.data;
            for (int axis = 0; axis < mat.dims; ++axis) {
                buffer.bufferShape.dims.push_back(mat.size[axis]);
            }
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

    std::unique_ptr<Operator> m_operator;
    CustomOperators::detail::WinMLParameters m_parameters;
};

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
            cv::dnn::LayerFactory::registerLayer(layerType, &CustomOperatorLayer::create);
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
