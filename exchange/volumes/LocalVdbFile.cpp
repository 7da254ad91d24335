/*
 * Copies a volume file into memory, starts a separate checker program on that copy and follows how
 * far it has read. `LocalVdbFile::open` makes the copy and hands it to `VdbCheck::start`, which
 * sets the limits and passes the copy's descriptor to the child. The waiting methods differ only
 * in the condition they give `waitUntil`, which polls the child and lets `readReport` turn its
 * output into progress. Once the child has ended, the outcome is kept and later calls answer
 * without waiting.
 */
#include "exchange/volumes/LocalVdbFile.h"

#include "engine/core/File.h"
#include "engine/core/LocId.h"
#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/SystemInfo.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <thread>

namespace zq::volumeio {
using morvane::LocId;
using morvane::Path;
using morvane::PathRoot;

namespace {

/// The checker that a test has named in place of the one beside the running program.
std::optional<std::string> checkerForTests;

} // namespace

morvane::ResultOf<LocalVdbFile> LocalVdbFile::open(const Path& path) {
    if (!path.isValid()) return LocId::format("Error.ImportFilePath_s", path.toString());
    if (!path.isFile()) return LocId::format("Error.ImportFileNotFound_s", path.toString());
    morvane::platform::HeldFile copy;
    // An in-memory asset has no file of the operating system to copy, so its bytes are read first.
    if (path.root() == PathRoot::InMemory) {
        const std::optional<std::string> bytes = path.readAll();
        if (!bytes) return LocId::format("Error.ImportFileNotFound_s", path.toString());
        copy = morvane::platform::HeldFile::frozenCopyOf(*bytes);
    } else {
        copy = morvane::platform::HeldFile::frozenCopy(path.toString());
    }
    if (!copy.valid()) {
        morvane::logSevere("Failed to load openvdb file. {} could not be read: {}", path, morvane::lastErrorMessage());
        return LocId("Error.Import");
    }
    TRY_ASSIGN(VdbCheck check, VdbCheck::start(copy, checkerForTests ? *checkerForTests : vdbCheckerProgram()));
    // The copy is declared before the check in the class, so the checker is stopped before the
    // copy goes.
    return LocalVdbFile(std::move(copy), std::move(check));
}

// The name is one variable for the whole program and is read at each `open`; checks that already
// started keep their checker.
VdbCheckerForTests::VdbCheckerForTests(std::string program) {
    checkerForTests = std::move(program);
}

// Clears the name instead of restoring an earlier one, so the lifetimes of two such objects must
// not overlap.
VdbCheckerForTests::~VdbCheckerForTests() {
    checkerForTests.reset();
}

std::string vdbCheckerProgram() {
    std::string folder = morvane::rootDirectory(PathRoot::ExecutableDirectory);
    // Without a known program folder, the link to the running executable gives it. If that fails
    // too, the folder stays empty and the result is the bare program name.
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    return (std::filesystem::path(folder) / "formwell-vdbcheck").string();
}

morvane::Result checkVdbFile(const morvane::platform::HeldFile& file, const std::string& program) {
    TRY_ASSIGN(VdbCheck check, VdbCheck::start(file, program));
    return check.fileRead();
}

namespace {

/// How often a wait looks at what the checker has written: a fraction of the time it takes to read a round of leaves.
constexpr std::chrono::microseconds kReportPollInterval{200};
// These words must match what the checker prints. The second ends in a blank, so the numbers start
// right after it, as in "leaves 0 512".
constexpr std::string_view kGridsLine = "grids";
constexpr std::string_view kLeavesLine = "leaves ";

} // namespace

morvane::ResultOf<VdbCheck> VdbCheck::start(const morvane::platform::HeldFile& file, const std::string& program) {
    std::error_code error;
    // On failure the size is the largest possible number, so the limits below are worked out for 0
    // instead.
    const uint64_t size = std::filesystem::file_size(file.path(), error);
    const auto limits = morvane::platform::ChildProcess::InputLimits::forFileSize(error ? 0 : size);

    // Asked beforehand, so that a missing checker gets an error that names it, unlike one that
    // fails to start.
    if (!morvane::platform::ChildProcess::isRunnable(program)) {
        morvane::logSevere("Failed to load openvdb file. The checker {} is missing, or may not be run", program);
        return LocId::format("Error.ImportReader_s", program);
    }

    morvane::platform::ChildProcess::Command command;
    // The path is resolved inside the child, so it uses the descriptor's number there, not its
    // number in this process.
    command.arguments = {program,
                         "/proc/self/fd/" + std::to_string(morvane::platform::ChildProcess::kPassedDescriptor)};
    command.passedDescriptor = file.descriptor();
    command.cpuSeconds = limits.cpuSeconds;
    command.limitMemory(limits.memoryBytes);

    VdbCheck check;
    check.m_child = morvane::platform::ChildProcess::start(command);
    if (!check.m_child) {
        morvane::logSevere("Failed to load openvdb file. The checker {} did not start", program);
        return LocId("Error.Import");
    }
    check.m_program = program;
    // A checker that stalls uses no processor time and would never reach that limit, so the same
    // number of seconds also bounds the elapsed time.
    check.m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.cpuSeconds);
    return check;
}

// Defaulted here because the header only declares `ChildProcess`, and destroying the pointer to it
// needs the whole type.
VdbCheck::VdbCheck(VdbCheck&&) noexcept = default;
VdbCheck& VdbCheck::operator=(VdbCheck&&) noexcept = default;
VdbCheck::~VdbCheck() = default;

morvane::Result VdbCheck::gridsRead() {
    return waitUntil([](const Report& report) { return report.grids; });
}

// A grid with no line in the report does not count as read, even for a `count` of 0.
morvane::Result VdbCheck::leavesRead(size_t grid, size_t count) {
    return waitUntil(
        [&](const Report& report) { return report.leaves.contains(grid) && report.leaves.at(grid) >= count; });
}

// The condition never holds, so the wait lasts until the checker has ended.
morvane::Result VdbCheck::fileRead() {
    return waitUntil([](const Report&) { return false; });
}

// The report is looked at before the outcome, so a part that was read stays a success even if the
// checker fails later: after "grids" and a crash, `gridsRead` succeeds and `fileRead` does not.
template <typename Read>
morvane::Result VdbCheck::waitUntil(const Read& read) {
    while (!m_outcome) {
        readReport();
        if (read(m_report)) return {};
        // Gives no code while the checker still runs.
        const std::optional<int> code = m_child->wait();
        // What it said before it ended counts as read, whatever the end.
        if (code) readReport();
        // An empty code is not equal to 0, so a running checker falls through to the deadline and
        // the sleep.
        if (code == 0) {
            m_outcome = morvane::Result();
        } else if (code) {
            morvane::logSevere("Failed to load openvdb file. The checker ended with {}: {}", *code,
                               m_child->errorOutput());
            m_outcome = LocId("Error.Import");
        } else if (std::chrono::steady_clock::now() >= m_deadline) {
            morvane::logSevere("Failed to load openvdb file. The checker took too long");
            // Stops the checker. The loop must not run again without a child, which the outcome
            // set next ensures.
            m_child.reset();
            m_outcome = LocId("Error.Import");
        } else {
            std::this_thread::sleep_for(kReportPollInterval);
        }
    }
    // After a successful end everything counts as read, even a `count` above what was reported.
    return read(m_report) ? morvane::Result() : *m_outcome;
}

void VdbCheck::readReport() {
    const std::string output = m_child->output();
    // Only whole lines count: the checker may be writing the next one.
    const size_t end = output.rfind('\n');
    // With "grids" and its line break followed by "leaves 0 5", only the first 6 bytes are taken;
    // the 5 may be the start of 512.
    if (end == std::string::npos || end + 1 <= m_reportBytes) return;
    std::string_view lines = std::string_view(output).substr(m_reportBytes, end + 1 - m_reportBytes);
    m_reportBytes = end + 1;
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        // The slice ends just after a line break, so each line in it has one to skip.
        lines.remove_prefix(line.size() + 1);
        if (line == kGridsLine) {
            m_report.grids = true;
        } else if (line.starts_with(kLeavesLine)) {
            size_t grid = 0, count = 0;
            const char* last = line.data() + line.size();
            const auto [afterGrid, gridError] = std::from_chars(line.data() + kLeavesLine.size(), last, grid);
            // For "leaves 2 640" the first number stops at the blank before 640. The end is tested
            // before that character is read, and a line of another shape is skipped.
            if (gridError != std::errc() || afterGrid == last || *afterGrid != ' ') continue;
            if (std::from_chars(afterGrid + 1, last, count).ec != std::errc()) continue;
            // A line gives the total so far, not an increase, so it replaces the earlier count.
            m_report.leaves[grid] = count;
        }
    }
}

} // namespace zq::volumeio
