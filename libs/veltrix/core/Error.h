#pragma once

#include <stdexcept>
#include <string>

namespace veltrix {

/// Every failure of the geometry library surfaces as this exception; `what()` is the message unchanged.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}
};

/// A numeric conversion that would change the value.
class BadCastError : public Error {
public:
    BadCastError() : Error("bad cast") {}
};

} // namespace veltrix
