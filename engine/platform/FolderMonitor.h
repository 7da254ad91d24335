#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace morvane {

/// The system's change notifications for whole folder trees. One thread uses it; any thread may call `wake`.
class FolderMonitor {
public:
    struct Event {
        enum class Kind {
            Changed,     ///< Added, written to, or the new name of a rename.
            Removed,     ///< Removed, or the old name of a rename.
            Overflow,    ///< The system dropped notifications.
            Unwatchable, ///< Changes below the folder `name` will be missed, because of `error`.
        };

        Kind kind = Kind::Changed;
        std::int64_t watch = 0;
        std::string name; ///< Relative to the watched folder.
        std::error_code error;
    };

    /// Throws `std::system_error` when the process is out of descriptors.
    FolderMonitor();
    ~FolderMonitor();

    /// Watches `folder` and its present and future sub-folders, under an id of the caller's choice. Links below it are
    /// not followed. Failures arrive as events.
    void add(std::int64_t watch, const std::string& folder);

    struct WaitOutcome {
        bool woken = false; ///< `wake` was called since the last wait.
        int result = 0;     ///< The system's answer to the wait: negative when it failed.
        std::error_code failure;
    };

    /// Sleeps until there may be events, or until `wake`. A wait that fails returns at once.
    WaitOutcome wait();
    /// False when the sleeper could not be told.
    bool wake();
    /// All that has happened so far. It does not block.
    std::vector<Event> takeEvents();

private:
    class Implementation;
    std::unique_ptr<Implementation> m_implementation;
};

} // namespace morvane
