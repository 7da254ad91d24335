/*
 * Turns device types, status codes, model details and the device table into text for messages and
 * file names. Lookups go through two constant tables, and values without an entry get a fallback
 * text instead of an error. Names from the runtime are cut at their first zero byte before use,
 * and those meant for file names are further reduced to lower-case letters, digits and
 * underscores.
 */
#include "libs/ml/models/Diagnostics.h"

#include <cctype>
#include <cstdint>
#include <sstream>
#include <unordered_map>

#include "libs/ml/models/Conditions.h"
#include "libs/ml/runtime/QuorraClient.h"

namespace ml_engine {

namespace {

using OrvelQuorra::DeviceType;

const std::unordered_map<uint64_t, std::string>& device_type_names() {
    // Built on the first call and kept for the life of the program, so it is ready even when
    // another static initializer needs it. The keys are plain integers, which lets a value outside
    // the enumeration be looked up and simply not found.
    static const std::unordered_map<uint64_t, std::string> names = {
        {uint64_t(DeviceType::CPU), "CPU"},
        {uint64_t(DeviceType::GPU), "GPU"},
        {uint64_t(DeviceType::DSP), "DSP"},
        {uint64_t(DeviceType::NN), "NN"},
    };
    return names;
}

/// The texts of the SDK's status codes. FILE_ERROR (3) has none.
const std::unordered_map<int32_t, std::string>& status_code_lut() {
    // The keys are bare numbers, so they must be kept in step with STATUS_CODE by hand; the
    // compiler does not notice a renumbered code.
    static const std::unordered_map<int32_t, std::string> texts = {
        {1, "OK"},
        {2, "UNKNOWN_ERROR (Internal error. Cause unknown)"},
        {4, "INVALID_MODEL_PATH_FAILURE (Model path empty)"},
        {5, "INVALID_MODEL_PATH_FAILURE (Weights path empty)"},
        {6, "INVALID_OPERATION_FAILURE (Encountered unsupported operation on tensor inputs)"},
        {7, "INVALID_ARGUMENT_FAILURE (Inputs for ML prediction are incorrect)"},
        {8, "INVALID_TYPE_FAILURE (Wrong input or output type)"},
        {9, "INVALID_TENSOR_DATA_TYPE_FAILURE (Wrong Tensor Data Type)"},
        {10, "MODEL_LOADING_FAILURE (Error when loading model from location)"},
        {11, "MODEL_UNLOADING_FAILURE (Unable to unload model already loaded)"},
        {12, "MODELMETADATA_FAILURE (ML Target not found)"},
        {13, "PLATFORM_ML_FRAMEWORK_FAILURE (ML Target platform encountered an error)"},
        {14, "INCORRECT_RANGE_FAILURE (Index out-of-range when accessing a tensor's attributes)"},
        {15, "SDK_UNINITIALIZED (Quorra SDK not initialized or ready yet)"},
        {16, "MEMORY_CONSUMPTION_EXCEEDED_ERROR (Memory consumed by model exceeded threshold)"},
        {17, "INVALID_TENSOR_SHAPE_ERROR (Tensor shapes for inputs or outputs are incorrect)"},
        {18, "BUFFER_ALLOCATION_ERROR (Failed allocating a new buffer when creating or resizing a tensor)"},
        {19, "EMPTY_INPUT_FEATURE_ERROR (No inputs provided for inference)"},
        {20, "DECRYPTION_ERROR (Error decrypting model file)"},
        {21, "TAR_CHECKSUM_ERROR (Error validating tar checksum)"},
        {22, "ENCRYPTION_FAILURE (Error with Encryption behavior)"},
        {23, "ENCRYPTION_FAILURE (Error reading tar ball)"},
        {24, "UNKNOWN_HTTP_ERROR (No Network access of the underlying HTTP client)"},
        {25, "NETWORK_ERROR (No Network access of the underlying HTTP client)"},
        {26, "HTTP_AUTHENTICATION_ERROR (KWO Token expired, has to be renewed)"},
        {27, "MODEL_SHAPE_WARNING (Shape is wrong on the metadata, metadata on model load has changed)"},
        {28, "DEVICE_SELECTION_FAILURE (Failure to select device)"},
        {29, "UNSUPPORTED (The requested operation is not supported)"},
    };
    return texts;
}

std::string backticked(const std::string& text) {
    return "`" + text + "`";
}

/// Letters and digits lower-cased, every run of other bytes one "_".
std::string sanitized(const std::string& name) {
    std::string result;
    for (const char c : name) {
        // A plain char may be negative, which std::isalnum does not accept. The test for bytes
        // below 0x80 then turns each byte of a non-ASCII character into a separator, whatever the
        // locale.
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = byte < 0x80 && std::isalnum(byte);
        const char kept = alphanumeric ? static_cast<char>(std::tolower(byte)) : '_';
        // Skips a separator that follows another, so "GPU (0) X" becomes "gpu_0_x". An underscore
        // in the name counts as a separator too, and one may remain at either end: "(A)" gives
        // "_a_".
        if (kept == '_' && !result.empty() && result.back() == '_') continue;
        result += kept;
    }
    return result;
}

} // namespace

std::string device_type_to_string(OrvelQuorra::DeviceType type) {
    const auto found = device_type_names().find(uint64_t(type));
    return found == device_type_names().end() ? "Unknown" : found->second;
}

std::string device_list_to_string(const std::vector<OrvelQuorra::DeviceType>& types) {
    std::string text = "{";
    // Each name brings its own separator, so CPU and GPU give "{CPU, GPU, }" and an empty list
    // gives "{}".
    for (const DeviceType type : types)
        text += device_type_to_string(type) + ", ";
    return text + "}";
}

std::string quorra_status_to_string(OrvelQuorra::STATUS_CODE code) {
    const auto found = status_code_lut().find(int32_t(code));
    // Code 1 gives "Code 1:OK". Code 3 has no entry and takes the fallback below, which still
    // shows the number.
    if (found != status_code_lut().end()) return "Code " + std::to_string(int32_t(code)) + ":" + found->second;
    return "QUORRA STATUS UNKNOWN (Status Code is " + std::to_string(int32_t(code)) +
           ", please update  status_code_lut() with description.)";
}

std::string model_info_to_string(const QuorraSingleFileModelInfo& info) {
    std::ostringstream text;
    text << "\n";
    text << "model_name: " << backticked(info.model_name) << "\n";
    text << "model_type " << backticked(utf8_to_ascii(OrvelQuorra::ModelTypeToName(info.model_type))) << "\n";
    // A model file takes precedence and is shown joined to the root path; the root path alone
    // appears when there is no file, and neither line when both are empty.
    if (!info.model_file_path.empty())
        text << "disk file: " << backticked((info.root_path / info.model_file_path).string()) << "\n";
    else if (!info.root_path.empty())
        text << "root path: " << backticked(info.root_path.string()) << "\n";
    text << "device: " << backticked(info.device_name) << " of type " << info.device_type_name << "\n";
    return text.str();
}

std::pair<std::string, std::string> extract_sanitized_backend_names(const QuorraSingleFileModelInfo& info) {
    // The back-end comes first and the device second; model_info_to_ascii_file_name relies on this
    // order.
    return {sanitized(utf8_to_ascii(OrvelQuorra::ModelTypeToName(info.model_type))), sanitized(info.device_name)};
}

// Different devices can end up with the same name, since "GPU 0" and "gpu-0" both become "gpu_0".
// A caller that needs unique files has to add something of its own.
std::string model_info_to_ascii_file_name(const QuorraSingleFileModelInfo& info) {
    const auto [type, device] = extract_sanitized_backend_names(info);
    return type + "_" + device;
}

std::string device_map_to_string(const OrvelQuorra::DevicePtrsMap& devices) {
    std::ostringstream text;
    text << "===== DETECTED DEVICES LIST =====\n";
    // Runs on across back-ends: if the first lists two devices, the second starts at #2. It is a
    // position in this listing, not the device id printed at the end of the line.
    uint64_t number = 0;
    for (const auto& [type, list] : devices) {
        text << "ML Backend " << backticked(utf8_to_ascii(OrvelQuorra::ModelTypeToName(type))) << ":\n";
        // A back-end without devices still gets its heading and closing rule, which shows that it
        // was found but is empty.
        for (const auto& device : list) {
            text << "\t - Device #" << number++ << " " << backticked(utf8_to_ascii(device->getDeviceName()))
                 << ", device type: " << device_type_to_string(device->getDeviceType())
                 << ", device id = " << device->getId() << "\n";
        }
        text << "---------------------------------\n";
    }
    text << "=== DETECTED DEVICES LIST END ===\n";
    return text.str();
}

std::string list_detected_ml_devices() {
    return device_map_to_string(OrvelQuorra::QuorraClient::getDevicePtrsMap());
}

void log_exception_to_error_console(const MLException&) {}

} // namespace ml_engine
