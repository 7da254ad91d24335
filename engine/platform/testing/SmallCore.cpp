/*
 * Collects the notes of the calling process in a stack buffer and writes them out as a core file
 * with an empty region set.
 */
#include "engine/platform/testing/SmallCore.h"

#include "engine/platform/linux/CoreFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace morvane::platform::test {

bool writeSmallCore(const std::string& path) {
    char noteStorage[4096];
    core::NoteBuffer notes(noteStorage, sizeof noteStorage);
    const core::ThreadState thread{.threadId = int(::getpid())};
    const core::RegionSet regions(nullptr, 0);
    // Comes before the open, so that a failure here leaves an existing file at the path untouched.
    if (!core::addProcessNotes(notes, int(::getpid()), int(::getppid()), "test", &thread, 1)) return false;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const bool written = core::writeCore(file, notes, regions, nullptr, nullptr);
    // The close stands first so that it also runs after a failed write.
    return ::close(file) == 0 && written;
}

} // namespace morvane::platform::test
