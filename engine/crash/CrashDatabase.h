#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::crash {

/// New until the user says what happened; queued once they chose to send it; completed once the crash service took
/// it, with the service's id.
enum class ReportState { New, Queued, Completed };

struct CrashReport {
    std::string id;
    std::string folder;
    ReportState state = ReportState::New;
    std::string remoteId;
    /// Its dump is there and was written to its end; a report without one is never offered.
    bool whole = false;

    /// "<id>.dmp" in the folder.
    std::string dumpPath() const;
};

/// The reports on disk: "reports/<id>/" below the database folder, each with its dump, a copy of the crash event, the
/// attachments and a state record; beside them "pending_payload/", where the report window keeps what the user sent
/// until the crash service has taken the report. Ids sort in the order in which the reports were made. Every file is
/// the user's alone. Not safe across threads; one process writes a report at a time.
class CrashDatabase {
public:
    /// Creates the folder when it is missing; none when it cannot be made.
    static std::optional<CrashDatabase> open(std::string_view path);

    const std::string& path() const { return m_path; }
    /// Oldest first.
    std::vector<CrashReport> reports() const;
    /// The whole reports that wait to be sent or for the user's word: new or queued. Oldest first.
    std::vector<CrashReport> pending() const;
    std::optional<CrashReport> find(std::string_view id) const;
    /// A new, empty report.
    std::optional<CrashReport> create();
    bool setState(const CrashReport& report, ReportState state, std::string_view remoteId = {});
    bool remove(const CrashReport& report);
    /// The report window's payload of a sent report, with the user's words and the compressed dump.
    std::string pendingPayloadFolder() const;
    bool removePendingPayload();

    /// Where a process without a helper leaves its own dump, and the event that belongs to it.
    std::string fallbackDumpPath(int processId) const;
    std::string eventPath(int processId) const;
    /// Turns the whole dumps that earlier processes left themselves into new reports; forgets their events and deletes
    /// the dumps that they could not finish.
    void adoptFallbackDumps(int currentProcessId);
    /// Deletes what no report can come of: the reports that were never completed and have no whole dump, and the dumps
    /// that processes other than `currentProcessId` could not finish.
    void removeLeftovers(int currentProcessId);

private:
    explicit CrashDatabase(std::string path) : m_path(std::move(path)) {}
    void removeUnfinishedFallbackDumps(int currentProcessId);

    std::string m_path;
};

/// A report that the crash service has taken.
struct CompletedCrashReport {
    std::string filePath;
    std::string remoteId;
};

/// The completed reports of the database at `path`, oldest first; empty, and nothing created, for an empty path. The
/// path ends at a NUL character.
std::vector<CompletedCrashReport> listCompletedCrashReports(std::string_view path);
/// Deletes the completed reports from `firstIndex` on; returns how many deletions it asked for.
uint64_t eraseCompletedCrashReports(std::string_view path, uint8_t firstIndex);

} // namespace morvane::crash
