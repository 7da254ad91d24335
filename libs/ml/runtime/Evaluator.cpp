/*
 * Imports a prepared ONNX graph into OpenCV's DNN module and runs it on the CPU in single
 * precision. The constructor keeps the order of the graph inputs and the outputs that are stored
 * tensors. A run takes the lock, checks the memory that its input shapes call for, turns the
 * inputs into Float blobs and computes the outputs that are not stored. The callback then gets
 * pointers to the values while the lock is still held. OpenCV's exceptions leave as
 * `MLFrameworkException`, with a text that is also offered to the logger.
 */
#include "libs/ml/runtime/Evaluator.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/runtime/HalfFloat.h"
#include "libs/ml/runtime/WinMLOperatorProvider.h"
#include "libs/ml/runtime/linux/SystemMemory.h"

namespace OrvelQuorra {

namespace {

// Zero means that no limit is set, so setting 0 brings the default back. Atomic, because the
// setter takes no lock while a run may be reading it.
std::atomic<uint64_t> g_memoryLimit{0};

void silenceEvaluatorLog() {
    // The static's initialiser runs once, even when several evaluators are built at the same time.
    // The level applies to OpenCV's logging in the whole process.
    static const bool silenced = [] {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        return true;
    }();
    (void)silenced;
}

/// The first line of the evaluator's message, which names the failing layer and never quotes the model's bytes.
std::string reason(const cv::Exception& e) {
    std::string text = e.err.empty() ? e.what() : e.err;
    text.resize(std::min(text.find('\n'), size_t{400}));
    LogEntry entry;
    if (Logger::GenerateLogEntry(entry, "Evaluator: " + text, LogProcessorTarget::None, LogSeverity::Warning, 0)) {
        Logger::GetInstance().Report(entry);
    }
    return text;
}

} // namespace

uint64_t evaluatorMemoryLimit() {
    // Loaded once, so that the test and the returned value cannot differ when another thread sets
    // the limit in between.
    const uint64_t set = g_memoryLimit.load();
    return set ? set : physicalMemoryBytes() / 2;
}

void setEvaluatorMemoryLimit(uint64_t bytes) {
    g_memoryLimit = bytes;
}

struct Evaluator::Net {
    cv::dnn::Net net;
};

Evaluator::Evaluator(const PreparedGraph& graph, WinMLDevice* device) : m_net(std::make_unique<Net>()) {
    silenceEvaluatorLog();
    // Has to stay open during `readNetFromONNX`, which makes the layers.
    const LoadingDeviceScope loading(device);
    try {
        m_net->net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(graph.bytes.data()), graph.bytes.size());
        m_net->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_net->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const cv::Exception& e) {
        throw MLFrameworkException(reason(e));
    }
    if (m_net->net.empty()) {
        throw MLFrameworkException("the evaluator made an empty network");
    }
    // `checkMemory` hands shapes to the network by position, so they must follow the graph's own
    // order and not the caller's.
    for (const GraphFeature& input : graph.inputs) {
        m_inputOrder.push_back(input.name);
    }
    m_constantOutputs = graph.constantOutputs;
}

Evaluator::~Evaluator() = default;

// Asks the network for its layers' output shapes without running it and adds them up as floats, so
// that too large a run is refused before it starts. The caller holds `m_mutex`, which guards the
// remembered shapes.
void Evaluator::checkMemory(const std::vector<Input>& inputs) {
    std::vector<std::vector<int64_t>> key;
    std::vector<cv::dnn::MatShape> shapes;
    for (const std::string& name : m_inputOrder) {
        const auto found = std::find_if(inputs.begin(), inputs.end(), [&](const Input& in) { return in.name == name; });
        if (found == inputs.end()) {
            throw MLFrameworkException("the graph input \"" + name + "\" is not bound");
        }
        key.push_back(found->shape);
        cv::dnn::MatShape shape;
        for (const int64_t dim : found->shape) {
            shape.push_back(static_cast<int>(dim));
        }
        shapes.push_back(shape);
    }
    // The key follows the graph's input order, so the same shapes bound in another order are found
    // too.
    if (m_checkedShapes.contains(key)) {
        return;
    }
    std::vector<int> layers;
    std::vector<std::vector<cv::dnn::MatShape>> layerInputs;
    std::vector<std::vector<cv::dnn::MatShape>> layerOutputs;
    try {
        m_net->net.getLayersShapes(shapes, layers, layerInputs, layerOutputs);
    } catch (const cv::Exception& e) {
        throw MLFrameworkException(reason(e));
    }
    const uint64_t limit = evaluatorMemoryLimit();
    uint64_t total = 0;
    // Throws on every call. It reads `total` by reference, so a caller sets `total` first to the
    // figure that the message should give.
    const auto refuse = [&](const std::string& why) {
        throw Exception("Current Memory consumption = " + std::to_string(total) + why,
                        MEMORY_CONSUMPTION_EXCEEDED_ERROR);
    };
    for (const auto& outputs : layerOutputs) {
        for (const cv::dnn::MatShape& shape : outputs) {
            uint64_t bytes = sizeof(float);
            for (const int dim : shape) {
                if (dim < 0) {
                    refuse(" (a blob has a negative dimension)");
                }
                // A zero dimension makes the blob empty, and the `bytes != 0` test then keeps the
                // next line from dividing by zero.
                bytes = static_cast<uint64_t>(dim) == 0 ? 0 : bytes;
                // Divides instead of multiplying, so the product cannot overflow. With a limit of
                // 1000 and a shape of 10 x 30, 4 bytes become 40, and 40 > 1000 / 30 = 33 refuses
                // the blob.
                if (bytes != 0 && bytes > limit / static_cast<uint64_t>(dim)) {
                    total = limit;
                    refuse(" (a blob passes the limit)");
                }
                bytes *= static_cast<uint64_t>(dim);
            }
            // Compares with what is left of the limit, which cannot wrap. With a limit of 1000 and
            // a total of 600, a blob of 500 is over the remaining 400 and the message says 1100.
            if (bytes > limit - std::min(total, limit)) {
                total = std::numeric_limits<uint64_t>::max() - bytes < total ? limit : total + bytes;
                refuse("");
            }
            total += bytes;
        }
    }
    m_checkedShapes.insert(std::move(key));
}

void Evaluator::run(const std::vector<Input>& inputs, const std::vector<std::string>& outputs,
                    const std::function<void(const std::vector<EvaluatorOutput>&)>& take) {
    const std::lock_guard lock(m_mutex);
    checkMemory(inputs);
    try {
        std::vector<cv::Mat> converted;
        for (const Input& input : inputs) {
            std::vector<int> dims(input.shape.begin(), input.shape.end());
            // A scalar has no dimensions and goes in as a blob of one element.
            if (dims.empty()) {
                dims.push_back(1);
            }
            cv::Mat blob;
            const int rank = static_cast<int>(dims.size());
            switch (input.type) {
                case DataType::Float:
                    // The evaluator copies what it is given: wrapping the caller's memory costs no copy of ours.
                    blob = cv::Mat(rank, dims.data(), CV_32F, const_cast<void*>(input.data));
                    break;
                case DataType::Float16:
                    blob.create(rank, dims.data(), CV_32F);
                    halfToFloat(static_cast<const uint16_t*>(input.data), blob.ptr<float>(), blob.total());
                    break;
                case DataType::Double:
                    cv::Mat(rank, dims.data(), CV_64F, const_cast<void*>(input.data)).convertTo(blob, CV_32F);
                    break;
                case DataType::Int32:
                    // Float holds whole numbers exactly up to 2^24: an Int32 of 16777217 arrives
                    // as 16777216.
                    cv::Mat(rank, dims.data(), CV_32S, const_cast<void*>(input.data)).convertTo(blob, CV_32F);
                    break;
                case DataType::Int8:
                    cv::Mat(rank, dims.data(), CV_8S, const_cast<void*>(input.data)).convertTo(blob, CV_32F);
                    break;
                case DataType::UInt8:
                    cv::Mat(rank, dims.data(), CV_8U, const_cast<void*>(input.data)).convertTo(blob, CV_32F);
                    break;
                default: throw InvalidTensorDataTypeException("the evaluator takes no tensor of this element type");
            }
            m_net->net.setInput(blob, input.name);
        }
        // Outputs that are stored tensors have no layer: only the others are asked of the network.
        std::vector<cv::String> computedNames;
        for (const std::string& name : outputs) {
            if (!m_constantOutputs.contains(name)) {
                computedNames.push_back(name);
            }
        }
        std::vector<cv::Mat> results;
        // When the requested outputs are all stored tensors, the network is not run.
        if (!computedNames.empty()) {
            m_net->net.forward(results, computedNames);
        }
        std::vector<EvaluatorOutput> taken;
        // Results come in the order of `computedNames`, so this moves on only for outputs that are
        // not stored. For a, k, b with k stored, the results are a and b.
        auto computed = results.begin();
        for (const std::string& name : outputs) {
            EvaluatorOutput output;
            if (const auto constant = m_constantOutputs.find(name); constant != m_constantOutputs.end()) {
                output.shape = constant->second.shape;
                output.data = constant->second.values.data();
                output.elements = constant->second.values.size();
                taken.push_back(std::move(output));
                continue;
            }
            if (computed == results.end()) {
                throw MLFrameworkException("the evaluator gave fewer outputs than it was asked for");
            }
            const cv::Mat& result = *computed++;
            // The callback gets one float pointer and a count, which describes the blob only if
            // its elements are floats without gaps.
            if (result.depth() != CV_32F || !result.isContinuous()) {
                throw MLFrameworkException("an output of the evaluator is not a dense Float blob");
            }
            for (int axis = 0; axis < result.dims; ++axis) {
                output.shape.push_back(result.size[axis]);
            }
            output.data = result.ptr<float>();
            output.elements = result.total();
            taken.push_back(std::move(output));
        }
        // Called before `results` goes out of scope and the lock is released, as the pointers rely
        // on both.
        take(taken);
    } catch (const cv::Exception& e) {
        throw MLFrameworkException(reason(e));
    }
}

} // namespace OrvelQuorra
