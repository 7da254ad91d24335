#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/crash/CrashContexts.h"
#include "engine/crash/CrashDatabase.h"
#include "engine/crash/CrashEvent.h"
#include "engine/crash/CrashReporterOptions.h"
#include "engine/crash/SentryCrashReporter.h"

namespace morvane::platform {
class ChildProcess;
}

namespace morvane::crash {

/// Environment variables that choose the crash reports' environment when the options name none.
inline constexpr const char* kEnvironmentVariable = "SENTRY_ENVIRONMENT";
inline constexpr const char* kInternalVariable = "ORVEL_INTERNAL";

/// The environment that the reports name: the options', else "staging" for an internal build ("1" exactly) when the
/// environment variable is unset, else none.
std::string chooseEnvironment(const std::string& fromOptions);

/// The capture layer's own log levels, -1 debug, 0 info, 1 warning, 2 error and 3 fatal, as the reporter's levels one
/// higher; any other value is info.
int32_t reporterLogLevel(int32_t captureLevel);

/// Runs crash capture: starts the handler process, installs the signal handlers and keeps the crash event's file up to
/// date. Main thread.
class SentryCrashReporter::Impl {
public:
    /// Levels: 0 debug, 1 info, 2 warning, 3 error, 4 fatal.
    using LogCallback = void (*)(int32_t level, const char* message);

    Impl();
    /// Shuts a running capture down.
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool initialize(const CrashReporterOptions& options);
    /// Replaces the reports' user with the non-empty ones of the three; false when not running or all are empty.
    bool setUser(const std::string& userName, const std::string& email, const std::string& id);
    /// Tells the handler to finish and restores the previous signal handlers.
    bool shutdown();

    bool isRunning() const { return m_initialised; }
    /// Of the last `initialize`; `StartFailure::None` after one that started or that was refused while running.
    StartFailure startFailure() const { return m_startFailure; }
    void setLogCallback(LogCallback callback) { m_callbacks->log = callback; }

    bool setAppContext(const orvel::sentry::AppContextInfo& info);
    bool setGpuContext(const orvel::sentry::GpuContextInfo& info, bool setTags);
    bool setLocale(const std::string& locale);

    const CrashEvent& event() const { return m_event; }
    const std::string& eventPath() const { return m_eventPath; }
    /// The handler's process id, or 0.
    int handlerProcessId() const;

private:
    struct CallbackState {
        std::function<void()> onCrash;
        LogCallback log = nullptr;
    };

    void log(const char* message) const;
    /// The logger that the capture layer is given at start: its own lines, at its levels, reach the log callback by
    /// way of `userData`, the callback state. The message is passed as the layer wrote it.
    static void onCaptureLog(int32_t captureLevel, const char* message, void* userData);
    void captureLog(int32_t captureLevel, const char* message) const;
    bool startHandler(const CrashReporterOptions& options, const CrashDatabase& database);
    void rewriteEvent();

    std::unique_ptr<CallbackState> m_callbacks;
    bool m_initialised = false;
    StartFailure m_startFailure = StartFailure::None;
    CrashEvent m_event;
    std::string m_eventPath;
    std::unique_ptr<platform::ChildProcess> m_handler;
    int m_link = -1;
};

} // namespace morvane::crash
