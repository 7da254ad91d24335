/*
 * Turns export options into a JSON object and back, one field at a time through `forEachField`, so
 * both directions share the same keys. The two templates pick the conversion from the field's type
 * at compile time. Reading reports a bad value by exception, caught per field.
 */
#include "editor/files/format/ExportOptionsJson.h"

#include "editor/files/format/JsonNumbers.h"
#include "engine/core/Log.h"
#include "engine/core/Namespaces.h"

namespace zq {
namespace {

using Json = nlohmann::json;

template <class T>
Json valueToJson(const T& value) {
    if constexpr (std::is_same_v<T, Path>)
        return Json::array({enumName(value.root()), value.relative()});
    else if constexpr (std::is_enum_v<T>)
        return enumName(value);
    else if constexpr (std::is_floating_point_v<T>)
        return double(finiteForFile(value));
    else
        return value;
}

template <class T>
T valueFromJson(const Json& json) {
    if constexpr (std::is_same_v<T, Path>) {
        // `at` throws when the value is no array or is too short, so a damaged path is ignored
        // like any other bad value.
        const auto root = enumFromName<PathRoot>(json.at(0).get<std::string>());
        if (!root) throw BadJsonValue("unknown path root");
        return Path(*root, json.at(1).get<std::string>());
    } else if constexpr (std::is_enum_v<T>) {
        const auto value = enumFromName<T>(json.get<std::string>());
        if (!value) throw BadJsonValue("unknown option value");
        return *value;
    } else if constexpr (std::is_same_v<T, bool>) {
        // Must come before the integer branch, since `bool` is an integral type and `readInteger`
        // would take a 1 for it.
        return readBool(json);
    } else if constexpr (std::is_floating_point_v<T>) {
        return readFloat(json);
    } else {
        return readInteger<T>(json);
    }
}

} // namespace

Json exportOptionsToJson(const meshio::ExportOptions& options) {
    Json json = Json::object();
    meshio::ExportOptions::forEachField([&](const char* key, auto field) {
        // An unset option leaves no key, so reading it back changes nothing.
        if (const auto& value = options.*field) json[key] = valueToJson(*value);
    });
    return json;
}

void readExportOptions(const Json& json, meshio::ExportOptions& options) {
    meshio::ExportOptions::forEachField([&](const char* key, auto field) {
        using Value = typename std::remove_reference_t<decltype(options.*field)>::value_type;
        const auto found = json.find(key);
        // Leaves only this field's call; the next field is still read.
        if (found == json.end()) return;
        // An option that this program does not know keeps its default, and the others still count.
        try {
            // The conversion finishes before the assignment, so a throw leaves the option as it
            // was.
            options.*field = valueFromJson<Value>(*found);
        } catch (const std::exception& error) {
            logWarning("Export option {} ignored: {}", key, error.what());
        }
    });
}

} // namespace zq
