#pragma once

#include <cstdint>
#include <memory>

#include "engine/crash/CrashContexts.h"
#include "engine/crash/CrashReporterOptions.h"

namespace morvane::crash {

/// The process's crash capture. The application configures and starts it early at start-up, adds its contexts once
/// it knows them, and shuts it down at exit. Main thread, but for the creation of the instance.
inline constexpr const char* kCaptureOffVariable = "FORMWELL_NO_CRASH_CAPTURE";

/// Why `SentryCrashReporter::Impl::initialize` could not start capture.
enum class StartFailure {
    None,
    /// The crash report folder cannot be made or written to, as on a read-only disk.
    FolderNotWritable,
    /// The handler process did not start or could not be told its work.
    HandlerNotStarted,
};

class SentryCrashReporter {
public:
    /// Runs the capture itself (engine/crash/CrashReporterImpl.h).
    class Impl;

    static SentryCrashReporter& instance();
    ~SentryCrashReporter();

    /// Fills the options from the configuration and the settings.
    void configure(const CrashReporterConfig& config);
    /// Starts capture while `CrashReporter.enable` and the user's `CrashReporter.userEnable` are on, unless the
    /// environment variable `kCaptureOffVariable` is "1" (test runners keep their own faults); restarts a running one.
    void initialize();
    void setUser(const std::string& id, const std::string& email);
    bool setAppContext(const orvel::sentry::AppContextInfo& info);
    bool setGpuContext(const orvel::sentry::GpuContextInfo& info);
    /// The "culture" context: the interface's language as a code such as "de-DE".
    bool setLocale(const std::string& locale);
    bool shutdown();

    bool isInitialized() const { return m_initialised; }
    /// Why capture that the settings ask for does not run: `StartFailure::None` while it runs or while it is turned
    /// off.
    StartFailure captureFailure() const { return m_captureFailure; }
    const CrashReporterOptions& options() const { return *m_options; }
    Impl& implementation() { return *m_impl; }

    /// Reports of earlier runs that wait to be sent or for the user's word: new or queued, with a dump that was written
    /// whole. With no crash database the engine's assertion "precondition" is raised and the count is 0.
    uint64_t pendingReports();
    /// Deletes the pending reports but the first `keep`, every file of each, and what no report can come of, such as a
    /// dump that a full disk cut short; once no pending report is left, the report window's pending payload goes too.
    /// Returns how many pending reports it deleted.
    uint64_t erasePendingReports(uint64_t keep);

private:
    SentryCrashReporter();

    bool m_initialised = false;
    StartFailure m_captureFailure = StartFailure::None;
    std::unique_ptr<CrashReporterOptions> m_options;
    std::unique_ptr<Impl> m_impl;
};

} // namespace morvane::crash
