// The tool settings that outlive a run: the tool-state tables and the shared selections, in one JSON file that is
// rewritten whenever one of them changes and read once, as the coordinator builds its tools.

#include <nlohmann/json.hpp>

#include "editor/files/format/JsonNumbers.h"
#include "editor/files/format/RecordJson.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/EnumTable.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"

namespace zq {
namespace {

using Json = nlohmann::json;

constexpr int32_t kSchema = 3;

/// The tools that keep settings of their own in the file, in the order in which they are checked, written and read.
constexpr ToolName kSurfaceTools[] = {ToolName::Raise, ToolName::Buildup, ToolName::Inflate, ToolName::Paint};

/// A value out of its table's range keeps the table as it is.
struct OutOfRange {};

/// The file's document; an object without any member when the file cannot be read or parsed, so that the loader names
/// each part that it lacks.
Json readSessionStateFile(const Path& path) {
    const std::optional<std::string> text = path.readAll();
    if (!text) {
        logInfo("Could not open {}", path);
        return Json::object();
    }
    try {
        return Json::parse(*text);
    } catch (const Json::parse_error& error) {
        logWarning("Could not parse {}: exc {}", path, error.what());
        return Json::object();
    }
}

/// The member `key` of an object; none, with a warning unless it may be missing, when there is no such member.
const Json* sessionStateChild(const Json& value, const char* key, bool optional = false) {
    if (!MORVANE_VERIFY(!value.is_null(), "you have a bug")) return nullptr;
    if (value.is_object())
        if (const auto found = value.find(key); found != value.end()) return &*found;
    if (!optional) logWarning("loadSessionState: missing key {}", key);
    return nullptr;
}

/// Whether a table's numbers may also be written as booleans, standing for 0 and 1. The choices that index a list of
/// tools, placements, curves or stroke modes may not.
enum class Booleans : bool { Refused, Taken };

/// Reads one value as the file allows it: integers from any number, a fraction truncated.
template <class T>
T readValue(const Json& json, std::optional<int32_t> bound, Booleans booleans) {
    if constexpr (std::is_same_v<T, bool>) {
        return json.get<bool>();
    } else if constexpr (std::is_same_v<T, ShapeParams>) {
        // Into a copy of the brush's defaults; a missing key ends the reading.
        ShapeParams params;
        from_json(json, params);
        return params;
    } else {
        if (booleans == Booleans::Refused && json.is_boolean())
            throw BadJsonValue("type must be number, but is boolean");
        const double number = readNumber(json);
        if constexpr (std::is_same_v<T, int32_t>) {
            // Both ends are checked: a negative choice would index a table as surely as a large one.
            if (!std::isfinite(number) || number < 0 || (bound && number >= *bound)) throw OutOfRange{};
            return int32_t(number);
        } else {
            return float(number);
        }
    }
}

Json writeValue(const auto& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, ShapeParams>) {
        Json json;
        to_json(json, value);
        return json;
    } else {
        return value;
    }
}

template <class T>
void writeTable(Json& document, const ToolState<T>& table) {
    if (!MORVANE_VERIFY(table.key(), "Cannot serialize this ToolState")) return;
    if (!MORVANE_VERIFY(!document.contains(table.key()), "Serialize {} overwrites someone else's data", table.key()))
        return;
    Json variants = Json::object();
    const int inputs = table.perInput() ? kInputTypeCount : 1;
    for (int input = 0; input < inputs; ++input) {
        Json tools = Json::object();
        for (const ToolCategory& category : table.categories())
            for (const ToolName tool : category)
                tools[enumName(tool)] = writeValue(*table.entry(tool, InputType(input)));
        if (tools.empty()) continue;
        variants[table.perInput() ? enumName(InputType(input)) : std::string("*")] = std::move(tools);
    }
    if (!variants.empty()) document[table.key()] = std::move(variants);
}

/// Reads one table, or leaves it when a tool is missing or a value is out of range. A value of the wrong type throws.
template <class T>
void readTable(const Json& document, ToolState<T>& table, std::optional<int32_t> bound = {},
               Booleans booleans = Booleans::Taken,
               const std::function<std::optional<int32_t>(ToolName)>& boundOf = {}) {
    if (!MORVANE_VERIFY(table.key(), "Cannot deserialize into this ToolState")) return;
    const auto found = document.find(table.key());
    if (found == document.end() || !found->is_object()) return;
    const int inputs = table.perInput() ? kInputTypeCount : 1;
    for (int input = 0; input < inputs; ++input) {
        const std::string variant = table.perInput() ? enumName(InputType(input)) : std::string("*");
        const auto tools = found->find(variant);
        if (tools == found->end() || !tools->is_object()) continue;
        std::vector<T> values;
        try {
            for (const ToolCategory& category : table.categories()) {
                std::optional<T> first;
                for (const ToolName tool : category) {
                    const auto value = tools->find(enumName(tool));
                    if (value == tools->end()) throw OutOfRange{};
                    const T read = readValue<T>(*value, boundOf ? boundOf(tool) : bound, booleans);
                    if (!first) first = read;
                }
                values.push_back(*first);
            }
        } catch (const OutOfRange&) {
            continue;
        }
        for (size_t category = 0; category < values.size(); ++category)
            for (const ToolName tool : table.categories()[category])
                if (T* entry = table.entry(tool, InputType(input))) *entry = values[category];
    }
}

/// The brush starts at its default size, whatever size was stored, and keeps its shape.
void resetBrushSize(ToolState<ShapeParams>& table) {
    for (ShapeParams& params : table.values()) {
        if (!(params.radius > 0) || !std::isfinite(params.radius)) {
            // A stored radius of zero cannot be scaled from.
            params = ShapeParams();
            continue;
        }
        params.halfExtent = Vec3(ShapeParams::kDefaultSize);
        params.endpoint.position = params.endpoint.position * (ShapeParams::kDefaultSize / params.radius);
        params.radius = ShapeParams::kDefaultSize;
    }
}

} // namespace

Json Coordinator::_writeToolStates() const {
    Json document = {{"_metadata", {{"schema", kSchema}, {"required_schema", kSchema}}}};
    writeTable(document, subTool);
    writeTable(document, shape);
    writeTable(document, brushFormat);
    writeTable(document, single);
    writeTable(document, pressureMin);
    writeTable(document, lazy);
    writeTable(document, lazyRadius);
    writeTable(document, steady);
    writeTable(document, steadyAmount);
    writeTable(document, scale);
    writeTable(document, hardness);
    writeTable(document, strength);
    writeTable(document, colorIntensity);
    writeTable(document, compressibility);
    writeTable(document, placementMode);
    writeTable(document, primitiveParameters);
    writeTable(document, falloffCurve);
    writeTable(document, strokeMode);
    writeTable(document, spacing);
    return document;
}

void Coordinator::_readToolStates(const Json& document) {
    if (const auto metadata = document.find("_metadata"); metadata != document.end() && metadata->is_object()) {
        const int64_t required = metadata->value("required_schema", int64_t{0});
        if (required > kSchema) {
            logWarning("ToolStates schema {} > {}; ignoring", required, kSchema);
            return;
        }
    }
    // A wrong type here is reported, and the other tables are still read.
    const auto reportSubTool = [](const std::exception& error) {
        MORVANE_ASSERT(false, "Internal error deserializing {}: {}", "subTool", error.what());
    };
    try {
        readTable(document, subTool, int32_t(kToolNameCount), Booleans::Refused);
    } catch (const Json::type_error& error) {
        reportSubTool(error);
    } catch (const BadJsonValue& error) {
        reportSubTool(error);
    }
    // A shape indexes its tool's palette.
    readTable(document, shape, {}, Booleans::Taken, [&](ToolName name) -> std::optional<int32_t> {
        Tool* owner = tool(name);
        const BrushState& state = owner ? brushOf(*owner) : m_toolShared.sharedBrushState;
        return int32_t(state.primitives().size());
    });
    readTable(document, brushFormat, 3);
    readTable(document, single);
    readTable(document, pressureMin);
    readTable(document, lazy);
    readTable(document, lazyRadius);
    readTable(document, steady);
    readTable(document, steadyAmount);
    readTable(document, scale);
    readTable(document, hardness);
    readTable(document, strength);
    readTable(document, colorIntensity);
    readTable(document, compressibility);
    readTable(document, placementMode, 4, Booleans::Refused);
    readTable(document, primitiveParameters);
    resetBrushSize(primitiveParameters);
    readTable(document, falloffCurve, 5, Booleans::Refused);
    readTable(document, strokeMode, 2, Booleans::Refused);
    readTable(document, spacing);
}

bool Coordinator::_toolStatesChanged() {
    // Every table takes its new reference, whichever changed.
    bool changed = false;
    const auto check = [&](auto& table) { changed |= table.takeChange(); };
    check(subTool);
    check(shape);
    check(brushFormat);
    check(single);
    check(pressureMin);
    check(lazy);
    check(lazyRadius);
    check(steady);
    check(steadyAmount);
    check(scale);
    check(hardness);
    check(strength);
    check(colorIntensity);
    check(compressibility);
    check(placementMode);
    check(primitiveParameters);
    check(falloffCurve);
    check(strokeMode);
    check(spacing);
    return changed;
}

void Coordinator::saveSessionState() {
    const auto surfaceChanged = [&] {
        return std::ranges::any_of(kSurfaceTools, [&](ToolName name) {
            Tool* surface = tool(name);
            return surface && surface->settingsChanged();
        });
    };
    const bool stampChanged = m_toolShared.stampCache.takeChanged();
    const bool changed = _toolStatesChanged() || surfaceChanged() || m_toolShared.alphaTextures.takeChanged() ||
                         stampChanged || m_currentTool != m_lastSavedTool;
    if (!changed) return;
    Json tools = Json::object();
    for (const ToolName name : kSurfaceTools)
        if (const Tool* surface = tool(name)) tools[enumName(name)] = surface->saveSettings();
    const Json document = {
        {"tool_states", _writeToolStates()},
        {"tools", std::move(tools)},
        {"tool_shared",
         {{"stamp_cache", m_toolShared.stampCache.saveState()}, {"alphas", m_toolShared.alphaTextures.toJson()}}}};
    m_lastSavedTool = m_currentTool;
    // Through a sibling, so that a crash or a full disc never leaves half a file. A file name that is not UTF-8 (a
    // stamp or an alpha named in an older encoding) cannot stand in JSON as it is: its odd bytes are written as
    // U+FFFD, so that the rest of the state is still kept and that file is only not found again at the next start.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
    if (const Result written = replaceFile(m_sessionStatePath, text); !written)
        logWarning("ToolStates save failed: {}", written.error());
}

void Coordinator::loadSessionState() {
    const Json document = readSessionStateFile(m_sessionStatePath);
    if (document.is_null()) return;
    try {
        if (const Json* states = sessionStateChild(document, "tool_states")) _readToolStates(*states);
        if (const Json* tools = sessionStateChild(document, "tools"))
            for (const ToolName name : kSurfaceTools)
                if (Tool* surface = tool(name))
                    if (const Json* settings = sessionStateChild(*tools, enumName(name).c_str(), true))
                        surface->loadSettings(*settings);
        if (const Json* shared = sessionStateChild(document, "tool_shared")) {
            if (const Json* stamps = sessionStateChild(*shared, "stamp_cache"))
                m_toolShared.stampCache.loadState(*stamps);
            if (const Json* alphas = sessionStateChild(*shared, "alphas")) m_toolShared.alphaTextures.fromJson(*alphas);
        }
    } catch (const Json::out_of_range& error) {
        logInfo("Required key in {} is missing: {}", m_sessionStatePath, error.what());
    } catch (const Json::type_error& error) {
        logInfo("A value in {} has the wrong json type: {}", m_sessionStatePath, error.what());
    } catch (const BadJsonValue& error) {
        logInfo("A value in {} has the wrong json type: {}", m_sessionStatePath, error.what());
    }
}

} // namespace zq
