#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Path.h"

namespace morvane::crash {

/// How crash capture runs, filled by `SentryCrashReporter::configure` and read when it starts.
struct CrashReporterOptions {
    /// The crash service's address with its key; empty for none.
    std::string dsn;
    std::string handlerPath;
    std::string databasePath;
    std::string release;
    std::map<std::string, std::string> tags;
    std::string userEmail;
    std::string userId;
    std::string userName;
    /// Empty lets the environment variables decide.
    std::string environment;
    /// Each report waits for the user's "Send report" and for `CrashReporter.userEnable`.
    bool requireUserConsent = true;
    std::vector<std::string> attachments;
    /// Runs inside the signal handler: it may only call async-signal-safe functions.
    std::function<void()> onCrash;
    /// The crash report window and its settings, for the handler to start.
    std::string windowPath;
    std::string windowSettings;
};

/// What the application tells the crash reporter of itself.
struct CrashReporterConfig {
    std::string productName;
    /// The build id.
    std::string release;
    /// The application's log, attached when it exists and `CrashReporter.includeLog` is on; empty for none.
    Path logFile;
    std::string other;
    /// Each "key=value"; a text without "=" is skipped.
    std::vector<std::string> tags;
};

} // namespace morvane::crash
