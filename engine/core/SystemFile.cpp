/*
 * Opens disk files after checking the arguments: a bad mode ends the attempt, while a bad share
 * mode is reported and replaced by `Exclusive`.
 */
#include "engine/core/SystemFile.h"

#include "engine/core/Assert.h"

namespace morvane {

std::unique_ptr<File> SystemFile::open(const Path& path, OpenMode mode, ShareMode share) {
    if (!MORVANE_VERIFY(mode >= OpenMode::Read && mode <= OpenMode::ReadWrite, "Invalid file OpenMode")) return nullptr;
    if (!MORVANE_VERIFY(share >= ShareMode::Default && share <= ShareMode::ShareRead, "Invalid file ShareMode"))
        share = ShareMode::Exclusive;
    // A bare file name has an empty parent, so no directory is made for it.
    if (const Path directory = path.parent(); mode != OpenMode::Read && !directory.toString().empty())
        directory.createDirectory();

    // The private constructor rules out `make_unique`, and as it returns nothing, `isOpen` tells
    // whether it succeeded.
    std::unique_ptr<File> file(new SystemFile(path, mode, share));
    return file->isOpen() ? std::move(file) : nullptr;
}

bool SystemFile::seek(SeekOrigin origin, int64_t offset) {
    // Tested first, so a closed file gives false without reaching the assertion.
    if (!isOpen()) return false;
    MORVANE_ASSERT(origin >= SeekOrigin::Begin && origin <= SeekOrigin::End, "Unknown seek mode");
    return m_file.seek(origin, offset);
}

} // namespace morvane
