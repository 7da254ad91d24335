#include "engine/analytics/growth/Records.h"

#include "engine/analytics/growth/Lorvik.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace morvane::zrp {
namespace {

template <typename Enum, std::size_t N>
using NameTable = std::array<std::pair<Enum, const char*>, N>;

const NameTable<ErrorCode, 19>& errorCodes() {
    static const NameTable<ErrorCode, 19> table{{
        {ErrorCode::unknown, "unknown"},
        {ErrorCode::none, "none"},
        {ErrorCode::callbackTimeout, "callbackTimeout"},
        {ErrorCode::callbackNil, "callbackNil"},
        {ErrorCode::unexpected, "unexpected"},
        {ErrorCode::serverError, "serverError"},
        {ErrorCode::networkError, "networkError"},
        {ErrorCode::invalidRequest, "invalidRequest"},
        {ErrorCode::invalidResponse, "invalidResponse"},
        {ErrorCode::extensionNotInitialized, "extensionNotInitialized"},
        {ErrorCode::sqlError, "sqlError"},
        {ErrorCode::databaseError, "databaseError"},
        {ErrorCode::fileSystemError, "fileSystemError"},
        {ErrorCode::shutdownInProgress, "shutdownInProgress"},
        {ErrorCode::offlineOrConnectivityIssue, "offlineOrConnectivityIssue"},
        {ErrorCode::invalidEdgeResponse, "invalidEdgeResponse"},
        {ErrorCode::edgeServerError, "edgeServerError"},
        {ErrorCode::invalidContent, "invalidContent"},
        {ErrorCode::futureError, "futureError"},
    }};
    return table;
}

const NameTable<Environment, 3>& environments() {
    static const NameTable<Environment, 3> table{{{Environment::Development, "Development"},
                                                  {Environment::Staging, "Staging"},
                                                  {Environment::Production, "Production"}}};
    return table;
}

const NameTable<LogLevel, 5>& logLevels() {
    static const NameTable<LogLevel, 5> table{{{LogLevel::error, "error"},
                                               {LogLevel::warning, "warning"},
                                               {LogLevel::info, "info"},
                                               {LogLevel::debug, "debug"},
                                               {LogLevel::trace, "trace"}}};
    return table;
}

const NameTable<RunMode, 2>& runModes() {
    static const NameTable<RunMode, 2> table{
        {{RunMode::regular, "regular"}, {RunMode::isolatedContent, "isolatedContent"}}};
    return table;
}

template <typename Table, typename Enum>
const char* nameOf(const Table& table, Enum value) {
    for (const auto& [entry, name] : table)
        if (entry == value) return name;
    return table.front().second;
}

template <typename Table, typename Enum>
void valueOf(const Table& table, const nlohmann::json& json, Enum& value) {
    for (const auto& [entry, name] : table)
        if (json.is_string() && json.get_ref<const std::string&>() == name) {
            value = entry;
            return;
        }
    value = table.front().first;
}

template <typename T>
void readIf(const nlohmann::json& object, const char* key, T& field, nlohmann::json::value_t kind) {
    const auto member = object.find(key);
    if (member != object.end() && member->type() == kind) field = member->get<T>();
}

void readText(const nlohmann::json& object, const char* key, std::string& field) {
    readIf(object, key, field, nlohmann::json::value_t::string);
}

void removeNulls(nlohmann::json& object) {
    for (auto member = object.begin(); member != object.end();)
        member = member->is_null() ? object.erase(member) : std::next(member);
}

/// Seconds since 1970 of a UTC calendar time, or -1 outside the years 1970 to 3000.
std::int64_t utcSeconds(std::tm calendar) {
    if (calendar.tm_year < 70 || calendar.tm_year > 1100) return -1;
    return static_cast<std::int64_t>(::timegm(&calendar));
}

/// The members that every event has; "data" is absent when its text is not JSON.
void writeEventMembers(nlohmann::json& json, const Event& event) {
    json = {{"name", event.name},
            {"type", event.type},
            {"source", event.source},
            {"data", parseJsonText(event.data.text)},
            {"timestamp", timestampToJson(event.timestamp)}};
    removeNulls(json);
}

} // namespace

const char* errorCodeName(ErrorCode code) {
    return nameOf(errorCodes(), code);
}
const char* environmentName(Environment environment) {
    return nameOf(environments(), environment);
}
const char* logLevelName(LogLevel level) {
    return nameOf(logLevels(), level);
}
const char* runModeName(RunMode mode) {
    return nameOf(runModes(), mode);
}

void to_json(nlohmann::json& json, ErrorCode code) {
    json = errorCodeName(code);
}
void from_json(const nlohmann::json& json, ErrorCode& code) {
    valueOf(errorCodes(), json, code);
}
void to_json(nlohmann::json& json, Environment environment) {
    json = environmentName(environment);
}
void from_json(const nlohmann::json& json, Environment& environment) {
    valueOf(environments(), json, environment);
}
void to_json(nlohmann::json& json, LogLevel level) {
    json = logLevelName(level);
}
void to_json(nlohmann::json& json, RunMode mode) {
    json = runModeName(mode);
}

void to_json(nlohmann::json& json, const UnderlyingError& error) {
    json = {{"code", error.code}, {"type", error.type}, {"description", error.description}};
}

void from_json(const nlohmann::json& json, UnderlyingError& error) {
    error = UnderlyingError{};
    if (!json.is_object()) return;
    if (const auto code = json.find("code"); code != json.end() && code->is_number_integer())
        error.code = static_cast<std::int32_t>(code->get<std::int64_t>());
    readText(json, "type", error.type);
    readText(json, "description", error.description);
}

void to_json(nlohmann::json& json, const ZRPError& error) {
    json = {{"code", error.code}, {"message", error.message}, {"underlyingError", nullptr}};
    if (error.underlyingError) json["underlyingError"] = *error.underlyingError;
    removeNulls(json);
}

void from_json(const nlohmann::json& json, ZRPError& error) {
    if (json.is_string()) {
        error = {};
        from_json(json, error.code);
        return;
    }
    if (json.is_number_integer()) {
        // Taken as a signed 32-bit number, so negative codes pass unchanged.
        const auto number = static_cast<std::int32_t>(json.get<std::int64_t>());
        error = {};
        error.code = number <= 20 ? static_cast<ErrorCode>(number) : ErrorCode::unknown;
        return;
    }
    if (!json.is_object()) return;
    if (const auto code = json.find("code"); code == json.end())
        error.code = ErrorCode::none;
    else
        from_json(*code, error.code);
    if (const auto message = json.find("message"); message == json.end())
        error.message.clear();
    else if (message->is_string())
        error.message = message->get<std::string>();
    if (const auto underlying = json.find("underlyingError"); underlying == json.end() || underlying->is_null())
        error.underlyingError.reset();
    else
        error.underlyingError = underlying->get<UnderlyingError>();
}

std::string ZRPError::text() const {
    return nlohmann::json(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t nowTicks() {
    using namespace std::chrono;
    return duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(system_clock::now().time_since_epoch())
        .count();
}

std::string timestampToJson(std::int64_t ticks) {
    const std::int64_t seconds = ticks / 10'000'000;
    const std::int64_t milliseconds = ticks / 10'000 - seconds * 1000;
    constexpr const char* kEpoch = "1970-01-01T00:00:00Z";
    if (seconds < 0) return kEpoch;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    if (!::gmtime_r(&time, &calendar) || calendar.tm_year > 1100) return kEpoch;
    char text[48];
    std::size_t length = std::strftime(text, sizeof text, "%FT%T", &calendar);
    if (milliseconds > 0)
        length += static_cast<std::size_t>(
            std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds)));
    return std::string(text, length) + "Z";
}

std::int64_t timestampFromText(const std::string& text) {
    std::istringstream stream(text);
    std::tm calendar{};
    std::int64_t fraction = 0;
    stream >> std::get_time(&calendar, "%Y-%m-%dT");
    if (stream) stream >> std::get_time(&calendar, "%H:%M:%S");
    std::int64_t offset = 0;
    if (stream && stream.peek() == '.') {
        stream.get();
        stream >> fraction;
    }
    if (stream && (stream.peek() == '+' || stream.peek() == '-')) {
        const char sign = static_cast<char>(stream.get());
        char digits[2] = {};
        stream.read(digits, 2);
        const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        int hours = 0;
        // Hours that are not two digits stay zero, and so do the minutes after them.
        if (stream && isDigit(digits[0]) && isDigit(digits[1]))
            hours = (digits[0] - '0') * 10 + (digits[1] - '0');
        else
            stream.setstate(std::ios::failbit);
        if (stream && stream.peek() == ':') stream.get();
        int minutes = 0;
        stream >> minutes;
        offset = (hours * 60 + minutes) * 60;
        if (sign == '+') offset = -offset;
    }
    std::int64_t seconds = utcSeconds(calendar);
    if (seconds >= 0) seconds += offset;
    return seconds * 10'000'000 + fraction * 10'000;
}

nlohmann::json parseJsonText(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

Event::Event() : timestamp(nowTicks()) {}

Event::Event(std::string name, std::string type, std::string source, JsonAsString data, std::int64_t timestamp)
    : name(std::move(name)),
      type(std::move(type)),
      source(std::move(source)),
      data(std::move(data)),
      timestamp(timestamp) {}

void to_json(nlohmann::json& json, const Event& event) {
    if (const auto* internal = dynamic_cast<const InternalEvent*>(&event)) return to_json(json, *internal);
    writeEventMembers(json, event);
}

void to_json(nlohmann::json& json, const InternalEvent& event) {
    writeEventMembers(json, event);
    json["id"] = event.id;
    json["parentId"] = event.parentId;
    json["responseId"] = event.responseId;
}

void to_json(nlohmann::json& json, const std::shared_ptr<Event>& event) {
    if (event)
        to_json(json, *event);
    else
        json = nullptr;
}

std::shared_ptr<Event> eventFromJson(const nlohmann::json& json) {
    if (json.is_null() || json.is_discarded()) return nullptr;
    auto event = std::shared_ptr<InternalEvent>(new InternalEvent());
    if (!json.is_object()) return event;
    readText(json, "name", event->name);
    readText(json, "type", event->type);
    readText(json, "source", event->source);
    readText(json, "id", event->id);
    readText(json, "parentId", event->parentId);
    readText(json, "responseId", event->responseId);
    if (const auto data = json.find("data"); data != json.end()) {
        try {
            event->data.text = data->dump();
        } catch (const nlohmann::json::exception&) {
            event->data.text.clear();
        }
    }
    if (const auto stamp = json.find("timestamp"); stamp != json.end() && stamp->is_string())
        event->timestamp = timestampFromText(stamp->get<std::string>());
    return event;
}

std::string eventToJsonText(const std::shared_ptr<Event>& event) {
    return event ? dumpStrict(nlohmann::json(*event)) : "{}";
}

StartupConfig::StartupConfig() : monitoringBridge(Lorvik::create()) {}

nlohmann::json appIdsToJson(const std::unordered_map<Environment, std::string>& ids) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [environment, id] : ids)
        json[environmentName(environment)] = id;
    return json;
}

void to_json(nlohmann::json& json, const ApplicationInfo& info) {
    json = {{"code", info.code},
            {"name", info.name},
            {"version", info.version},
            {"language", info.language},
            {"apiKey", info.apiKey}};
}

void to_json(nlohmann::json& json, const SharedLibraryOptions& options) {
    json = {{"enabled", options.enabled}, {"extraValidationEnabled", options.extraValidationEnabled}};
}

void to_json(nlohmann::json& json, const StartupConfig& config) {
    json = {{"zrpAppIds", appIdsToJson(config.zrpAppIds)},
            {"application", config.application},
            {"loadLibraryPaths", config.loadLibraryPaths},
            {"sharedLibrary", config.sharedLibrary},
            {"additionalOptions", parseJsonText(config.additionalOptions)},
            {"apiVersion", config.apiVersion},
            {"runMode", config.runMode},
            {"autoTrackMau", config.autoTrackMau},
            {"autoFetchRavoInAppMesssges", config.autoFetchInAppMessages}};
    removeNulls(json);
}

void to_json(nlohmann::json& json, const LogRecord& record) {
    json = {{"message", record.message},    {"level", record.level},
            {"file", record.file},          {"line", record.line},
            {"function", record.function},  {"timestamp", timestampToJson(record.timestamp)},
            {"logToDisk", record.logToDisk}};
}

std::string dumpStrict(const nlohmann::json& json) {
    return json.dump();
}

} // namespace morvane::zrp
