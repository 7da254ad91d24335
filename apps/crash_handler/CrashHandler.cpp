/*
 * Takes one crash from dump to upload. capture fills a report folder with the dump, a copy of the
 * event and the redacted logs, answers the crashed program over the link and returns the report;
 * askUser then runs the window as a child process and takes its exit code as the user's answer.
 * The state stored in the database joins the steps: upload moves a Queued report to Completed, and
 * one that fails stays Queued until retryQueued tries it again. A capture without a dump or an
 * event, or a report the user declines, is removed.
 */
#include "apps/crash_handler/CrashHandler.h"

#include "apps/crash_handler/ReportUpload.h"
#include "engine/core/Path.h"
#include "engine/crash/CrashEvent.h"
#include "engine/crash/ReportLog.h"
#include "engine/platform/ChildProcess.h"

#include <algorithm>
#include <filesystem>

namespace morvane::crash {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWindowSettingsVariable = "FORMWELL_CRASH_WINDOW_SETTINGS";
/// Tells the window that no crash service is set up, so that it says where a sent report stays.
constexpr const char* kCrashServiceVariable = "FORMWELL_CRASH_SERVICE";
constexpr const char* kNoCrashService = "none";
constexpr const char* kEventCopy = "event.mp";

/// The crash event as the program last wrote it; on failure, as on a full disk, there is no copy at all.
bool copyEvent(const std::string& from, const fs::path& to) {
    // An event file that cannot be read returns false before anything is written at the target.
    const std::optional<std::string> event = Path::external(from).readAll();
    return event && writePrivateFile(to.string(), *event);
}

/// The report's files besides its dump and its event.
std::vector<std::string> attachmentsOf(const CrashReport& report) {
    std::vector<std::string> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields an empty list, so the upload goes
    // on without attachments.
    for (const auto& entry : fs::directory_iterator(report.folder, error)) {
        const std::string name = entry.path().filename().string();
        // The dump and the event travel as parts of their own. For the id "ab", "ab.dmp" and
        // "event.mp" are skipped and "run.log" is kept.
        if (name != report.id + ".dmp" && name != kEventCopy && name != "state" && !name.ends_with(".new"))
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives each attempt the same order of parts.
    std::ranges::sort(files);
    return files;
}

} // namespace

CrashHandler::CrashHandler(HandlerConfig config, CrashDatabase database)
    : m_config(std::move(config)), m_database(std::move(database)) {}

std::optional<CrashReport> CrashHandler::capture(const platform::FaultReport& fault, int link) {
    // The conditions below stop at the first failure: no report, a fault from another process than
    // the configured one, a failed dump, a failed copy of the event.
    std::optional<CrashReport> report = m_database.create();
    std::string error;
    // The window needs the event to name the build; a report without it could not be sent.
    const bool dumped = report && fault.processId == m_config.processId &&
                        platform::writeProcessCore(fault, report->dumpPath(), error) &&
                        copyEvent(m_config.eventFile, fs::path(report->folder) / kEventCopy);
    if (dumped) {
        // The attachments are the program's logs.
        const UserDetails user = UserDetails::ofThisUser();
        for (const std::string& attachment : m_config.attachments)
            copyRedactedLog(attachment, (fs::path(report->folder) / fs::path(attachment).filename()).string(), user);
    }
    // Sent on success and on failure alike, before any report is removed.
    const char answer = dumped ? platform::kFaultHandled : platform::kFaultNotHandled;
    platform::sendMessage(link, &answer, 1);
    if (!dumped) {
        if (report) m_database.remove(*report);
        return std::nullopt;
    }
    return report;
}

int CrashHandler::runWindow(const std::vector<std::string>& arguments) const {
    platform::ChildProcess::Command command{.arguments = {m_config.window}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    if (!m_config.windowSettings.empty())
        command.environment.push_back(std::string(kWindowSettingsVariable) + "=" + m_config.windowSettings);
    // Without a service the entry is "NAME=none". With one it is the bare name, which drops an
    // inherited variable, so that a stale "none" cannot reach the window.
    command.environment.push_back(std::string(kCrashServiceVariable) +
                                  (hasCrashService() ? "" : std::string("=") + kNoCrashService));
    const std::unique_ptr<platform::ChildProcess> window = platform::ChildProcess::start(command);
    if (!window) return -1;
    std::optional<int> code;
    // An empty result means that the hour passed, not that the window ended, so the wait has no
    // limit.
    while (!(code = window->wait(std::chrono::hours(1)))) {
    }
    return *code;
}

bool CrashHandler::askUser(const CrashReport& report) {
    const int code = runWindow({"--dump-path", report.dumpPath(), "--db-path", m_database.path(), "--sentry-event-path",
                                (fs::path(report.folder) / kEventCopy).string()});
    // The -1 of a window that did not start counts as a refusal too, and deletes the report.
    if (code != 0) {
        m_database.remove(report);
        return false;
    }
    return m_database.setState(report, ReportState::Queued);
}

bool CrashHandler::hasCrashService() const {
    return !m_config.address.empty() && m_config.consent && UploadTarget::parse(m_config.address).has_value();
}

bool CrashHandler::upload(const CrashReport& report) {
    if (!hasCrashService()) return false;
    // hasCrashService has already parsed this address, which is why the target is dereferenced
    // unchecked below.
    const std::optional<UploadTarget> target = UploadTarget::parse(m_config.address);
    const std::optional<std::string> remoteId = uploadReport(
        *target, report.dumpPath(), (fs::path(report.folder) / kEventCopy).string(), attachmentsOf(report));
    if (!remoteId || !m_database.setState(report, ReportState::Completed, *remoteId)) return false;
    // Runs only once the id is stored; its exit code does not change the result.
    runWindow({"--upload-complete", "--db-path", m_database.path(), "--report-id", *remoteId});
    return true;
}

void CrashHandler::retryQueued() {
    // The result is ignored, so one failed upload does not keep the next report from being tried.
    for (const CrashReport& report : m_database.reports())
        if (report.state == ReportState::Queued) upload(report);
}

} // namespace morvane::crash
