/*
 * Starts and stops crash capture and keeps a file on disk that describes the program for a crash
 * report. `initialize` builds the event, and `startHandler` launches the handler process, sends it
 * its configuration over a socket and installs the fault handlers. From then on the setters change
 * `m_event` in memory and `rewriteEvent` replaces the file, so a crash finds the description
 * already written. `shutdown` takes these down again, fault handlers first. The crash hook is
 * reached through one global pointer, which is set only while capture runs.
 */
#include "engine/crash/CrashReporterImpl.h"

#include "engine/crash/HandlerConfig.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/CrashCapture.h"
#include "engine/platform/SystemInfo.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace morvane::crash {

namespace {

constexpr int32_t kErrorLevel = 3;
/// The capture layer's own error level.
constexpr int32_t kCaptureErrorLevel = 2;
/// Asks the crash service to take the user's address from the connection that delivers the report.
constexpr const char* kAddressFromConnection = "{{auto}}";

/// The hook of the running capture, for the signal handler, which cannot reach the reporter's state otherwise.
std::function<void()>* g_onCrash = nullptr;

// The fault handlers are installed before `initialize` sets the pointer, so a fault in between
// finds it null; the function itself is empty when the options gave no hook.
void runCrashHook() {
    if (g_onCrash && *g_onCrash) (*g_onCrash)();
}

std::string isoTimestamp() {
    // Floored to whole seconds, since `%S` would otherwise print the clock's fraction too.
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

} // namespace

std::string chooseEnvironment(const std::string& fromOptions) {
    const char* environment = std::getenv(kEnvironmentVariable);
    const char* internal = std::getenv(kInternalVariable);
    if (!fromOptions.empty()) return fromOptions;
    // A variable that is set to an empty text still counts as set here, because only the pointer
    // is tested.
    if (internal && !environment && std::string_view(internal) == "1") return "staging";
    return {};
}

int32_t reporterLogLevel(int32_t captureLevel) {
    constexpr int32_t kCaptureDebug = -1;
    constexpr int32_t kCaptureFatal = 3;
    constexpr int32_t kReporterInfo = 1;
    // For example, capture error 2 becomes 3 and debug -1 becomes 0, while an unknown 7 becomes 1,
    // info.
    return captureLevel >= kCaptureDebug && captureLevel <= kCaptureFatal ? captureLevel + 1 : kReporterInfo;
}

SentryCrashReporter::Impl::Impl() : m_callbacks(std::make_unique<CallbackState>()) {}

SentryCrashReporter::Impl::~Impl() {
    if (m_initialised) shutdown();
}

void SentryCrashReporter::Impl::log(const char* message) const {
    if (m_callbacks && m_callbacks->log) m_callbacks->log(kErrorLevel, message);
}

void SentryCrashReporter::Impl::onCaptureLog(int32_t captureLevel, const char* message, void* userData) {
    const auto* callbacks = static_cast<const CallbackState*>(userData);
    if (callbacks && callbacks->log) callbacks->log(reporterLogLevel(captureLevel), message);
}

// Takes the same way as the capture layer's own lines, so the level given here is on the capture
// scale and is raised by one before the callback sees it.
void SentryCrashReporter::Impl::captureLog(int32_t captureLevel, const char* message) const {
    onCaptureLog(captureLevel, message, m_callbacks.get());
}

int SentryCrashReporter::Impl::handlerProcessId() const {
    return m_handler ? m_handler->id() : 0;
}

bool SentryCrashReporter::Impl::initialize(const CrashReporterOptions& options) {
    if (m_initialised) {
        // Refused before anything is touched: the running capture, its event and the last start
        // failure stay as they are.
        log("Calling crash reporter initialize when the system has already been initialized");
        return false;
    }
    if (!m_callbacks) return false;

    // Replaces the whole event, so contexts, tags and a user set before this call are gone, and
    // each run has its own event id.
    m_event = CrashEvent{.eventId = newEventId(), .release = options.release};
    m_event.user.emplace_back("ip_address", kAddressFromConnection);
    m_event.user.emplace_back("email", options.userEmail);
    if (!options.userId.empty()) m_event.user.emplace_back("id", options.userId);
    if (!options.userName.empty()) m_event.user.emplace_back("username", options.userName);
    m_event.environment = chooseEnvironment(options.environment);
    // Without a hook in the options, one from an earlier `initialize` stays in place.
    if (options.onCrash) m_callbacks->onCrash = options.onCrash;

    std::optional<CrashDatabase> database = CrashDatabase::open(options.databasePath);
    if (!database) captureLog(kCaptureErrorLevel, "the crash database folder cannot be made or written to");
    const bool started = database && startHandler(options, *database);
    // No database means the folder failed; a database without a start means that the handler did.
    m_startFailure = started    ? StartFailure::None
                     : database ? StartFailure::HandlerNotStarted
                                : StartFailure::FolderNotWritable;
    if (started) {
        m_initialised = true;
        // Points into the callback state, which lives on the heap and outlasts the run; `shutdown`
        // clears the pointer before that state can go.
        g_onCrash = &m_callbacks->onCrash;
    } else {
        log("Failed to initialize sentry crash report SDK");
    }
    for (const auto& [key, value] : options.tags)
        m_event.tags[key] = value;
    // The first write of the file, placed after the tags so that it holds them from the start.
    if (started) rewriteEvent();
    return started;
}

bool SentryCrashReporter::Impl::startHandler(const CrashReporterOptions& options, const CrashDatabase& database) {
    const int self = int(platform::processId());
    m_eventPath = database.eventPath(self);
    // Adopting changes the folders and is not const. The copy holds just the path, so it works on
    // the same reports.
    CrashDatabase adopting = database;
    // Done before this process installs its own fault handlers, and its id is passed so that files
    // under that id are left alone.
    adopting.adoptFallbackDumps(self);

    const auto link = platform::createMessageSocketPair();
    if (!link) {
        captureLog(kCaptureErrorLevel, "failed to open the link to the crash handler");
        return false;
    }
    m_handler = platform::ChildProcess::start({.arguments = {options.handlerPath}, .passedDescriptor = link->second});
    // The child has its own copy of this end. Kept open here, it would hide from this process that
    // the handler has closed the link.
    platform::closeDescriptor(link->second);
    if (!m_handler) {
        // `m_link` does not own this end yet, so it has to be closed by hand.
        platform::closeDescriptor(link->first);
        captureLog(kCaptureErrorLevel, "failed to start the crash handler");
        return false;
    }
    m_link = link->first;
    const HandlerConfig config{.address = options.dsn,
                               .database = database.path(),
                               .window = options.windowPath,
                               .windowSettings = options.windowSettings,
                               .attachments = options.attachments,
                               .release = options.release,
                               .environment = m_event.environment,
                               .consent = true,
                               .eventFile = m_eventPath,
                               .processId = self};
    const std::string message = config.encode();
    // The order matters: tracing is allowed before the handler gets its work, and faults are
    // caught only once the handler has its configuration. The first step that fails skips the
    // rest.
    if (!platform::allowTracingBy(m_handler->id()) || !platform::sendMessage(m_link, message.data(), message.size()) ||
        !platform::installFaultHandlers(
            {.helperLink = m_link, .fallbackDump = database.fallbackDumpPath(self), .onFault = runCrashHook})) {
        captureLog(kCaptureErrorLevel, "failed to hand the crash handler its work");
        // Set to -1 in the same step, so that the descriptor cannot be closed a second time, when
        // its number may already belong to something else.
        platform::closeDescriptor(std::exchange(m_link, -1));
        m_handler.reset();
        return false;
    }
    return true;
}

void SentryCrashReporter::Impl::rewriteEvent() {
    // The path is empty until a handler start has chosen it, and nothing is written before that. A
    // failed write is not reported; the previous file then stays. The timestamp is the time of
    // this write.
    if (!m_eventPath.empty()) writePrivateFile(m_eventPath, m_event.encode(isoTimestamp()));
}

bool SentryCrashReporter::Impl::setUser(const std::string& userName, const std::string& email, const std::string& id) {
    if (!m_initialised || (userName.empty() && email.empty() && id.empty())) return false;
    // The user is replaced and not merged: a call with only an email drops an earlier id and name.
    // The address entry is put back because clearing removed it.
    m_event.user.clear();
    m_event.user.emplace_back("ip_address", kAddressFromConnection);
    for (const auto& [key, value] : {std::pair{"username", &userName}, {"email", &email}, {"id", &id}})
        if (!value->empty()) m_event.user.emplace_back(key, *value);
    rewriteEvent();
    return true;
}

bool SentryCrashReporter::Impl::setAppContext(const orvel::sentry::AppContextInfo& info) {
    orvel::sentry::applySentryApplicationContext(m_event, info);
    rewriteEvent();
    return true;
}

bool SentryCrashReporter::Impl::setGpuContext(const orvel::sentry::GpuContextInfo& info, bool setTags) {
    // Without a GPU name the event is unchanged, so the file needs no new write.
    if (!orvel::sentry::applySentryGpuContext(m_event, info, setTags)) return false;
    rewriteEvent();
    return true;
}

bool SentryCrashReporter::Impl::setLocale(const std::string& locale) {
    // Replaces the whole "culture" context, so the locale is its only key.
    m_event.contexts["culture"] = Context{{"locale", locale}};
    rewriteEvent();
    return true;
}

bool SentryCrashReporter::Impl::shutdown() {
    if (!m_initialised) {
        log("Calling crash reporter shutdown when it has not been initialized");
        return false;
    }
    // Comes first, so that a fault during the steps below does not reach the hook or the link
    // while they are taken down.
    platform::removeFaultHandlers();
    g_onCrash = nullptr;
    // The handler ends once the socket closes and its work is done; it may outlive this process.
    platform::closeDescriptor(std::exchange(m_link, -1));
    // Detached before its object is destroyed, because the handler is meant to carry on alone.
    if (m_handler) m_handler->detach();
    m_handler.reset();
    std::error_code error;
    if (!m_eventPath.empty()) std::filesystem::remove(m_eventPath, error);
    // The log callback has to be set again before another run, while the crash hook is kept.
    m_callbacks->log = nullptr;
    m_initialised = false;
    return true;
}

} // namespace morvane::crash
