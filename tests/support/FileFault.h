#pragma once

#include <atomic>

#include "engine/platform/FileOperationHook.h"

namespace morvane::test {

/// Lets a number of file operations pass and then strikes. To try every operation of a save, count `passing` up from 0
/// until `struck` stays false.
class FileFault {
public:
    enum class Kind {
        FullDisk, ///< From then on every operation fails, except those that remove something.
        Once,     ///< That one operation fails.
        Kill,     ///< The process dies by SIGKILL before that operation. For the child of a death test.
    };

    FileFault(Kind kind, int passing);

    bool struck() const { return m_struck; }

private:
    bool permits(platform::FileOperation operation);

    Kind m_kind;
    int m_passing;
    std::atomic<bool> m_struck = false;
    platform::FileOperationHook m_hook;
};

} // namespace morvane::test
