/*
 * Sets up the program's folders inside a scratch home, once for the process, and names paths in
 * its temporary folder.
 */
#include "bench/support/ScratchFolders.h"

#include <cstdlib>
#include <stdexcept>

#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"

namespace morvane::bench {

ScratchFolders& ScratchFolders::instance() {
    static ScratchFolders folders;
    return folders;
}

// The header declares m_home before m_temporary, so the scratch home exists by the time the
// temporary path is read.
ScratchFolders::ScratchFolders() : m_temporary(std::filesystem::temp_directory_path()) {
    setenv("FORMWELL_NO_CRASH_CAPTURE", "1", 1);
    if (!initPathRoots(FolderLayout::standard(), kApplicationName)) throw std::runtime_error("no folders");
}

std::filesystem::path ScratchFolders::folder(const char* name) const {
    return m_temporary / name;
}

} // namespace morvane::bench
