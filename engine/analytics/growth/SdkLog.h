#pragma once

// The glue's own log, apart from the application's: each message becomes a line of the growth SDK's log file, or
// waits in memory until that file is known, and unless asked otherwise also travels to the library as a "Log"
// event. While the library runs, lines go to the library alone.

#include "engine/analytics/growth/Records.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace morvane::zrp {

class LogWriter {
public:
    /// Lines kept while no log file is known; the oldest go first.
    static constexpr std::size_t kMaxBuffered = 1000;

    static LogWriter& instance();

    void log(const char* sourceFile, int line, const char* function, LogLevel level, const std::string& message,
             bool localOnly = false);
    void sendLogEvent(const LogRecord& record);

    /// Set while the library runs: lines then go to it alone.
    std::atomic<bool> forwardToLibrary{false};

    void setFilePath(std::filesystem::path path);
    std::filesystem::path filePath() const;
    std::size_t bufferedLines() const;
    /// `<cache>/Orvel/BrioSDK/<environment>/<application>_<local date>.log`, created empty when missing, becomes the
    /// file. An empty environment is "Stage" when the installer marker exists, else "Production"; "Staging" is
    /// "Stage". Nothing changes when the folder cannot be made. Throws the path library's error when whether the
    /// marker exists cannot be told.
    void setLogPath(const std::string& applicationName, const std::string& environment);
    /// The base of the log folders.
    static std::filesystem::path cacheFolder();
    /// The installer marker of the build configuration, or the one set in its place.
    std::filesystem::path installerMarker() const;
    /// Nothing goes back to the build configuration's.
    void setInstallerMarker(std::optional<std::filesystem::path> marker);

    /// Where "Log" events go; the bridge's dispatch unless replaced.
    void setEventSink(std::function<void(std::shared_ptr<Event>)> sink);

    /// "App.cpp" of ".../src/App.cpp", cut to 20 characters.
    static std::string shortFileName(const std::string& path);
    /// Local time with microseconds and the UTC offset: 2026-03-01T14:05:09.004211+01:00.
    static std::string localTimestamp(std::chrono::system_clock::time_point when);

private:
    LogWriter() = default;

    mutable std::mutex m_mutex;
    std::filesystem::path m_filePath;
    std::optional<std::filesystem::path> m_installerMarker;
    std::deque<std::string> m_buffered;
    std::function<void(std::shared_ptr<Event>)> m_eventSink;
};

/// The same sink, under the name that the library-location code gives the log file.
using SdkLogFile = LogWriter;

/// The glue's own lines: level debug, also sent to the library, under the bare name of the function that writes them
/// ("operator ()" for a lambda), as the library's own lines are named.
void glueLog(const std::string& message, const char* function = __builtin_FUNCTION(),
             const char* sourceFile = __builtin_FILE(), int line = __builtin_LINE());

} // namespace morvane::zrp
