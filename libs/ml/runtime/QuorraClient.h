#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "libs/ml/core/ModelManager.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/QuorraModel.h"

namespace OrvelQuorra {

/// How a back-end lays out image tensors.
enum class QuorraTensorFormat : int32_t {
    Undefined = 0,
    ChannelsFirst = 1,
    ChannelsLast = 2,
};

/// The status and, when it is OK or a shape warning, the loaded model, which the caller owns.
using QuorraModelResult = std::tuple<QuorraStatus, std::shared_ptr<QuorraModel>>;
using QuorraCacheResult = std::tuple<QuorraStatus, QuorraCacheStatus>;
using DevicePtrsMap = std::map<QuorraModelType, std::vector<std::shared_ptr<Device>>>;
using DevicesMap = std::map<QuorraModelType, std::vector<Device>>;

/// The runtime's entry point: started once per process, it lists the devices and loads models onto them. Models run
/// on the ONNX evaluator on the CPU; a GPU device adds device tensors, fences and hardware kernels of custom
/// operators. Register custom operators before `init`. `init` and `terminate` run while no other call is in flight;
/// the other calls share no state and may run on several threads.
class QuorraClient {
public:
    /// OK; a second call gives a default status (2, no description) and changes nothing.
    static QuorraStatus init(const QuorraConfig& config);
    static void terminate();
    static bool isInitialized();
    /// Throws `Exception` before `init` and after `terminate`.
    static QuorraClient& instance();
    static QuorraModelType getEngineType() { return QuorraModelType::WinML; }
    static QuorraTensorFormat getTensorFormat(QuorraModelType type);
    /// Fresh device lists under WinML, the CPU device first; empty before `init`.
    static DevicePtrsMap getDevicePtrsMap();
    static DevicePtrsMap getDevicePtrsMap(OrtEP& provider);
    static DevicesMap getDevices();

    const QuorraConfig& getConfig() const;

    QuorraModelResult getModel(const std::string& folder, std::shared_ptr<Device> device, QuorraModelType type);
    QuorraModelResult getModel(const std::string& folder, Device device, QuorraModelType type);
    QuorraModelResult getModel(const std::string& folder, QuorraModelType type);
    /// The model library's road: never throws for a failed request.
    QuorraModelResult getModel(std::shared_ptr<ModelMetadata> metadata, std::shared_ptr<Device> device,
                               QuorraModelType type);
    QuorraModelResult getModel(std::shared_ptr<ModelMetadata> metadata, Device device, QuorraModelType type);
    QuorraModelResult getModel(std::shared_ptr<ModelMetadata> metadata, QuorraModelType type);
    QuorraCacheResult getModelCacheStatus(const std::string& folder, Device device, QuorraModelType type);
    /// The model's unload status; the caller's pointer stays as it was.
    QuorraStatus unloadModel(std::shared_ptr<QuorraModel>& model);
    RuntimeStatus queryRuntimeStatus();

private:
    QuorraClient() = default;

    ModelManager m_manager;
};

/// Starts the client for the object's lifetime. Only one can exist at a time.
class QuorraClientInitTerm {
public:
    /// Throws `Exception` when the client is already started.
    explicit QuorraClientInitTerm(const QuorraConfig& config);
    ~QuorraClientInitTerm();
    QuorraClientInitTerm(const QuorraClientInitTerm&) = delete;
    QuorraClientInitTerm& operator=(const QuorraClientInitTerm&) = delete;
};

} // namespace OrvelQuorra
