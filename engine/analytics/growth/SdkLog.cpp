/*
 * Turns log messages into lines of a local file and into "Log" events. log() reads the forwarding
 * flag once and from it and localOnly picks the event, the file line or both. File lines that
 * cannot be written yet queue in memory and go out ahead of the next line that finds the file
 * open. setLogPath works out the dated file and hands it to setFilePath, which writes nothing
 * itself. One mutex guards the path, the queue, the sink and the marker override.
 */
#include "engine/analytics/growth/SdkLog.h"

#include "engine/analytics/growth/Bridge.h"
#include "engine/platform/KnownFolders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

namespace morvane::zrp {

LogWriter& LogWriter::instance() {
    static LogWriter writer;
    return writer;
}

std::string LogWriter::shortFileName(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (name.size() > 20) name.resize(20);
    return name;
}

std::string LogWriter::localTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%FT%T", &local);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1'000'000;
    // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes and prints as "+05:30". The
    // sign is split off first so that the division and the remainder below stay non-negative.
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    char text[64];
    // The remainder keeps the sign of a time before 1970, so -1 becomes 999999 here.
    std::snprintf(text, sizeof text, "%s.%06lld%s", date,
                  static_cast<long long>(micros < 0 ? micros + 1'000'000 : micros), offset);
    return text;
}

void LogWriter::log(const char* sourceFile, int line, const char* function, LogLevel level, const std::string& message,
                    bool localOnly) {
    // Read once, so that the record's logToDisk and the early return below agree even when another
    // thread changes the flag in between.
    const bool forwarding = forwardToLibrary.load();
    const std::string file = shortFileName(sourceFile ? sourceFile : "");
    if (!localOnly)
        sendLogEvent(
            {message, file, static_cast<double>(line), function ? function : "", level, nowTicks(), forwarding});
    if (forwarding && !localOnly) return;

    char buffer[2048];
    const int written = std::snprintf(buffer, sizeof buffer, "%s | %20s:%-5d | %8s | %s | %s\n",
                                      localTimestamp(std::chrono::system_clock::now()).c_str(), file.c_str(), line,
                                      logLevelName(level), function ? function : "", message.c_str());
    // snprintf returns the length the whole line would have had, so the count is capped at the
    // 2047 characters that the buffer holds.
    const std::string text(
        buffer, written < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(written), sizeof buffer - 1));

    std::lock_guard lock(m_mutex);
    if (!m_filePath.empty()) {
        std::ofstream out(m_filePath, std::ios::app | std::ios::binary);
        if (out) {
            // Held lines go out before the new one, which keeps the file in the order of logging.
            for (const auto& waiting : m_buffered)
                out << waiting;
            m_buffered.clear();
            out << text;
            return;
        }
    }
    // Reached without a path and also when the file does not open; the line then waits for a later
    // call to write it.
    m_buffered.push_back(text);
    while (m_buffered.size() > kMaxBuffered)
        m_buffered.pop_front();
}

void LogWriter::sendLogEvent(const LogRecord& record) {
    std::function<void(std::shared_ptr<Event>)> sink;
    {
        // The sink is copied under the lock and called after it is released, since a sink that
        // logs in turn would need this non-recursive mutex again.
        std::lock_guard lock(m_mutex);
        sink = m_eventSink;
    }
    nlohmann::json data = {{"message", record}};
    // Invalid UTF-8 in a message is replaced, where the JSON library's default handling would
    // throw.
    std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto event = std::make_shared<Event>("Log", "com.orvel.eventType.core", "com.orvel.eventSource.log",
                                         JsonAsString{std::move(text)}, nowTicks());
    if (sink)
        sink(std::move(event));
    else
        dispatchEvent(event);
}

void LogWriter::setFilePath(std::filesystem::path path) {
    std::lock_guard lock(m_mutex);
    m_filePath = std::move(path);
}

std::filesystem::path LogWriter::filePath() const {
    std::lock_guard lock(m_mutex);
    return m_filePath;
}

std::size_t LogWriter::bufferedLines() const {
    std::lock_guard lock(m_mutex);
    return m_buffered.size();
}

void LogWriter::setEventSink(std::function<void(std::shared_ptr<Event>)> sink) {
    std::lock_guard lock(m_mutex);
    m_eventSink = std::move(sink);
}

void glueLog(const std::string& message, const char* function, const char* sourceFile, int line) {
    const std::string_view name = function ? function : "";
    LogWriter::instance().log(sourceFile, line, name == "operator()" ? "operator ()" : function, LogLevel::debug,
                              message);
}

std::filesystem::path LogWriter::cacheFolder() {
    // A relative XDG_CACHE_HOME is passed over in favour of ".cache" under the home folder.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
    if (const auto home = platform::knownFolderPath(platform::KnownFolder::Home))
        return std::filesystem::path(*home) / ".cache";
    return {};
}

std::filesystem::path LogWriter::installerMarker() const {
    {
        std::lock_guard lock(m_mutex);
        if (m_installerMarker) return *m_installerMarker;
    }
#ifdef FORMWELL_GROWTH_INSTALLER_MARKER
    return FORMWELL_GROWTH_INSTALLER_MARKER;
#else
    return "/opt/Orvel/SharedInstaller/staging.marker";
#endif
}

void LogWriter::setInstallerMarker(std::optional<std::filesystem::path> marker) {
    std::lock_guard lock(m_mutex);
    m_installerMarker = std::move(marker);
}

void LogWriter::setLogPath(const std::string& applicationName, const std::string& environment) {
    std::string folderName = environment;
    if (folderName == "Staging") {
        folderName = "Stage";
    } else if (folderName.empty()) {
        // Only a marker that is not there makes the environment the production one.
        const std::filesystem::path marker = installerMarker();
        std::error_code error;
        // This overload returns false both for a missing marker and for a failed query; only the
        // second sets the error code, so the two can be told apart.
        const bool marked = std::filesystem::exists(marker, error);
        if (error) throw std::filesystem::filesystem_error("exists", marker, error);
        folderName = marked ? "Stage" : "Production";
    }
    const auto base = cacheFolder();
    if (base.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const auto folder = base / "Orvel" / "BrioSDK" / folderName;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return;
    const auto file = folder / (applicationName + "_" + date + ".log");
    if (!std::filesystem::exists(file, error)) std::ofstream(file, std::ios::app);
    setFilePath(file);
}

} // namespace morvane::zrp
