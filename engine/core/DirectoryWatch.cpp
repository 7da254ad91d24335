/*
 * Carries folder changes from a watcher thread to the main thread. watch queues a request and
 * wakes the thread, which registers the folder and afterwards queues its events with the time they
 * were read. dispatchChanges takes those events, merges them by watch and file, and runs the
 * callbacks for files that have become quiet. The mutex covers only the two queues; the watches
 * and pending changes are touched by the main thread alone.
 */
#include "engine/core/DirectoryWatch.h"

#include "engine/core/Log.h"
#include "engine/platform/Thread.h"

#include <algorithm>
#include <iterator>

namespace morvane {
namespace {

constexpr std::chrono::seconds kQuietTime{1};
constexpr std::chrono::milliseconds kPauseAfterFailedWait{100};

DirectoryWatch* g_instance = nullptr;

bool isEditorScratchFile(std::string_view name) {
    return name.ends_with('~') || name.ends_with(".swp");
}

/// The system's names separate folders with "/", so a backslash belongs to a file name. A path would split there and
/// name another file, perhaps outside the watched folder, so such a change is not reported at all.
bool isNamedByAPath(std::string_view name) {
    return name.find('\\') == std::string_view::npos;
}

template <class T>
std::vector<T> takeAll(std::mutex& mutex, std::vector<T>& items) {
    // Swapping the list out keeps the lock short, and the items are handled without it.
    const std::lock_guard lock(mutex);
    return std::exchange(items, {});
}

} // namespace

// The thread is the last member, so the monitor, the mutex and the queues exist before it starts
// to use them.
DirectoryWatch::DirectoryWatch() : m_thread([this] { threadMain(); }) {
    g_instance = this;
}

DirectoryWatch* DirectoryWatch::instance() {
    return g_instance;
}

std::int64_t DirectoryWatch::watch(const Path& folder, Callback callback, Future<Unit>* started) {
    if (folder.root() == PathRoot::InMemory || !folder.isDirectory()) {
        logWarning("Tried to watch a directory that doesn't exist: {}", folder);
        return kNoWatch;
    }
    m_watches.push_back({folder, std::move(callback)});
    // Ids are positions counted from 1. Watches are never removed, so an id in a late event still
    // finds its folder.
    const auto id = static_cast<std::int64_t>(m_watches.size());

    WatchRequest request{.id = id, .folder = folder.toString(), .started = {}};
    // The future has to be taken before the request, and the promise in it, moves into the queue.
    if (started) *started = request.started.getFuture();
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
    if (!m_monitor.wake())
        logInfo("DirectoryWatch: Error triggering control event on watchDir for directory \"{}\"", folder);
    return id;
}

void DirectoryWatch::threadMain() {
    setCurrentThreadName("DirectoryWatch");
    for (;;) {
        const FolderMonitor::WaitOutcome waited = m_monitor.wait();
        if (m_shuttingDown) break;
        if (waited.woken) logVerbose("Control event in DirectoryWatch");
        if (waited.failure) {
            logSevere("Unknown error in DirectoryWatch wait: {} - Error code: {}", waited.result,
                      waited.failure.value());
            // A wait that fails returns at once; without a pause the thread would spin and flood the log.
            std::this_thread::sleep_for(kPauseAfterFailedWait);
        }
        // Events are read between taking and serving the requests, so a new watch never hears of earlier changes.
        std::vector<WatchRequest> requests = takeAll(m_mutex, m_requests);
        for (FolderMonitor::Event& event : m_monitor.takeEvents()) {
            const std::lock_guard lock(m_mutex);
            m_newEvents.push_back({std::move(event), Clock::now()});
        }
        // The promise is fulfilled after the folder is added, so whoever waits for it can rely on
        // later changes being seen.
        for (WatchRequest& request : requests) {
            m_monitor.add(request.id, request.folder);
            request.started.setValue();
        }
    }
}

void DirectoryWatch::merge(const ChangeEvent& event) {
    using Kind = FolderMonitor::Event::Kind;
    const auto& [kind, id, name, error] = event.event;
    if (kind == Kind::Overflow) {
        logSevere("Invalid result in overlapped results! Path: \"{}\"", watchOf(id).folder);
    } else if (kind == Kind::Unwatchable) {
        logSevere("Error watching folder. Path: \"{}\" Err: {}", watchOf(id).folder / name, error.message());
    } else if (!isEditorScratchFile(name) && isNamedByAPath(name)) {
        // A new entry starts as Removed, and one Changed event settles it, so a file deleted and
        // written anew in one burst is reported as Changed. Each event restarts the wait: after
        // events at 0 s and 0.8 s, the callback comes once 1.8 s have passed.
        PendingChange& change = m_pendingChanges[{id, watchOf(id).folder / name}];
        change.time = event.time;
        if (kind == Kind::Changed) change.type = FileChangeType::Changed;
    }
}

void DirectoryWatch::dispatchChanges() {
    for (const ChangeEvent& change : takeAll(m_mutex, m_newEvents))
        merge(change);

    const Clock::time_point now = Clock::now();
    const auto isQuiet = [now](const auto& pending) { return now - pending.second.time > kQuietTime; };
    // Quiet changes leave the pending map before any callback runs, so a callback may call back
    // into this object without disturbing the loop.
    decltype(m_pendingChanges) quiet;
    std::ranges::copy_if(m_pendingChanges, std::inserter(quiet, quiet.end()), isQuiet);
    std::erase_if(m_pendingChanges, isQuiet);

    for (const auto& [file, change] : quiet)
        watchOf(file.first).callback(file.second, change.type);
}

void DirectoryWatch::shutdown() {
    if (!m_thread.joinable()) return;
    logInfo("Shutting down DirectoryWatch");
    // The flag is set before the wake, so the thread finds it when its wait returns.
    m_shuttingDown = true;
    if (!m_monitor.wake()) logSevere("Error signaling shutdown of DirectoryWatch");
    m_thread.join();
    // No lock is needed once the thread has ended. The watches are kept, since a callback that
    // calls shutdown is itself stored among them and dispatchChanges may still have others to run.
    m_requests.clear();
    m_newEvents.clear();
    m_pendingChanges.clear();
    if (g_instance == this) g_instance = nullptr;
}

} // namespace morvane
