#pragma once

#include <filesystem>

#include "tests/support/home/ScratchHome.h"

namespace morvane::bench {

/// A home of the run's own, so that the settings, autosaves and logs of a user stay as they are, with the program's
/// folders set up in it; compiled shaders stay in the build's cache. Made on first use, and removed when the program
/// ends.
class ScratchFolders {
public:
    static ScratchFolders& instance();

    /// A folder of that name in the scratch home's temporary folder; not made.
    std::filesystem::path folder(const char* name) const;

private:
    ScratchFolders();

    test::ScratchHome m_home;
    std::filesystem::path m_temporary;
};

} // namespace morvane::bench
