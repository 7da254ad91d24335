#include "libs/ml/models/QuorraModelSpec.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

QuorraModelSpec QuorraModelSpec::from_package(std::filesystem::path root_path,
                                              std::vector<OrvelQuorra::DeviceType> device_priority,
                                              DecryptionKeys keys) {
    ML_CONDITION(!device_priority.empty(), "Cannot have empty device type selection priority");
    QuorraModelSpec spec;
    spec._model_root_path = std::move(root_path);
    spec._device_type_selection_priority = std::move(device_priority);
    spec._decryption_keys = std::move(keys);
    return spec;
}

QuorraModelSpec::QuorraModelSpec(std::shared_ptr<OrvelQuorra::ModelMetadata> metadata,
                                 std::vector<OrvelQuorra::DeviceType> device_priority, DecryptionKeys keys)
    : _model_metadata(std::move(metadata)),
      _device_type_selection_priority(std::move(device_priority)),
      _decryption_keys(std::move(keys)) {
    ML_CONDITION(_model_metadata != nullptr, "Cannot have null meta data");
    ML_CONDITION(!_device_type_selection_priority.empty(), "Cannot have empty device type selection priority");
}

} // namespace ml_engine
