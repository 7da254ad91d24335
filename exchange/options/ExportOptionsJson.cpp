/*
 * Turns export options into JSON and back by walking ExportOptions::forEachField, whose null key
 * keeps the custom layer data out in both directions. Writing skips unset fields; reading starts
 * from a record with nothing set and fills in what the JSON holds. The value readers report bad
 * input by throwing, and exportOptionsFromJson catches that key by key, so a bad entry costs only
 * its own field.
 */
#include "exchange/options/ExportOptionsJson.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace meshio {
namespace {

using Json = nlohmann::json;
using morvane::Path;
using morvane::PathRoot;

/// What the reader takes for an enumeration name that it does not know. Not always the field's default: an unknown
/// axis convention or unit leaves the choice to the file's own.
template <class Enum>
Enum unknownNameFallback() {
    if constexpr (std::is_same_v<Enum, FileFormat>)
        return FileFormat::usd;
    else if constexpr (std::is_same_v<Enum, ColorFormat>)
        return ColorFormat::None;
    else if constexpr (std::is_same_v<Enum, ColorEncoding>)
        return ColorEncoding::Linear;
    else if constexpr (std::is_same_v<Enum, FixNormals>)
        return FixNormals::Disabled;
    else if constexpr (std::is_same_v<Enum, LOD>)
        return LOD::Highest;
    else if constexpr (std::is_same_v<Enum, ComputeNormals>)
        return ComputeNormals::Area;
    else
        return Enum{};
}

Json pathToJson(const Path& path) {
    return path.empty() ? std::string() : path.toString();
}

// A missing element, a non-string or an unknown root throws, which leaves the path unset. Empty
// text gives a default Path instead of a RawExternal one, matching pathToJson, which writes an
// empty path as an empty string.
Path pathFromJson(const Json& json) {
    if (json.is_array()) {
        const auto root = morvane::enumFromName<PathRoot>(json.at(0).get<std::string>());
        if (!root) throw std::invalid_argument("unknown path root");
        return Path(*root, json.at(1).get<std::string>());
    }
    const auto text = json.get<std::string>();
    return text.empty() ? Path() : Path(PathRoot::RawExternal, text);
}

/// A JSON number that a hostile file may have put out of the type's range is refused rather than cast.
template <class T>
T integerFromJson(const Json& json) {
    if (!json.is_number()) return json.get<T>(); // throws the library's type error
    // Unsigned is asked first because is_number_integer is true for unsigned numbers too, and a
    // large one would wrap in int64_t. A value that fails its range test falls through to the
    // final throw: for uint32_t, 5000000000 and -1 are both refused.
    if (json.is_number_unsigned()) {
        if (const auto value = json.get<uint64_t>(); std::in_range<T>(value)) return T(value);
    } else if (json.is_number_integer()) {
        if (const auto value = json.get<int64_t>(); std::in_range<T>(value)) return T(value);
    } else if (const double value = std::trunc(json.get<double>());
               value >= double(std::numeric_limits<T>::min()) && value <= double(std::numeric_limits<T>::max())) {
        // The fraction is cut before the test, so 60000.9 becomes 60000; a NaN fails both
        // comparisons.
        return T(value);
    }
    throw std::out_of_range("number " + json.dump() + " out of range");
}

template <class T>
T valueFromJson(const Json& json) {
    if constexpr (std::is_same_v<T, Path>) {
        return pathFromJson(json);
    } else if constexpr (std::is_enum_v<T>) {
        return morvane::enumFromName<T>(json.get<std::string>()).value_or(unknownNameFallback<T>());
    } else if constexpr (std::is_same_v<T, bool>) {
        return json.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number()) return json.get<T>();
        const double value = json.get<double>();
        // Casting a double beyond float's range is undefined, so such a value becomes an infinity
        // of its sign: 1e39 reads as +infinity.
        constexpr double kLargest = std::numeric_limits<float>::max();
        return std::isfinite(value) && std::abs(value) > kLargest ? std::copysign(INFINITY, value) : float(value);
    } else {
        return integerFromJson<T>(json);
    }
}

template <class T>
Json valueToJson(const T& value) {
    if constexpr (std::is_same_v<T, Path>)
        return pathToJson(value);
    else if constexpr (std::is_enum_v<T>)
        return morvane::enumName(value);
    else if constexpr (std::is_floating_point_v<T>)
        return double(value);
    else
        return value;
}

// The version's value is not compared with anything, so 1 and 7 both pass; a text such as "1" is
// logged and counts as missing.
bool readVersion(const Json& json) {
    if (!json.is_object()) return false;
    const auto found = json.find("Version");
    if (found == json.end()) return false;
    try {
        static_cast<void>(integerFromJson<int64_t>(*found));
        return true;
    } catch (const std::exception& error) {
        morvane::logWarning("Exception ({}) while deserializing export preset with key {}", error.what(), "Version");
        return false;
    }
}

} // namespace

void exportOptionsToJson(const ExportOptions& options, Json& json) {
    json = Json::object();
    json["Version"] = 1;
    ExportOptions::forEachField([&](const char* key, auto field) {
        if (!key) return;
        using Value = typename std::remove_reference_t<decltype(options.*field)>::value_type;
        // The null key returns at run time, but the lambda is still compiled for the layer data's
        // type; this keeps valueToJson from being instantiated for it.
        if constexpr (!std::is_same_v<Value, CustomLayerData>)
            if (const auto& value = options.*field) json[key] = valueToJson(*value);
    });
}

std::string exportOptionsText(const ExportOptions& options, int indent) {
    Json json;
    exportOptionsToJson(options, json);
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

ExportOptions exportOptionsFromJson(const Json& json, OptionsSource source) {
    ExportOptions options;
    // A new record holds the defaults as set values; left in place, they would pass for choices
    // made in the JSON and override earlier layers in mergeFrom.
    options.clear();
    if (!readVersion(json) && source == OptionsSource::Preset)
        morvane::logSevere("Version tag wasn't found on export presets file!");
    if (!json.is_object()) return options;

    ExportOptions::forEachField([&](const char* key, auto field) {
        using Value = typename std::remove_reference_t<decltype(options.*field)>::value_type;
        if (!key) return;
        const auto found = json.find(key);
        if (found == json.end()) return;
        try {
            if constexpr (!std::is_same_v<Value, CustomLayerData>) options.*field = valueFromJson<Value>(*found);
        } catch (const std::exception& error) {
            morvane::logWarning("Exception ({}) while deserializing export preset with key {}", error.what(), key);
        }
    });
    return options;
}

} // namespace meshio
