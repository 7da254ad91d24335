/*
 * Starts and stops the runtime for the whole process and turns a model folder or ready metadata
 * into a loaded WinML model. A single flag, raised last by init and lowered first by terminate,
 * gates device listing and model loading. The folder overloads read manifest.json and then join
 * the metadata road, which creates the model, loads it and decides whether a shape warning still
 * hands it out. Failures on these roads come back as a status, with exceptions converted on the
 * way; instance() and the init/terminate guard object throw instead.
 */
#include "libs/ml/runtime/QuorraClient.h"

#include "libs/ml/core/CustomOperators.h"
#include "libs/ml/core/Exception.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/runtime/QuorraWinML.h"
#include "libs/ml/runtime/WinMLDevice.h"
#include "libs/ml/runtime/WinMLOperatorProvider.h"

namespace OrvelQuorra {

namespace {

const char* const kUninitialised = "Trying to use quorra client before the sdk was initialized!";

bool g_initialised = false;

// Built on first use and kept until the process ends, so the reference that getConfig hands out
// outlives terminate.
QuorraConfig& storedConfig() {
    static QuorraConfig config;
    return config;
}

// The device type API makes the QuorraWinML constructor set up its CPU device. The model type is
// passed on as given: Undefined and WinML get past createPlatformModel, while TFLite makes it
// throw.
Device defaultDevice(QuorraModelType type) {
    Device device;
    device.setModelType(type);
    device.setDeviceType(DeviceType::API);
    return device;
}

// `device` is needed just until the constructor returns, because QuorraWinML makes a device of its
// own from it; callers may therefore pass the address of a local.
std::shared_ptr<QuorraModel> createPlatformModel(const ModelMetadata& metadata, Device* device) {
    const QuorraModelType deviceType = device->getModelType();
    if (g_initialised && metadata.getTargets().contains(QuorraModelType::WinML) &&
        (deviceType == QuorraModelType::Undefined || deviceType == QuorraModelType::WinML)) {
        return std::make_shared<QuorraWinML>(metadata.getName(), device);
    }
    throw ModelMetaDataException("None of the target applicable for the platform found");
}

/// The metadata road: the model is kept for OK and, when `keepWarning`, for a shape warning.
QuorraModelResult modelFromMetadata(const ModelMetadata& metadata, Device* device, QuorraModelType type,
                                    bool keepWarning) {
    QuorraStatus status(SDK_UNINITIALIZED, "");
    if (!g_initialised) {
        return {status, nullptr};
    }
    try {
        std::shared_ptr<QuorraModel> model = createPlatformModel(metadata, device);
        status = model->load(metadata.getModelCompoents(type));
        // Without `keepWarning` a shape warning drops the model too: the caller then gets the
        // warning status beside a null pointer.
        if (!status.ok() && !(keepWarning && status.warn())) {
            model.reset();
        }
        return {status, model};
    } catch (...) {
        return {getStatusFromCurrentException(), nullptr};
    }
}

/// The folder road: reads the manifest, validates it when asked, then as from metadata.
QuorraModelResult modelFromFolder(const std::string& folder, Device* device, QuorraModelType type, bool validate,
                                  bool keepWarning) {
    if (!g_initialised) {
        return {QuorraStatus(SDK_UNINITIALIZED, kUninitialised), nullptr};
    }
    try {
        if (folder.empty()) {
            return {QuorraStatus(INVALID_MODEL_PATH_FAILURE, "modelpath specified is empty"), nullptr};
        }
        Filepath manifest(folder);
        manifest.append(Filepath("manifest.json"));
        ModelMetadata metadata;
        QuorraStatus status = metadata.load(manifest);
        if (!status.ok()) {
            return {status, nullptr};
        }
        if (validate) {
            status = metadata.validate(type);
            if (!status.ok()) {
                return {status, nullptr};
            }
        }
        return modelFromMetadata(metadata, device, type, keepWarning);
    } catch (...) {
        return {getStatusFromCurrentException(), nullptr};
    }
}

} // namespace

QuorraStatus QuorraClient::init(const QuorraConfig& config) {
    QuorraStatus status;
    if (g_initialised) {
        return status;
    }
    storedConfig().SetLogger(config.GetLogger());
    storedConfig().RegisterGetJNIEnvFxn(config.GetRegisteredJNIEnvFxn());
    Logger::GetInstance().SetDefaultLogProcessor(storedConfig().GetLogger());
    // The registry is finalised before the WinML registration, and the flag rises after both: a
    // step that throws leaves the client stopped, and a later init runs all the steps again.
    CustomOperators::finalizeOperatorRegistry();
    registerCustomOperatorsWithWinML();
    g_initialised = true;
    status.setCode(OK);
    return status;
}

// Takes down in the reverse order of init. The log processor goes last, so it is still in place
// while the provider is reset and the registry is cleared.
void QuorraClient::terminate() {
    if (!g_initialised) {
        return;
    }
    g_initialised = false;
    resetWinMLOperatorProvider();
    CustomOperators::getMutableOperatorRegistry().clear();
    Logger::GetInstance().SetDefaultLogProcessor(nullptr);
}

bool QuorraClient::isInitialized() {
    return g_initialised;
}

QuorraClient& QuorraClient::instance() {
    if (!g_initialised) {
        throw Exception(kUninitialised, UNKNOWN_ERROR);
    }
    // Made on the first call that passes the check and kept across terminate and a new init. A
    // reference held over terminate stays valid, and its getModel calls then report a failure.
    static QuorraClient client;
    return client;
}

QuorraTensorFormat QuorraClient::getTensorFormat(QuorraModelType type) {
    switch (type) {
        case QuorraModelType::TFLite: return QuorraTensorFormat::ChannelsLast;
        case QuorraModelType::CoreML:
        case QuorraModelType::WinML:
        case QuorraModelType::OpenVino: return QuorraTensorFormat::ChannelsFirst;
        default: return QuorraTensorFormat::Undefined;
    }
}

DevicePtrsMap QuorraClient::getDevicePtrsMap() {
    DevicePtrsMap map;
    if (g_initialised) {
        const WinMLDeviceManager manager;
        map[QuorraModelType::WinML] = manager.getDevicePtrList();
    }
    return map;
}

DevicePtrsMap QuorraClient::getDevicePtrsMap(OrtEP&) {
    return getDevicePtrsMap();
}

DevicesMap QuorraClient::getDevices() {
    DevicesMap map;
    if (g_initialised) {
        WinMLDeviceManager manager;
        map[QuorraModelType::WinML] = manager.getDeviceList();
    }
    return map;
}

const QuorraConfig& QuorraClient::getConfig() const {
    return storedConfig();
}

QuorraModelResult QuorraClient::getModel(const std::string& folder, std::shared_ptr<Device> device,
                                         QuorraModelType type) {
    if (!device) {
        return {QuorraStatus(INVALID_ARGUMENT_FAILURE, "No device given"), nullptr};
    }
    return modelFromFolder(folder, device.get(), type, false, false);
}

// A WinMLDevice passed by value is sliced to a plain Device, so the model does not share its
// LearningModelDevice; pass a shared_ptr for that.
QuorraModelResult QuorraClient::getModel(const std::string& folder, Device device, QuorraModelType type) {
    return modelFromFolder(folder, &device, type, false, false);
}

// Alone among the folder overloads, this one validates the manifest and keeps a model that loads
// with a shape warning.
QuorraModelResult QuorraClient::getModel(const std::string& folder, QuorraModelType type) {
    Device device = defaultDevice(type);
    return modelFromFolder(folder, &device, type, true, true);
}

QuorraModelResult QuorraClient::getModel(std::shared_ptr<ModelMetadata> metadata, std::shared_ptr<Device> device,
                                         QuorraModelType type) {
    // With the client started, null arguments are named, metadata first when both are null. Before
    // that, a null device falls through to modelFromMetadata, which checks the flag before it
    // touches the device.
    if (g_initialised && (!metadata || !device)) {
        return {QuorraStatus(INVALID_ARGUMENT_FAILURE, metadata ? "No device given" : "No model metadata given"),
                nullptr};
    }
    if (!metadata) {
        return {QuorraStatus(SDK_UNINITIALIZED, ""), nullptr};
    }
    return modelFromMetadata(*metadata, device.get(), type, true);
}

QuorraModelResult QuorraClient::getModel(std::shared_ptr<ModelMetadata> metadata, Device device, QuorraModelType type) {
    if (g_initialised && !metadata) {
        return {QuorraStatus(INVALID_ARGUMENT_FAILURE, "No model metadata given"), nullptr};
    }
    if (!metadata) {
        return {QuorraStatus(SDK_UNINITIALIZED, ""), nullptr};
    }
    return modelFromMetadata(*metadata, &device, type, true);
}

QuorraModelResult QuorraClient::getModel(std::shared_ptr<ModelMetadata> metadata, QuorraModelType type) {
    Device device = defaultDevice(type);
    return getModel(std::move(metadata), device, type);
}

QuorraCacheResult QuorraClient::getModelCacheStatus(const std::string& folder, Device device, QuorraModelType type) {
    // Also the answer when the manifest cannot be read, no target fits or something throws: those
    // count as not cached with an OK status, and an empty folder is the one case reported as an
    // error.
    const QuorraCacheResult none{QuorraStatus(OK, ""), QuorraCacheStatus::NotCached};
    if (!g_initialised) {
        return none;
    }
    try {
        if (folder.empty()) {
            return {QuorraStatus(INVALID_MODEL_PATH_FAILURE, "modelpath specified is empty"),
                    QuorraCacheStatus::NotCached};
        }
        Filepath manifest(folder);
        manifest.append(Filepath("manifest.json"));
        ModelMetadata metadata;
        if (!metadata.load(manifest).ok()) {
            return none;
        }
        std::shared_ptr<QuorraModel> model = createPlatformModel(metadata, &device);
        return {QuorraStatus(OK, ""), model->queryCacheStatus(metadata.getModelCompoents(type))};
    } catch (...) {
        return none;
    }
}

QuorraStatus QuorraClient::unloadModel(std::shared_ptr<QuorraModel>& model) {
    if (!g_initialised || !model) {
        return {MODEL_UNLOADING_FAILURE, "There is no model loaded"};
    }
    return model->doUnload();
}

RuntimeStatus QuorraClient::queryRuntimeStatus() {
    RuntimeStatus status({});
    if (g_initialised) {
        status = m_manager.getRuntimeStatus();
    }
    return status;
}

QuorraClientInitTerm::QuorraClientInitTerm(const QuorraConfig& config) {
    // A running client makes init return its default status, which is not OK. The throw leaves the
    // constructor unfinished, so the destructor does not run and the client that is already up is
    // not terminated.
    if (!QuorraClient::init(config).ok()) {
        throw Exception("Quorra client failed to initialize. It may be already initialized.", UNKNOWN_ERROR);
    }
}

QuorraClientInitTerm::~QuorraClientInitTerm() {
    try {
        QuorraClient::terminate();
    } catch (...) {
        // A destructor lets nothing escape; the provider's reset failing leaves the flag cleared already.
    }
}

} // namespace OrvelQuorra
