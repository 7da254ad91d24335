#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/QuorraModel.h"

namespace ml_engine {

/// A 128-bit decryption key.
using DecryptionKey = std::array<uint8_t, 16>;
/// One key per back-end.
using DecryptionKeys = std::unordered_map<OrvelQuorra::QuorraModelType, DecryptionKey>;

/// What a host asks of a model wrapper's constructor: where the model comes from, the kinds of device it may run
/// on, and its keys. The model core keeps nothing of it but the shared metadata.
struct QuorraModelSpec {
    /// A request for the package in `root_path`, whose `manifest.json` is read.
    static QuorraModelSpec from_package(std::filesystem::path root_path,
                                        std::vector<OrvelQuorra::DeviceType> device_priority, DecryptionKeys keys = {});

    QuorraModelSpec() = default;
    /// A request for metadata built in memory; no file is read. Refuses null metadata and an empty priority list.
    QuorraModelSpec(std::shared_ptr<OrvelQuorra::ModelMetadata> metadata,
                    std::vector<OrvelQuorra::DeviceType> device_priority, DecryptionKeys keys);

    /// The package's folder; read only when `_model_metadata` is empty.
    std::filesystem::path _model_root_path;
    std::shared_ptr<OrvelQuorra::ModelMetadata> _model_metadata;
    /// Device types in order of preference; never empty.
    std::vector<OrvelQuorra::DeviceType> _device_type_selection_priority;
    /// A GPU whose name contains any of these is never chosen.
    std::vector<std::string> _excluded_gpu_name_parts;
    std::vector<std::string> _preferred_gpu_name_parts;
    std::vector<uint64_t> _preferred_gpu_luids;
    /// Only switches a GPU request to the filtered choice; compared with nothing.
    std::vector<std::array<uint8_t, 16>> _preferred_gpu_uuids;
    DecryptionKeys _decryption_keys;
};

/// What the model core records of the model it loaded. The key travels here but appears in no text.
struct QuorraSingleFileModelInfo {
    std::string model_name;
    std::filesystem::path root_path;
    /// Always "manifest.json", also for metadata built in memory.
    std::filesystem::path manifest_file_name;
    /// Relative to `root_path`; empty for a component held in memory.
    std::filesystem::path model_file_path;
    OrvelQuorra::QuorraModelType model_type = OrvelQuorra::QuorraModelType::Undefined;
    std::string device_name = "DEVICE_NAME_NOT_ACQUIRED_YET";
    std::string device_type_name = "DEVICE_TYPE_NOT_ACQUIRED_YET";
    bool is_in_memory = false;
    /// Meaningful only while `has_decryption_key` is set.
    DecryptionKey decryption_key{};
    bool has_decryption_key = false;
};

} // namespace ml_engine
