#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/Filepath.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/Status.h"

namespace OrvelQuorra {

class ModelRuntimeStatus;

/// What a back-end knows of a compiled form of a model kept between runs; nothing here keeps one.
enum class QuorraCacheStatus : int32_t {
    NotCached = 0,
};

/// The kinds of device a model runs on.
enum class DeviceType : uint64_t {
    CPU = 0,
    GPU = 1,
    DSP = 2,
    NN = 3,
    /// The back-end picks the device itself.
    API = 4,
};

/// An execution provider of a back-end that has them; stored and handed back, never interpreted.
enum class OrtEP : uint64_t {
    Default = 0,
};

/// A device on which models run. A plain value: copies are independent; back-ends derive from it to hold their
/// device objects.
class Device {
public:
    Device() = default;
    Device(const Device&) = default;
    Device& operator=(const Device&) = default;
    virtual ~Device() = default;

    const std::string& getDeviceName() const { return m_name; }
    DeviceType getDeviceType() const { return m_deviceType; }
    OrtEP getORTType() const { return m_ortType; }
    const QuorraModelType& getModelType() const { return m_modelType; }
    uint64_t getId() const { return m_id; }
    uint64_t getLUID() const { return m_luid; }
    uint32_t getVendorId() const { return vendorId; }
    uint32_t getNumThreads() const { return numThreads; }
    const std::array<uint8_t, 16>& getUUID() const { return m_uuid; }

    void setDeviceType(const DeviceType& type) { m_deviceType = type; }
    void setModelType(const QuorraModelType& type) { m_modelType = type; }
    void setORTType(const OrtEP& type) { m_ortType = type; }
    /// Only a TFLite device takes a thread count; any other keeps its own and gives status 7.
    QuorraStatus setNumThreads(const uint32_t& threads);

protected:
    std::string m_name;
    QuorraModelType m_modelType = QuorraModelType::Undefined;
    DeviceType m_deviceType = DeviceType::CPU;
    OrtEP m_ortType = OrtEP::Default;
    uint64_t m_luid = 0;
    std::array<uint8_t, 16> m_uuid{};
    uint64_t m_id = 0;
    uint32_t vendorId = 0;
    uint32_t numThreads = 1;
};

/// A counter that a device raises and on which host and device wait. Always held through `std::shared_ptr`.
class DeviceFence : public std::enable_shared_from_this<DeviceFence> {
public:
    virtual ~DeviceFence() = default;
    DeviceFence(const DeviceFence&) = delete;
    DeviceFence& operator=(const DeviceFence&) = delete;

    virtual bool isShared() const { return m_shared; }
    /// The cell that holds the last value signalled, shared with whoever asks.
    virtual std::shared_ptr<uint64_t> getFenceValuePtr() { return m_value; }
    virtual uint64_t getFenceValue() const { return *m_value; }
    virtual std::pair<QuorraStatus, void*> getSharedResourceHandle() = 0;
    /// Raises the value by one and queues the signal on `device`; the new value.
    virtual uint64_t signal(Device* device) = 0;
    /// Waits until the fence reaches `value`: on the device's queue when `gpuWait`, else on the calling thread.
    virtual QuorraStatus waitForFenceValue(Device* device, uint64_t value, bool gpuWait) = 0;
    /// The platform's fence object.
    virtual void* fence() const = 0;
    virtual QuorraStatus waitForCurrentFenceValue(Device* device, bool gpuWait) {
        return waitForFenceValue(device, *m_value, gpuWait);
    }
    /// A fence on `device`, which must be a GPU device of the runtime; the runtime defines it.
    static std::shared_ptr<DeviceFence> create(uint64_t value, Device* device, bool shared);

    /// Signals, then waits on the host for that value: returns once everything queued before it has run.
    virtual QuorraStatus flush(Device* device) {
        const uint64_t value = signal(device);
        return waitForFenceValue(device, value, false);
    }

protected:
    DeviceFence(uint64_t value, bool shared) : m_value(std::make_shared<uint64_t>(value)), m_shared(shared) {}

private:
    std::shared_ptr<uint64_t> m_value;
    bool m_shared;
};

/// What the host hands the runtime when it starts it.
class QuorraConfig {
public:
    /// A record that a host may return to give the runtime its Java environment; nothing here reads it.
    struct JNICapture {};
    using JNIEnvFunction = std::function<std::shared_ptr<JNICapture>()>;

    QuorraConfig() = default;

    std::shared_ptr<ILogProcessor> GetLogger() const { return m_logger; }
    void SetLogger(const std::shared_ptr<ILogProcessor>& logger) { m_logger = logger; }
    void RegisterGetJNIEnvFxn(JNIEnvFunction function) { m_jniEnv = std::move(function); }
    const JNIEnvFunction& GetRegisteredJNIEnvFxn() const { return m_jniEnv; }
    /// A configuration has nothing to read: status 2, nothing changed.
    QuorraStatus load() { return {}; }

private:
    std::shared_ptr<ILogProcessor> m_logger;
    JNIEnvFunction m_jniEnv;
};

using ModelComponents = std::tuple<QuorraModelType, ModelTarget, Filepath>;
using InputFeatures = std::vector<std::shared_ptr<const QuorraFeature>>;
using OutputFeatures = std::vector<std::shared_ptr<QuorraFeature>>;

/// The base of every back-end model. The public operations run the back-end's hook and stamp the status with the
/// SDK, the operation and the model. Always held through `std::shared_ptr`; one thread uses a model at a time.
class QuorraModel : public std::enable_shared_from_this<QuorraModel> {
public:
    /// What links bound features to one evaluation; back-ends derive their own.
    struct QuorraBinding {
        virtual ~QuorraBinding() = default;
    };

    QuorraModel(const std::string& name, Device* device);
    QuorraModel(const std::string& name, std::shared_ptr<Device> device);
    QuorraModel(const std::string& name, QuorraModelType type);
    QuorraModel(const std::string& name, Device* device, ModelTarget target);
    QuorraModel(const std::string& name, std::shared_ptr<Device> device, ModelTarget target);
    QuorraModel(const std::string& name, QuorraModelType type, ModelTarget target);
    virtual ~QuorraModel() = default;
    QuorraModel(const QuorraModel&) = delete;
    QuorraModel& operator=(const QuorraModel&) = delete;

    virtual const std::string& getName() const { return m_name; }

    /// Takes the type, target and root folder, then loads the target's components: 12 "No model component found"
    /// without any.
    QuorraStatus load(const ModelComponents& components);
    QuorraStatus bind(const InputFeatures& inputs, OutputFeatures& outputs, std::shared_ptr<QuorraBinding>& binding);
    QuorraStatus evaluate(std::shared_ptr<QuorraBinding>& binding);
    QuorraStatus predict(const InputFeatures& inputs, OutputFeatures& outputs) const;
    QuorraStatus predictBatch(const InputFeatures& inputs, OutputFeatures& outputs) const;
    QuorraStatus doUnload();
    QuorraStatus setBatchSize(const uint32_t& batchSize);
    QuorraCacheStatus queryCacheStatus(const ModelComponents& components);
    /// Appends one tensor feature per input of the target, each with a tensor of the declared shape; 8 for an input
    /// of another kind, with the features made before it left in `inputs`.
    QuorraStatus allocateInputs(std::vector<std::shared_ptr<QuorraFeature>>& inputs);

    const QuorraModelType& getModelType() const { return m_modelType; }
    const ModelTarget& getModelTarget() const { return m_target; }
    const Filepath& getRootDir() const { return rootDir; }
    std::shared_ptr<Device> getDevice() const { return m_device; }
    Device* getDeviceRawPointer() const { return m_rawDevice; }
    std::optional<Filepath> getCachedModelFilePath() const { return cachedModelFilePath; }
    /// The model must have a record (the model manager gives it one).
    const ModelRuntimeStatus& getRuntimeStatus() const { return *m_runtimeStatus; }
    void setRuntimeStatus(const std::shared_ptr<ModelRuntimeStatus>& status) { m_runtimeStatus = status; }

protected:
    virtual QuorraStatus onPredict(const InputFeatures& inputs, OutputFeatures& outputs) const = 0;
    virtual QuorraStatus onPredictBatch(const InputFeatures& inputs, OutputFeatures& outputs) const = 0;
    /// Throws `Exception` 29: a back-end without separate binding.
    virtual QuorraStatus onBind(const InputFeatures& inputs, OutputFeatures& outputs,
                                std::shared_ptr<QuorraBinding>& binding);
    virtual QuorraStatus onEvaluate(std::shared_ptr<QuorraBinding>& binding);
    virtual QuorraStatus onLoad(const std::vector<ModelComponent>& components) = 0;
    virtual QuorraStatus onUnload() = 0;
    virtual QuorraStatus onSetBatchSize(const uint32_t& batchSize) = 0;
    /// Always `NotCached`; says on the standard error stream when the root folder is missing.
    virtual QuorraCacheStatus onQueryCacheStatus(const ModelComponents& components);

    /// Adds the six "quorraondevice." properties for `method` to `status`.
    QuorraStatus stamped(QuorraStatus status, const char* method) const;

    std::string m_name;
    QuorraModelType m_modelType = QuorraModelType::Undefined;
    ModelTarget m_target;
    std::shared_ptr<Device> m_device;
    Device* m_rawDevice = nullptr;
    std::shared_ptr<ModelRuntimeStatus> m_runtimeStatus;
    Filepath rootDir;
    std::optional<Filepath> cachedModelFilePath;
};

} // namespace OrvelQuorra
