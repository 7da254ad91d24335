#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace morvane {

/// The next content of a file. It is written to `path()`, a hidden sibling of the target, and takes the target's place
/// in one step, so that after any failure or crash the target is exactly the old file or exactly the new one.
class PendingFile {
public:
    /// Creates the target's directory if it is missing, but no file. A symbolic link is written through.
    explicit PendingFile(const Path& target);
    /// Deletes the sibling unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const Path& path() const { return m_sibling; }

    /// Syncs the sibling, which must be closed, and renames it over the target, whose permissions it takes.
    /// A read-only target is refused.
    Result commit();
    /// `commit`, keeping the file that the target held under another hidden name until `undo` puts it back or this
    /// goes, which deletes it.
    Result commitUndoably();
    /// After `commitUndoably`: the target holds what it held before, or nothing if it was not there.
    Result undo();

private:
    Path m_target;
    Path m_linkedTarget; ///< Where the target's links lead.
    Path m_sibling;
    Path m_earlier; ///< What the target held before `commitUndoably`, while it can be put back.
    bool m_committed = false;
    bool m_undoable = false;
};

/// Writes a whole file through a `PendingFile`.
Result replaceFile(const Path& target, std::span<const std::byte> bytes);
Result replaceFile(const Path& target, std::string_view text);

/// The error "Error.CannotWrite_s" for a path.
LocId cannotWriteError(const Path& path);

} // namespace morvane
