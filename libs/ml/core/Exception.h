#pragma once

#include <exception>
#include <string>

#include "libs/ml/core/Status.h"

namespace OrvelQuorra {

/// The SDK's exception: a message and the status code that it stands for. Thrown by value, caught by reference.
class Exception : public std::exception {
public:
    explicit Exception(const std::string& message) : m_message(message) {}
    Exception(const std::string& message, const STATUS_CODE& code) : m_message(message), m_code(code) {}
    ~Exception() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }
    STATUS_CODE getStatusCode() const { return m_code; }

private:
    std::string m_message;
    STATUS_CODE m_code = UNKNOWN_ERROR;
};

/// Reading a file or querying its size failed.
class FileException : public Exception {
public:
    explicit FileException(const std::string& message) : Exception(message, FILE_ERROR) {}
};

/// The operation is not supported on this object.
class InvalidOperationException : public Exception {
public:
    explicit InvalidOperationException(const std::string& message) : Exception(message, INVALID_OPERATION_FAILURE) {}
};

/// The arguments of a call are incorrect.
class InvalidArgumentsException : public Exception {
public:
    explicit InvalidArgumentsException(const std::string& message) : Exception(message, INVALID_ARGUMENT_FAILURE) {}
};

/// A value of the wrong kind was asked for.
class InvalidTypeException : public Exception {
public:
    explicit InvalidTypeException(const std::string& message) : Exception(message, INVALID_TYPE_FAILURE) {}

protected:
    InvalidTypeException(const std::string& message, STATUS_CODE code) : Exception(message, code) {}
};

/// A tensor has the wrong element type. Caught by handlers of `InvalidTypeException` too.
class InvalidTensorDataTypeException : public InvalidTypeException {
public:
    explicit InvalidTensorDataTypeException(const std::string& message)
        : InvalidTypeException(message, INVALID_TENSOR_DATA_TYPE_FAILURE) {}
};

/// The model metadata is wrong or has no target for the requested back-end.
class ModelMetaDataException : public Exception {
public:
    explicit ModelMetaDataException(const std::string& message) : Exception(message, MODELMETADATA_FAILURE) {}
};

/// The ML framework that runs the model reported an error.
class MLFrameworkException : public Exception {
public:
    explicit MLFrameworkException(const std::string& message) : Exception(message, PLATFORM_ML_FRAMEWORK_FAILURE) {}
};

/// An index was out of range when a tensor's attributes were read.
class RangeException : public Exception {
public:
    explicit RangeException(const std::string& message) : Exception(message, INCORRECT_RANGE_FAILURE) {}
};

} // namespace OrvelQuorra
