#pragma once

#include <atomic>
#include <cstdint>

#include <fmt/core.h>

namespace morvane {

class EnumSerialization;

/// Lower values are more severe.
enum class LogLevel : int32_t { Fatal, Severe, Warning, Info, Debug, Verbose };

/// "Fatal" to "Verbose", and "?" for any other value.
const char* logLevelName(LogLevel level);

/// Levels are written as "LOG_Info" and read in that form or as "Info".
const EnumSerialization& enumTableOf(LogLevel);

/// An output of the log. It is called from every thread that logs and serialises its own output.
class LogSink {
public:
    LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
    virtual ~LogSink();

    /// Receives one line without a line break, terminated at `length`. `capacity` is at least `length + 2`, so the sink
    /// may end the line in place.
    virtual void write(LogLevel level, char* text, int length, int capacity) = 0;

protected:
    /// Waits for lines in flight and receives no more. A derived destructor calls it first, while its members still
    /// live.
    void detachSink();
};

/// The process-wide log. Usable from any thread and from static initialisers.
class Logger {
public:
    Logger() = delete;

    /// A format that is only known at run time is passed as `fmt::runtime(text)`.
    template <class... Args>
    static void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
        if (level <= threshold()) writeLine(level, format, fmt::make_format_args(args...));
    }

    static LogLevel threshold() { return s_threshold.load(std::memory_order_relaxed); }
    static void setThreshold(LogLevel level) { s_threshold.store(level, std::memory_order_relaxed); }

    /// Appends a sink, which stays the caller's. If the fallback log is open, the sink first receives its content.
    static void attachSink(LogSink& sink);

    /// Keeps lines in a file of the temporary folder until the first sink is attached.
    static void openFallbackLog();

private:
    static void writeLine(LogLevel level, fmt::string_view format, fmt::format_args args);

    static inline constinit std::atomic<LogLevel> s_threshold{LogLevel::Info};
};

template <class... Args>
void logSevere(fmt::format_string<Args...> format, Args&&... args) {
    Logger::log(LogLevel::Severe, format, static_cast<Args&&>(args)...);
}

template <class... Args>
void logWarning(fmt::format_string<Args...> format, Args&&... args) {
    Logger::log(LogLevel::Warning, format, static_cast<Args&&>(args)...);
}

template <class... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) {
    Logger::log(LogLevel::Info, format, static_cast<Args&&>(args)...);
}

template <class... Args>
void logDebug(fmt::format_string<Args...> format, Args&&... args) {
    Logger::log(LogLevel::Debug, format, static_cast<Args&&>(args)...);
}

template <class... Args>
void logVerbose(fmt::format_string<Args...> format, Args&&... args) {
    Logger::log(LogLevel::Verbose, format, static_cast<Args&&>(args)...);
}

} // namespace morvane
