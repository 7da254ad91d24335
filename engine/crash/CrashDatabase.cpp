/*
 * Stores crash reports as folders on disk and reads them anew for each query, so the database path
 * is the only state kept in memory. A report starts with `create`, which makes its folder and
 * state record; `setState` rewrites that record and `readReport` turns it back into a
 * `CrashReport`. `reports` sorts the result, and `pending`, `find` and the two free functions at
 * the end build on it, so they share one order. Dumps that processes wrote for themselves lie
 * beside the reports until `adoptFallbackDumps` moves them in, after the unfinished ones are
 * dropped.
 */
#include "engine/crash/CrashDatabase.h"

#include "engine/crash/CrashEvent.h"
#include "engine/platform/CrashCapture.h"
#include "engine/platform/SystemInfo.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

namespace morvane::crash {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReportsFolder = "reports";
constexpr const char* kStateFile = "state";
constexpr const char* kPendingPayloadFolder = "pending_payload";
constexpr const char* kFallbackPrefix = "fallback-";
constexpr const char* kEventPrefix = "event-";
constexpr fs::perms kPrivateFolder = fs::perms::owner_all;

// These words are the record's format: `readReport` compares with the same ones and takes a word
// it does not know for a new report.
const char* stateName(ReportState state) {
    switch (state) {
        case ReportState::New: return "new";
        case ReportState::Queued: return "queued";
        case ReportState::Completed: return "completed";
    }
    return "new";
}

CrashReport readReport(const fs::path& folder) {
    CrashReport report{.id = folder.filename().string(), .folder = folder.string()};
    // `dumpPath` is built from both the id and the folder, so they must be set before the dump is
    // checked.
    report.whole = platform::isWholeCoreFile(report.dumpPath());
    // The state is a file of this program's; anything else in its place, such as a pipe, whose opening would wait for
    // a writer, leaves the report new.
    std::error_code error;
    std::ifstream file;
    if (fs::is_regular_file(folder / kStateFile, error)) file.open(folder / kStateFile);
    std::string state;
    // A missing or empty record leaves the word empty; it then matches neither state below and the
    // report stays new.
    file >> state;
    if (state == "queued") report.state = ReportState::Queued;
    if (state == "completed") {
        report.state = ReportState::Completed;
        file >> report.remoteId;
    }
    return report;
}

// Success means that a directory stands there and its permissions were set, so a folder that
// existed before passes too and is narrowed to its owner.
bool makePrivateFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) return false;
    fs::permissions(folder, kPrivateFolder, error);
    return !error;
}

// Zero-padded nanoseconds come first, so that sorting ids as text sorts them by clock time: a
// count of 255 gives "00000000000000ff", which sorts before "0000000000000100" for 256. The random
// part tells apart two reports with the same count.
std::string reportId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::random_device source;
    return fmt::format("{:016x}-{:08x}", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                       std::uniform_int_distribution<uint32_t>()(source));
}

/// The process whose fallback dump the file name `name` is, when it is one: "fallback-<id>" and then `ending`.
std::optional<int> fallbackProcess(std::string_view name, std::string_view ending) {
    if (!name.starts_with(kFallbackPrefix) || !name.ends_with(ending)) return std::nullopt;
    // The subtraction cannot wrap as long as prefix and ending cannot overlap in a short name.
    // Here both endings in use start with a dot, which the prefix does not contain.
    const std::string_view digits = name.substr(std::string_view(kFallbackPrefix).size(),
                                                name.size() - std::string_view(kFallbackPrefix).size() - ending.size());
    int processId = 0;
    // The whole middle must be one number that fits an int. With the ending ".dmp",
    // "fallback-412.dmp" gives 412, while "fallback-.dmp" and "fallback-41x.dmp" give none.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), processId);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return processId;
}

// Takes the full listing first, because callers rename and delete files in the folder, and a
// directory iterator does not specify whether it sees such changes. A folder that cannot be opened
// gives an empty list.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

// Without a NUL, `find` gives `npos` and `substr` keeps the whole text.
std::string untilNul(std::string_view path) {
    return std::string(path.substr(0, path.find('\0')));
}

} // namespace

std::string CrashReport::dumpPath() const {
    return (fs::path(folder) / (id + ".dmp")).string();
}

std::optional<CrashDatabase> CrashDatabase::open(std::string_view path) {
    if (path.empty()) return std::nullopt;
    const fs::path folder(path);
    if (!makePrivateFolder(folder) || !makePrivateFolder(folder / kReportsFolder)) return std::nullopt;
    return CrashDatabase(folder.string());
}

std::vector<CrashReport> CrashDatabase::reports() const {
    std::vector<CrashReport> reports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(m_path) / kReportsFolder, error))
        if (entry.is_directory(error)) reports.push_back(readReport(entry.path()));
    // Directory iteration has no specified order; the ids carry the time, so sorting by them puts
    // the oldest first.
    std::ranges::sort(reports, {}, &CrashReport::id);
    return reports;
}

std::vector<CrashReport> CrashDatabase::pending() const {
    std::vector<CrashReport> reports = this->reports();
    std::erase_if(reports,
                  [](const CrashReport& report) { return !report.whole || report.state == ReportState::Completed; });
    return reports;
}

std::optional<CrashReport> CrashDatabase::find(std::string_view id) const {
    // The loop keeps the temporary list alive, so the match can be moved out of it instead of
    // copied.
    for (CrashReport& report : reports())
        if (report.id == id) return std::move(report);
    return std::nullopt;
}

std::optional<CrashReport> CrashDatabase::create() {
    CrashReport report{.id = reportId()};
    report.folder = (fs::path(m_path) / kReportsFolder / report.id).string();
    if (!makePrivateFolder(report.folder)) return std::nullopt;
    // A folder without its state would read as a new report.
    if (!setState(report, ReportState::New)) {
        remove(report);
        return std::nullopt;
    }
    return report;
}

bool CrashDatabase::setState(const CrashReport& report, ReportState state, std::string_view remoteId) {
    std::string record = stateName(state);
    // `readReport` takes the id up to the next white space, so an id that is to be read back whole
    // must contain none.
    if (state == ReportState::Completed) record += fmt::format(" {}", remoteId);
    return writePrivateFile((fs::path(report.folder) / kStateFile).string(), record + "\n");
}

bool CrashDatabase::remove(const CrashReport& report) {
    std::error_code error;
    // A folder that is already gone counts as removed, since `remove_all` reports no error for it.
    fs::remove_all(report.folder, error);
    return !error;
}

std::string CrashDatabase::pendingPayloadFolder() const {
    return (fs::path(m_path) / kPendingPayloadFolder).string();
}

bool CrashDatabase::removePendingPayload() {
    std::error_code error;
    fs::remove_all(pendingPayloadFolder(), error);
    return !error;
}

// `fallbackProcess` reads the id back out of this name, so the two must change together.
std::string CrashDatabase::fallbackDumpPath(int processId) const {
    return (fs::path(m_path) / fmt::format("{}{}.dmp", kFallbackPrefix, processId)).string();
}

std::string CrashDatabase::eventPath(int processId) const {
    return (fs::path(m_path) / fmt::format("{}{}.mp", kEventPrefix, processId)).string();
}

void CrashDatabase::adoptFallbackDumps(int currentProcessId) {
    // Comes first so that a dump cut short is not made into a report below.
    removeUnfinishedFallbackDumps(currentProcessId);
    std::error_code error;
    for (const fs::path& file : filesIn(m_path)) {
        const std::optional<int> processId = fallbackProcess(file.filename().string(), ".dmp");
        if (!processId || *processId == currentProcessId) continue;
        const std::optional<CrashReport> report = create();
        if (!report) continue;
        fs::rename(file, report->dumpPath(), error);
        // This rename may fail, as when the process left no event; the report then stands without
        // one.
        fs::rename(eventPath(*processId), fs::path(report->folder) / "event.mp", error);
        // The dump alone decides. If it could not be moved, the new report is taken back and the
        // dump stays in the database folder, where a later call can find it.
        if (!fs::exists(report->dumpPath())) remove(*report);
    }
    // Must follow the loop above, which moves events into their reports; run earlier, it would
    // delete them first. The current process's own event stays.
    for (const fs::path& file : filesIn(m_path)) {
        const std::string name = file.filename().string();
        if (name.starts_with(kEventPrefix) && name != fs::path(eventPath(currentProcessId)).filename().string())
            fs::remove(file, error);
    }
}

void CrashDatabase::removeUnfinishedFallbackDumps(int currentProcessId) {
    std::error_code error;
    for (const fs::path& file : filesIn(m_path)) {
        const std::string name = file.filename().string();
        // A process that lives is dying now and may still finish its dump; one that is gone never will.
        const std::optional<int> writing = fallbackProcess(name, std::string(".dmp") + platform::kPartialCoreSuffix);
        if (writing && *writing != currentProcessId && !platform::isProcessRunning(uint32_t(*writing)))
            fs::remove(file, error);
        // A dump under its final name is judged by its content alone, whether or not its process
        // still runs.
        const std::optional<int> written = fallbackProcess(name, ".dmp");
        if (written && *written != currentProcessId && !platform::isWholeCoreFile(file.string()))
            fs::remove(file, error);
    }
}

void CrashDatabase::removeLeftovers(int currentProcessId) {
    removeUnfinishedFallbackDumps(currentProcessId);
    // A report fresh from `create` has no dump yet and would be deleted too, so this must not run
    // while a report is being filled. Completed reports stay even without a whole dump.
    for (const CrashReport& report : reports())
        if (!report.whole && report.state != ReportState::Completed) remove(report);
}

std::vector<CompletedCrashReport> listCompletedCrashReports(std::string_view path) {
    // Cut before the test, so that a path beginning with a NUL counts as empty and does not reach
    // `open`, which creates folders.
    const std::string folder = untilNul(path);
    if (folder.empty()) return {};
    const std::optional<CrashDatabase> database = CrashDatabase::open(folder);
    if (!database) return {};
    const std::vector<CrashReport> reports = database->reports();
    std::vector<CompletedCrashReport> completed;
    completed.reserve(size_t(std::ranges::count(reports, ReportState::Completed, &CrashReport::state)));
    for (const CrashReport& report : reports)
        if (report.state == ReportState::Completed) completed.push_back({report.dumpPath(), report.remoteId});
    return completed;
}

uint64_t eraseCompletedCrashReports(std::string_view path, uint8_t firstIndex) {
    const std::string folder = untilNul(path);
    if (folder.empty()) return 0;
    std::optional<CrashDatabase> database = CrashDatabase::open(folder);
    if (!database) return 0;
    std::vector<CrashReport> completed = database->reports();
    std::erase_if(completed, [](const CrashReport& report) { return report.state != ReportState::Completed; });
    uint64_t requests = 0;
    // The index counts in the order of `listCompletedCrashReports`, as both filter the same sorted
    // list. With five completed reports and a first index of 3, the reports at 3 and 4 are deleted
    // and the result is 2; an index of 5 or more deletes nothing. A deletion that fails is counted
    // as well.
    for (size_t i = firstIndex; i < completed.size(); ++i, ++requests)
        database->remove(completed[i]);
    return requests;
}

} // namespace morvane::crash
