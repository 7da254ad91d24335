#pragma once

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/platform/HeldFile.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace morvane::platform {
class ChildProcess;
}

namespace zq::volumeio {

/// The checker program reading a copy of a volume file under limits of processor time and memory, and how far it has
/// read: the library trusts what it reads, so it reads no part of the copy before the checker has read that part.
class VdbCheck {
public:
    /// "Error.ImportReader_s" with the checker's path when the checker is missing, "Error.Import" when it does not
    /// start.
    static morvane::ResultOf<VdbCheck> start(const morvane::platform::HeldFile& file, const std::string& program);

    VdbCheck(VdbCheck&&) noexcept;
    VdbCheck& operator=(VdbCheck&&) noexcept;
    /// Stops the checker if it still runs.
    ~VdbCheck();

    /// Each waits until the checker has read what it names, and gives "Error.Import" when the checker refuses the
    /// file or takes longer than its limit, at once or later. The file's header, its metadata and every grid's
    /// topology:
    morvane::Result gridsRead();
    /// The first `count` leaves, in the tree's order, of the float grid at `grid` (its place among the grids whose
    /// metadata the library lists), and the leaves of its colour grid at their places:
    morvane::Result leavesRead(size_t grid, size_t count);
    /// The whole file:
    morvane::Result fileRead();

private:
    VdbCheck() = default;

    /// What the checker has said that it read.
    struct Report {
        bool grids = false;
        /// Leaves read of each float grid, by its place.
        std::map<size_t, size_t> leaves;
    };
    /// Waits until `read` holds for the report, or the checker ends.
    template <typename Read>
    morvane::Result waitUntil(const Read& read);
    /// Takes in what the checker has written since the last look.
    void readReport();

    std::unique_ptr<morvane::platform::ChildProcess> m_child;
    std::string m_program;
    std::chrono::steady_clock::time_point m_deadline;
    /// Set once the checker has ended: success when it read the whole file.
    std::optional<morvane::Result> m_outcome;
    Report m_report;
    size_t m_reportBytes = 0;
};

/// A file of the operating system that holds what a path names, for the volume library, which reads only such files:
/// a copy in memory that nobody can change, which goes with this object, and that the checker program reads: what the
/// checker read is what the library reads, whatever happens to the file meanwhile.
class LocalVdbFile {
public:
    /// "Error.ImportFilePath_s" for a path without a valid root, "Error.ImportFileNotFound_s" for a missing file,
    /// and the errors of `VdbCheck::start`. The checker reads the copy meanwhile: ask `check()` before the library
    /// reads each part of it.
    static morvane::ResultOf<LocalVdbFile> open(const morvane::Path& path);

    /// Names the copy for this process; it cannot be cut short while the library maps it.
    std::string fileName() const { return m_copy.path(); }

    VdbCheck& check() { return m_check; }

private:
    LocalVdbFile(morvane::platform::HeldFile copy, VdbCheck check)
        : m_copy(std::move(copy)), m_check(std::move(check)) {}

    morvane::platform::HeldFile m_copy;
    VdbCheck m_check;
};

/// The checker program beside the running one.
std::string vdbCheckerProgram();

/// While it lives, `LocalVdbFile::open` starts `program` in place of the checker beside the running program, so that a
/// test can hand the import a checker that stalls or refuses where it chooses. Only tests make one.
class VdbCheckerForTests {
public:
    explicit VdbCheckerForTests(std::string program);
    ~VdbCheckerForTests();
    VdbCheckerForTests(const VdbCheckerForTests&) = delete;
    VdbCheckerForTests& operator=(const VdbCheckerForTests&) = delete;
};

/// Whether the volume library reads the file whole, within limits that grow with its size.
morvane::Result checkVdbFile(const morvane::platform::HeldFile& file, const std::string& program = vdbCheckerProgram());

} // namespace zq::volumeio
