/*
 * Replaces files by having the new content written beside them and then renamed into place. The
 * constructor follows the target's links and chooses the sibling's name; the caller writes and
 * closes that file and commits it, and the destructor clears away what is left. An undoable commit
 * first secures the old file under a second name. Errors name the target as the caller gave it,
 * not the sibling.
 */
#include "engine/core/PendingFile.h"

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

LocId failWriting(const Path& target) {
    logWarning("Cannot write {}: {}", target, lastErrorMessage());
    return cannotWriteError(target);
}

} // namespace

PendingFile::PendingFile(const Path& target) : m_target(target) {
    // Where there is no place on disk the sibling stays the default path, which can be neither opened nor committed.
    if (target.root() == PathRoot::InMemory || target.filename().empty()) return;
    // With the links resolved, the rename replaces the file they lead to and the links survive.
    m_linkedTarget = Path::external(platform::resolveLinks(target.toString()));
    // A failure here is not reported; it shows when the sibling cannot be opened.
    m_linkedTarget.parent().createDirectory();
    m_sibling = Path::external(platform::pendingSibling(m_linkedTarget.toString()));
}

PendingFile::~PendingFile() {
    if (!m_committed) m_sibling.deleteFile();
    if (!m_earlier.empty()) m_earlier.deleteFile();
}

Result PendingFile::commit() {
    const platform::Replacement replaced = platform::replaceDurably(m_sibling.toString(), m_linkedTarget.toString());
    if (replaced == platform::Replacement::Failed) return failWriting(m_target);
    // The rename has already happened, so this counts as success with a warning.
    if (replaced == platform::Replacement::Unsynced)
        logWarning("{} is written, but its folder could not be synced: {}", m_target, lastErrorMessage());
    m_committed = true;
    return {};
}

Result PendingFile::commitUndoably() {
    const std::string target = m_linkedTarget.toString();
    // If no regular file is there, m_earlier stays empty, which tells undo to delete the target.
    if (const auto status = platform::fileStatus(target); status && status->isRegularFile) {
        // A second name costs nothing; a volume without them gets a copy.
        const std::string earlier = platform::pendingSibling(target);
        if (!platform::linkFile(target, earlier) && !platform::copyFile(target, earlier)) {
            Path::external(earlier).deleteFile();
            return failWriting(m_target);
        }
        m_earlier = Path::external(earlier);
    }
    if (Result committed = commit(); !committed) {
        if (!m_earlier.empty()) m_earlier.deleteFile();
        m_earlier = Path();
        return committed;
    }
    m_undoable = true;
    return {};
}

Result PendingFile::undo() {
    if (!m_undoable) return {};
    m_undoable = false;
    if (m_earlier.empty()) return m_linkedTarget.deleteFile() ? Result() : failWriting(m_target);
    if (platform::replaceSynced(m_earlier.toString(), m_linkedTarget.toString(), platform::ReadOnlyTarget::Replace) ==
        platform::Replacement::Failed)
        return failWriting(m_target);
    // The rename used up this name, so the destructor must not delete it.
    m_earlier = Path();
    return {};
}

Result replaceFile(const Path& target, std::span<const std::byte> bytes) {
    PendingFile pending(target);
    const std::unique_ptr<File> file = pending.path().open(OpenMode::Write);
    // Closing comes before the commit and its result counts, since a write error may surface only
    // then.
    if (!file || !file->writeAll(bytes) || !file->close()) return failWriting(target);
    return pending.commit();
}

Result replaceFile(const Path& target, std::string_view text) {
    return replaceFile(target, std::as_bytes(std::span(text)));
}

LocId cannotWriteError(const Path& path) {
    return LocId::format("Error.CannotWrite_s", path);
}

} // namespace morvane
