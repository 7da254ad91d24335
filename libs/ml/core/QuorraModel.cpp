/*
 * Gives models one outer interface whose calls pass to hooks with an "on" prefix, where a back-end
 * does its work. Loading stores root folder, target and type before its hook runs, and input
 * allocation later reads that stored target. Load, evaluate, predict and unload stamp the
 * resulting status with details of the SDK and the model; the other calls return the hook's answer
 * as it is. Exceptions from a hook are not caught here, whereas allocateInputs turns its own into
 * a status.
 */
#include "libs/ml/core/QuorraModel.h"

#include <iostream>
#include <utility>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/ModelManager.h"

namespace OrvelQuorra {

namespace {

constexpr const char* kSdkName = "QuorraOnDevice";

// Joined once into "5.4.0"; later calls return a reference to the same string.
const std::string& sdkVersion() {
    static const std::string version = std::to_string(5) + "." + std::to_string(4) + "." + std::to_string(0);
    return version;
}

} // namespace

// On another model type the call fails and the stored thread count stays as it was.
QuorraStatus Device::setNumThreads(const uint32_t& threads) {
    if (m_modelType != QuorraModelType::TFLite) {
        return {INVALID_ARGUMENT_FAILURE, "Setting number of threads only supported on TFLite"};
    }
    numThreads = threads;
    return {OK, ""};
}

// The device must not be null, because its model type is read here.
QuorraModel::QuorraModel(const std::string& name, Device* device)
    : m_name(name), m_modelType(device->getModelType()), m_rawDevice(device) {}

// The type is read from the parameter that the last initializer moves from. Members are
// initialized in the order of their declaration, so m_modelType has to be declared before
// m_device.
QuorraModel::QuorraModel(const std::string& name, std::shared_ptr<Device> device)
    : m_name(name), m_modelType(device->getModelType()), m_device(std::move(device)) {}

QuorraModel::QuorraModel(const std::string& name, QuorraModelType type) : m_name(name), m_modelType(type) {}

// A constructor that delegates can have no further member initializers, so the target is assigned
// in the body.
QuorraModel::QuorraModel(const std::string& name, Device* device, ModelTarget target) : QuorraModel(name, device) {
    m_target = std::move(target);
}

QuorraModel::QuorraModel(const std::string& name, std::shared_ptr<Device> device, ModelTarget target)
    : QuorraModel(name, std::move(device)) {
    m_target = std::move(target);
}

QuorraModel::QuorraModel(const std::string& name, QuorraModelType type, ModelTarget target) : QuorraModel(name, type) {
    m_target = std::move(target);
}

// Works on its own copy of the status and adds the code as a decimal number. Type and name are
// taken at the time of the call, so a load is stamped with the type it has just set.
QuorraStatus QuorraModel::stamped(QuorraStatus status, const char* method) const {
    status.addProperty("quorraondevice.sdkName", kSdkName);
    status.addProperty("quorraondevice.version", sdkVersion());
    status.addProperty("quorraondevice.method", method);
    status.addProperty("quorraondevice.status", std::to_string(static_cast<int32_t>(status.getCode())));
    status.addProperty("quorraondevice.modelType", ModelTypeToName(m_modelType));
    status.addProperty("quorraondevice.modelName", getName());
    return status;
}

// The three members are replaced before the check and the hook, so a failed load leaves the new
// values in place, not the earlier ones.
QuorraStatus QuorraModel::load(const ModelComponents& components) {
    rootDir = std::get<2>(components);
    m_target = std::get<1>(components);
    m_modelType = std::get<0>(components);
    if (m_target.components.empty()) {
        return stamped({MODELMETADATA_FAILURE, "No model component found"}, "LOAD");
    }
    return stamped(onLoad(m_target.components), "LOAD");
}

QuorraStatus QuorraModel::bind(const InputFeatures& inputs, OutputFeatures& outputs,
                               std::shared_ptr<QuorraBinding>& binding) {
    return onBind(inputs, outputs, binding);
}

QuorraStatus QuorraModel::evaluate(std::shared_ptr<QuorraBinding>& binding) {
    return stamped(onEvaluate(binding), "PREDICT");
}

QuorraStatus QuorraModel::predict(const InputFeatures& inputs, OutputFeatures& outputs) const {
    return stamped(onPredict(inputs, outputs), "PREDICT");
}

QuorraStatus QuorraModel::predictBatch(const InputFeatures& inputs, OutputFeatures& outputs) const {
    return onPredictBatch(inputs, outputs);
}

QuorraStatus QuorraModel::doUnload() {
    return stamped(onUnload(), "UNLOAD");
}

QuorraStatus QuorraModel::setBatchSize(const uint32_t& batchSize) {
    return onSetBatchSize(batchSize);
}

QuorraCacheStatus QuorraModel::queryCacheStatus(const ModelComponents& components) {
    return onQueryCacheStatus(components);
}

// Appends to the list and keeps what it already holds. After a failure the tensors made so far
// stay in it: a tensor input followed by a string input leaves one new entry and a failure status.
QuorraStatus QuorraModel::allocateInputs(std::vector<std::shared_ptr<QuorraFeature>>& inputs) {
    try {
        inputs.reserve(inputs.size() + m_target.inputs.size());
        for (const ModelFeatureDescriptor& input : m_target.inputs) {
            switch (input.type()) {
                case QuorraFeatureType::Bool:
                case QuorraFeatureType::UInt8:
                case QuorraFeatureType::Int32:
                case QuorraFeatureType::Int64:
                case QuorraFeatureType::String:
                    throw InvalidTypeException("Unsupported feature type for ModelFeatureDescriptor");
                case QuorraFeatureType::Double:
                    throw InvalidTypeException(
                        "Unsupported feature type for ModelFeatureDescriptor.  Please quantize "
                        "your model to float32/16");
                case QuorraFeatureType::Tensor:
                    // The feature makes the tensor that the descriptor declares.
                    inputs.push_back(std::make_shared<QuorraFeatureTensor>(input));
                    break;
                // Image inputs end here as well as Undefined ones, since only tensors can be
                // allocated.
                default: throw InvalidTypeException("Undefined feature type for allocating inputs");
            }
        }
    } catch (...) {
        return getStatusFromCurrentException();
    }
    return {OK, ""};
}

// Stands in for back-ends without binding; the exception leaves through bind, which has no
// handler.
QuorraStatus QuorraModel::onBind(const InputFeatures&, OutputFeatures&, std::shared_ptr<QuorraBinding>&) {
    throw Exception("Not implemented on current selected backend.", UNSUPPORTED);
}

QuorraStatus QuorraModel::onEvaluate(std::shared_ptr<QuorraBinding>&) {
    throw Exception("Not implemented on current selected backend.", UNSUPPORTED);
}

// A missing folder is only logged and does not change the answer, which is NotCached in either
// case.
QuorraCacheStatus QuorraModel::onQueryCacheStatus(const ModelComponents& components) {
    if (!coreFileUtils().pathExists(std::get<2>(components))) {
        std::cerr << "The model directory does not exist" << std::endl;
    }
    return QuorraCacheStatus::NotCached;
}

} // namespace OrvelQuorra
