/*
 * Decides whether crash capture runs and with which options, and leaves the capture itself to
 * `Impl`. `configure` builds the options from the settings and the application's configuration,
 * `initialize` hands them to `Impl`, and the context setters pass straight through. The calls that
 * count and erase reports open the crash database anew each time and need a running capture.
 * `m_initialised` ties these together: it becomes true only by a successful start, and `m_options`
 * is set by then.
 */
#include "engine/crash/SentryCrashReporter.h"

#include "engine/crash/CrashReporterImpl.h"

#include "engine/core/Assert.h"
#include "engine/core/PathRoots.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/version/BuildInfo.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace morvane::crash {

namespace {

constexpr const char* kHandlerProgram = "crash_handler";
constexpr const char* kWindowProgram = "crash_report_window";
constexpr const char* kWindowSettings = "crash_report_window.ini";
constexpr const char* kDatabaseFolder = "minidumps";

std::string inRoot(PathRoot root, const char* name) {
    return (std::filesystem::path(rootDirectory(root)) / name).string();
}

} // namespace

SentryCrashReporter& SentryCrashReporter::instance() {
    static SentryCrashReporter reporter;
    return reporter;
}

SentryCrashReporter::SentryCrashReporter() : m_impl(std::make_unique<Impl>()) {}

// Defined here, where `Impl` is a complete type, as its `unique_ptr` needs in order to delete it.
SentryCrashReporter::~SentryCrashReporter() = default;

void SentryCrashReporter::configure(const CrashReporterConfig& config) {
    if (specificFeaturesDisabled() && settings::crashReporterEnable.get()) settings::crashReporterEnable.set(false);
    // New options replace the old ones whole, so no tag or attachment of an earlier call remains,
    // and a reference that `options` gave out before is no longer valid.
    m_options = std::make_unique<CrashReporterOptions>();
    m_options->dsn = settings::crashReporterDsn.get();
    m_options->release = config.release;
    m_options->requireUserConsent = true;
    if (settings::crashReporterIncludeLog.get() && !config.logFile.empty() && config.logFile.isFile())
        m_options->attachments.push_back(config.logFile.toString());
    if (m_options->databasePath.empty()) m_options->databasePath = inRoot(PathRoot::LogDirectory, kDatabaseFolder);
    if (m_options->handlerPath.empty()) m_options->handlerPath = inRoot(PathRoot::ExecutableDirectory, kHandlerProgram);
    m_options->windowPath = inRoot(PathRoot::ExecutableDirectory, kWindowProgram);
    m_options->windowSettings = inRoot(PathRoot::ExecutableDirectory, kWindowSettings);
    for (const std::string& tag : config.tags) {
        // Only the first "=" splits: "key=a=b" gives "key" the value "a=b". A key given twice
        // keeps its last value.
        const size_t equals = tag.find('=');
        if (equals != std::string::npos) m_options->tags[tag.substr(0, equals)] = tag.substr(equals + 1);
    }
}

void SentryCrashReporter::initialize() {
    m_captureFailure = StartFailure::None;
    if (!settings::crashReporterEnable.get() || !settings::crashReporterUserEnable.get()) return;
    if (const char* off = std::getenv(kCaptureOffVariable); off && std::string_view(off) == "1") return;
    if (!m_options) m_options = std::make_unique<CrashReporterOptions>();
    // Set again here because the options may just have been made without `configure`, with both
    // paths empty.
    m_options->handlerPath = inRoot(PathRoot::ExecutableDirectory, kHandlerProgram);
    m_options->databasePath = inRoot(PathRoot::LogDirectory, kDatabaseFolder);
    // `Impl::initialize` refuses while a capture runs, so the running one is closed first.
    if (m_initialised) {
        MORVANE_VERIFY(m_impl->shutdown(), "_impl->shutdown()");
        m_initialised = false;
    }
    m_initialised = m_impl->initialize(*m_options);
    if (!m_initialised) {
        // Kept before the assertion is raised, for `captureFailure` to give out.
        m_captureFailure = m_impl->startFailure();
        MORVANE_FAIL("_impl->initialize() failed");
    }
}

void SentryCrashReporter::setUser(const std::string& id, const std::string& email) {
    m_impl->setUser("", email, id);
}

bool SentryCrashReporter::setAppContext(const orvel::sentry::AppContextInfo& info) {
    return m_impl->setAppContext(info);
}

bool SentryCrashReporter::setGpuContext(const orvel::sentry::GpuContextInfo& info) {
    return m_impl->setGpuContext(info, true);
}

bool SentryCrashReporter::setLocale(const std::string& locale) {
    return m_impl->setLocale(locale);
}

bool SentryCrashReporter::shutdown() {
    // The capture is closed whatever the library answers, so a later start begins afresh.
    m_initialised = false;
    return m_impl->shutdown();
}

// `m_initialised` is tested before `m_options` is used, since that pointer is null until
// `configure` or `initialize` makes the options.
uint64_t SentryCrashReporter::pendingReports() {
    const std::optional<CrashDatabase> database =
        m_initialised ? CrashDatabase::open(m_options->databasePath) : std::nullopt;
    if (!MORVANE_VERIFY(database.has_value(), "precondition")) return 0;
    return database->pending().size();
}

uint64_t SentryCrashReporter::erasePendingReports(uint64_t keep) {
    std::optional<CrashDatabase> database = m_initialised ? CrashDatabase::open(m_options->databasePath) : std::nullopt;
    if (!MORVANE_VERIFY(database.has_value(), "precondition")) return 0;
    // The list is taken once, so removals do not shift its indexes. With three pending reports, a
    // `keep` of 1 removes those at 1 and 2, and a `keep` of 5 removes none.
    const std::vector<CrashReport> pending = database->pending();
    uint64_t erased = 0;
    for (size_t i = size_t(std::min<uint64_t>(keep, pending.size())); i < pending.size(); ++i)
        erased += database->remove(pending[i]) ? 1 : 0;
    database->removeLeftovers(int(platform::processId()));
    // The payload belongs to a sent report that waits for its upload; with none left it would be an orphan that holds
    // the user's words and the dump.
    if (database->pending().empty()) database->removePendingPayload();
    return erased;
}

} // namespace morvane::crash
