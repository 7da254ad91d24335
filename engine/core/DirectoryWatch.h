#pragma once

#include "engine/core/Clock.h"
#include "engine/core/Path.h"
#include "engine/core/async/Future.h"
#include "engine/platform/FolderMonitor.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace morvane {

enum class FileChangeType { Removed = 1, Changed = 2 };

/// Tells the main thread about changes in folders. A file is reported once it has been quiet for a second, so that an
/// editor's burst of writes gives one callback. All members are for the main thread.
class DirectoryWatch {
public:
    using Callback = std::function<void(const Path&, FileChangeType)>;
    static constexpr std::int64_t kNoWatch = -1;

    /// Starts the watcher thread and becomes the process-wide instance.
    DirectoryWatch();
    ~DirectoryWatch() { shutdown(); }

    /// Null when there is none, or after its `shutdown`.
    static DirectoryWatch* instance();

    /// Watches `folder` and all below it until `shutdown`. Returns the watch's id, or `kNoWatch` for what is not a
    /// folder on disk. Changes are seen from the moment that `started` completes.
    std::int64_t watch(const Path& folder, Callback callback, Future<Unit>* started = nullptr);

    /// Once a frame. The callbacks run inside it.
    void dispatchChanges();

    /// Stops the thread, and drops the changes that are not delivered yet.
    void shutdown();

private:
    struct Watch {
        Path folder;
        Callback callback;
    };
    struct WatchRequest {
        std::int64_t id;
        std::string folder;
        Promise<Unit> started;
    };
    struct ChangeEvent {
        FolderMonitor::Event event;
        Clock::time_point time;
    };
    struct PendingChange {
        FileChangeType type = FileChangeType::Removed;
        Clock::time_point time;
    };

    void threadMain();
    void merge(const ChangeEvent& event);
    const Watch& watchOf(std::int64_t id) const { return m_watches[static_cast<std::size_t>(id - 1)]; }

    std::deque<Watch> m_watches; ///< A callback may add to it while it runs.
    /// By watch and file. Two names that the file's root holds to be one, such as A.txt and a.txt under the roots that
    /// ship with the program, wait as one change, reported under the name seen first.
    std::map<std::pair<std::int64_t, Path>, PendingChange> m_pendingChanges;

    std::mutex m_mutex; ///< For the two hand-overs below.
    std::vector<WatchRequest> m_requests;
    std::vector<ChangeEvent> m_newEvents;

    FolderMonitor m_monitor;
    std::atomic<bool> m_shuttingDown = false;
    std::thread m_thread;
};

} // namespace morvane
