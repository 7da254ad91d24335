#pragma once

// The records that cross between the program and the growth-SDK library, and their JSON forms. Everything that
// crosses is UTF-8 JSON text; enumerations travel by name, time stamps as ISO 8601 texts in UTC.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace morvane::zrp {

enum class ErrorCode : std::int32_t {
    unknown = -1,
    none = 0,
    callbackTimeout = 1,
    callbackNil = 2,
    unexpected = 3,
    serverError = 4,
    networkError = 5,
    invalidRequest = 6,
    invalidResponse = 7,
    extensionNotInitialized = 11,
    sqlError = 12,
    databaseError = 13,
    fileSystemError = 14,
    shutdownInProgress = 15,
    offlineOrConnectivityIssue = 16,
    invalidEdgeResponse = 17,
    edgeServerError = 18,
    invalidContent = 19,
    futureError = 20,
};
enum class Environment : std::int32_t { Development = 0, Staging = 1, Production = 2 };
enum class LogLevel : std::int32_t { error = 0, warning = 1, info = 2, debug = 3, trace = 4 };
using SdkLogLevel = LogLevel;
enum class RunMode : std::int32_t { regular = 0, isolatedContent = 1 };

/// A value outside the table gives the name of its first row.
const char* errorCodeName(ErrorCode code);
const char* environmentName(Environment environment);
const char* logLevelName(LogLevel level);
const char* runModeName(RunMode mode);

void to_json(nlohmann::json& json, ErrorCode code);
/// A JSON value that names no row, letter case included, gives the first row.
void from_json(const nlohmann::json& json, ErrorCode& code);
void to_json(nlohmann::json& json, Environment environment);
void from_json(const nlohmann::json& json, Environment& environment);
void to_json(nlohmann::json& json, LogLevel level);
void to_json(nlohmann::json& json, RunMode mode);

struct UnderlyingError {
    std::int32_t code = 0;
    std::string type;
    std::string description;
};

struct ZRPError {
    ErrorCode code = ErrorCode::none;
    std::string message;
    std::optional<UnderlyingError> underlyingError;

    /// The state a reader's target starts in before it sees any JSON.
    static ZRPError unread() { return {ErrorCode::unknown, {}, std::nullopt}; }
    /// The compact JSON text that logs quote.
    std::string text() const;
};

void to_json(nlohmann::json& json, const UnderlyingError& error);
void from_json(const nlohmann::json& json, UnderlyingError& error);
void to_json(nlohmann::json& json, const ZRPError& error);
/// Reads what the JSON kind allows and leaves the rest of the target as it was; never throws.
void from_json(const nlohmann::json& json, ZRPError& error);

template <typename E>
class unexpected {
public:
    explicit unexpected(E error) : m_error(std::move(error)) {}
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

/// A value or an error; asking for the value of an error throws `unexpected` with it.
template <typename T, typename E = ZRPError>
class expected {
public:
    expected() = default;
    expected(T value) : m_held(std::in_place_index<0>, std::move(value)) {}
    expected(unexpected<E> error) : m_held(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return m_held.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & {
        if (!has_value()) throw unexpected<E>(error());
        return std::get<0>(m_held);
    }
    const T& value() const& {
        if (!has_value()) throw unexpected<E>(error());
        return std::get<0>(m_held);
    }
    T&& value() && { return std::move(value()); }
    const E& error() const { return std::get<1>(m_held); }

private:
    std::variant<T, E> m_held;
};

/// One text holding a JSON document, passed on without being parsed.
struct JsonAsString {
    std::string text;
};

/// 100-nanosecond ticks since 1970-01-01 00:00:00 UTC.
std::int64_t nowTicks();
/// "2023-11-14T22:13:20.123Z"; a time the calendar cannot give is "1970-01-01T00:00:00Z".
std::string timestampToJson(std::int64_t ticks);
/// The reverse, with an optional "+hh:mm" or "-hh:mm" offset; a date that does not parse gives -1 s.
std::int64_t timestampFromText(const std::string& text);

/// The parsed value, or null when the text is not JSON; never throws.
nlohmann::json parseJsonText(const std::string& text);

class Event {
public:
    Event();
    Event(std::string name, std::string type, std::string source, JsonAsString data, std::int64_t timestamp);
    virtual ~Event() = default;

    std::string name;
    std::string type;
    std::string source;
    JsonAsString data{"{}"};
    std::int64_t timestamp = 0;
};

class InternalEvent : public Event {
public:
    InternalEvent() = default;
    ~InternalEvent() override = default;

    std::string id;
    std::string parentId;
    std::string responseId;
};

/// The event's members, and an internal event's identifiers also when it is reached as an event. "data" is absent when
/// its text is not JSON.
void to_json(nlohmann::json& json, const Event& event);
void to_json(nlohmann::json& json, const InternalEvent& event);
/// Null gives "null" for an empty pointer.
void to_json(nlohmann::json& json, const std::shared_ptr<Event>& event);
/// JSON null or a document that failed to parse gives no event; anything else an internal event, read member by
/// member.
std::shared_ptr<Event> eventFromJson(const nlohmann::json& json);
/// Compact text, written as an internal event when it is one; "{}" for an empty pointer.
std::string eventToJsonText(const std::shared_ptr<Event>& event);

struct ApplicationInfo {
    std::string code;
    std::string name;
    std::string version;
    std::string language;
    std::string apiKey;
};

struct SharedLibraryOptions {
    bool enabled = false;
    bool extraValidationEnabled = true;
};

class MonitoringInterface;

struct StartupConfig {
    StartupConfig();

    std::unordered_map<Environment, std::string> zrpAppIds;
    ApplicationInfo application;
    std::vector<std::string> loadLibraryPaths;
    /// A new monitoring bridge by default; not written.
    std::shared_ptr<MonitoringInterface> monitoringBridge;
    RunMode runMode = RunMode::regular;
    std::string additionalOptions = "{}";
    std::string apiVersion = "1.4.0.206";
    SharedLibraryOptions sharedLibrary;
    bool autoFetchInAppMessages = false;
    bool autoTrackMau = true;
};
using StartupConfiguration = StartupConfig;

nlohmann::json appIdsToJson(const std::unordered_map<Environment, std::string>& ids);
void to_json(nlohmann::json& json, const ApplicationInfo& info);
void to_json(nlohmann::json& json, const SharedLibraryOptions& options);
void to_json(nlohmann::json& json, const StartupConfig& config);

/// A line of the glue's log on its way to the library.
struct LogRecord {
    std::string message;
    std::string file;
    double line = 0;
    std::string function;
    LogLevel level = LogLevel::debug;
    std::int64_t timestamp = 0;
    bool logToDisk = false;
};
using LogMessage = LogRecord;

void to_json(nlohmann::json& json, const LogRecord& record);

/// Compact, with invalid UTF-8 an error as the library expects.
std::string dumpStrict(const nlohmann::json& json);

} // namespace morvane::zrp
