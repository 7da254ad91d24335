#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <limits>
#include <stdexcept>
#include <utility>

// Readers of numbers that a document may have damaged. A value out of its type's range is refused rather than cast,
// which would be undefined.

namespace zq {

/// A value that has the right JSON type but cannot be what it stands for.
struct BadJsonValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The type error of a value that a number reader cannot take: anything but a boolean or a number.
inline void requireNumeric(const nlohmann::json& json) {
    if (!json.is_boolean() && !json.is_number())
        throw BadJsonValue(std::string("type must be number, but is ") + json.type_name());
}

/// Booleans and numbers of any kind, as a double.
inline double readNumber(const nlohmann::json& json) {
    requireNumeric(json);
    if (json.is_boolean()) return json.get<bool>() ? 1 : 0;
    return json.get<double>();
}

/// A fraction is truncated toward zero.
template <std::integral T>
T readInteger(const nlohmann::json& json) {
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        const int64_t value = json.get<int64_t>();
        if (std::in_range<T>(value)) return T(value);
    } else if (json.is_number_unsigned()) {
        const uint64_t value = json.get<uint64_t>();
        if (std::in_range<T>(value)) return T(value);
    } else {
        const double value = std::trunc(readNumber(json));
        if (value >= double(std::numeric_limits<T>::min()) && value <= double(std::numeric_limits<T>::max()))
            return T(value);
    }
    throw BadJsonValue("number out of range");
}

/// A code that names a kind, such as a node type or a primitive class: a number as `readInteger` takes it, but never a
/// boolean, which names no kind.
template <std::integral T>
T readKindCode(const nlohmann::json& json) {
    if (json.is_boolean()) throw BadJsonValue("type must be number, but is boolean");
    return readInteger<T>(json);
}

/// A double beyond the range of floats becomes an infinity.
inline float readFloat(const nlohmann::json& json) {
    const double value = readNumber(json);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return float(value);
}

inline bool readBool(const nlohmann::json& json) {
    if (!json.is_boolean()) throw BadJsonValue(std::string("type must be boolean, but is ") + json.type_name());
    return json.get<bool>();
}

/// What a document stores for a float: JSON has no infinities or NaN, which would come out as null.
inline float finiteForFile(float value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

} // namespace zq
