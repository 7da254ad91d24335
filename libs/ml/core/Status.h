#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace OrvelQuorra {

/// The outcome of an SDK operation. The values are fixed: the model library keys its texts on them. 0 is unused.
enum STATUS_CODE : int32_t {
    OK = 1,
    UNKNOWN_ERROR = 2,
    FILE_ERROR = 3,
    INVALID_MODEL_PATH_FAILURE = 4,
    INVALID_WEIGHTS_PATH_FAILURE = 5,
    INVALID_OPERATION_FAILURE = 6,
    INVALID_ARGUMENT_FAILURE = 7,
    INVALID_TYPE_FAILURE = 8,
    INVALID_TENSOR_DATA_TYPE_FAILURE = 9,
    MODEL_LOADING_FAILURE = 10,
    MODEL_UNLOADING_FAILURE = 11,
    MODELMETADATA_FAILURE = 12,
    PLATFORM_ML_FRAMEWORK_FAILURE = 13,
    INCORRECT_RANGE_FAILURE = 14,
    SDK_UNINITIALIZED = 15,
    MEMORY_CONSUMPTION_EXCEEDED_ERROR = 16,
    INVALID_TENSOR_SHAPE_ERROR = 17,
    BUFFER_ALLOCATION_ERROR = 18,
    EMPTY_INPUT_FEATURE_ERROR = 19,
    DECRYPTION_ERROR = 20,
    TAR_CHECKSUM_ERROR = 21,
    ENCRYPTION_FAILURE = 22,
    TAR_READING_FAILURE = 23,
    UNKNOWN_HTTP_ERROR = 24,
    NETWORK_ERROR = 25,
    HTTP_AUTHENTICATION_ERROR = 26,
    MODEL_SHAPE_WARNING = 27,
    DEVICE_SELECTION_FAILURE = 28,
    UNSUPPORTED = 29,
};

/// A code, a free-text description and named annotations. A plain value: copies are independent.
class QuorraStatus {
public:
    /// `UNKNOWN_ERROR` with no description: a status built step by step sets its code explicitly.
    QuorraStatus() = default;
    QuorraStatus(STATUS_CODE code, const std::string& description);

    STATUS_CODE getCode() const { return m_code; }
    std::string getDescription() const { return m_description; }
    /// Throws `std::out_of_range` for a key that is not present.
    std::string getProperty(const std::string& key) const;
    std::unordered_map<std::string, std::string> getPropertyMap() const { return m_properties; }

    void setCode(STATUS_CODE code) { m_code = code; }
    void setDescription(std::string description) { m_description = std::move(description); }

    bool ok() const { return m_code == OK; }
    bool warn() const { return m_code == MODEL_SHAPE_WARNING; }

    /// Inserts the pair when the key is absent; a key already present keeps its first value.
    void addProperty(const std::string& key, const std::string& value);

private:
    STATUS_CODE m_code = UNKNOWN_ERROR;
    std::string m_description;
    std::unordered_map<std::string, std::string> m_properties;
};

/// Converts the exception being handled into a status; call it only inside a `catch` handler. SDK exceptions keep
/// their own code, other standard exceptions become `UNKNOWN_ERROR` with their text, anything else
/// `UNKNOWN_ERROR` with "unknown error occured". Never throws.
QuorraStatus getStatusFromCurrentException();

} // namespace OrvelQuorra
