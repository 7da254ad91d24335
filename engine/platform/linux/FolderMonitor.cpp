/*
 * Reports changes anywhere below a set of folders, with one inotify instance shared by the watches
 * and an eventfd that ends a wait from outside. Adding a watch descends its tree and registers
 * each folder, since inotify does not look into subfolders. Waiting only sleeps; taking the events
 * reads the kernel's records, follows folders that come and go, and hands over the queue. The maps
 * and the queue have no lock, so those calls belong to one thread, while waking touches the
 * eventfd alone.
 */
#include "engine/platform/FolderMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <utility>

namespace morvane {
namespace {

constexpr std::uint32_t kAppeared = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kDisappeared = IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t kWritten = IN_MODIFY | IN_ATTRIB;
constexpr std::size_t kReadBufferBytes = 32768;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::string below(const std::string& folder, const std::string& name) {
    // The root of a watch has the empty name, so its entries get no leading slash: "" and "a" give
    // "a", while "a" and "b" give "a/b".
    return folder.empty() ? name : folder + '/' + name;
}

} // namespace

/// inotify watches single folders, and gives one descriptor to a folder however many of our watches cover it.
class FolderMonitor::Implementation {
public:
    Implementation() : m_wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (m_wakeUp < 0) throw std::system_error(lastError(), "eventfd");
    }

    ~Implementation() {
        close(m_wakeUp);
        if (m_inotify >= 0) close(m_inotify);
    }

    void add(std::int64_t watch, const std::string& folder) {
        // A user has only a few inotify instances, so one is taken when it is needed, and lacking it is not fatal.
        if (m_inotify < 0) m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_inotify < 0)
            return m_events.push_back({.kind = Event::Kind::Unwatchable, .watch = watch, .error = lastError()});
        m_roots[watch] = folder;
        addTree({watch, ""}, Contents::Known);
    }

    WaitOutcome wait() {
        pollfd sources[] = {{.fd = m_wakeUp, .events = POLLIN}, {.fd = m_inotify, .events = POLLIN}};
        WaitOutcome outcome;
        // Events already queued, such as an Unwatchable from add, must not wait for the next file
        // change, so the poll then returns at once.
        outcome.result = poll(sources, std::size(sources), m_events.empty() ? -1 : 0);
        // A signal that arrives meanwhile ends the wait early, which is no failure: the caller simply waits again.
        if (outcome.result < 0 && errno != EINTR) outcome.failure = lastError();
        eventfd_t wakeUps = 0;
        // The read sets the counter back to zero, so several wakes before one wait count as one;
        // being non-blocking, it fails at once when nobody woke.
        outcome.woken = eventfd_read(m_wakeUp, &wakeUps) == 0 && wakeUps > 0;
        return outcome;
    }

    bool wake() { return eventfd_write(m_wakeUp, 1) == 0; }

    std::vector<Event> takeEvents() {
        alignas(inotify_event) char buffer[kReadBufferBytes];
        for (ssize_t size; m_inotify >= 0 && (size = read(m_inotify, buffer, sizeof(buffer))) > 0;) {
            for (const char* at = buffer; at < buffer + size;) {
                const auto& record = *reinterpret_cast<const inotify_event*>(at);
                handle(record);
                at += sizeof(record) + record.len;
            }
        }
        return std::exchange(m_events, {});
    }

private:
    struct Place {
        std::int64_t watch;
        std::string name;
    };

    /// What a new folder holds arrived before it could be watched, and so is reported on finding it.
    enum class Contents { Known, New };

    void report(Event::Kind kind, const Place& place, std::error_code error = {}) {
        m_events.push_back({kind, place.watch, place.name, error});
    }

    void addTree(const Place& folder, Contents contents) {
        const std::string path = below(m_roots[folder.watch], folder.name);
        // Registered before the listing, so that an entry made in between is reported twice at
        // worst and not missed. A folder that is already watched gives its old descriptor again.
        const int descriptor =
            inotify_add_watch(m_inotify, path.c_str(), kAppeared | kDisappeared | kWritten | IN_ONLYDIR);
        if (descriptor < 0) {
            // A subfolder may be gone again before its turn, which is normal; a missing root is
            // reported.
            if (errno != ENOENT || folder.name.empty()) report(Event::Kind::Unwatchable, folder, lastError());
            return;
        }
        m_folders[descriptor][folder.watch] = folder.name;

        std::error_code error;
        for (std::filesystem::directory_iterator entry(path, error), end; entry != end; entry.increment(error)) {
            const Place child{folder.watch, below(folder.name, entry->path().filename())};
            if (contents == Contents::New) report(Event::Kind::Changed, child);
            // The link's own status is asked, so links to folders are not entered and cannot lead
            // in circles.
            if (std::filesystem::is_directory(entry->symlink_status(error))) addTree(child, contents);
        }
    }

    // A folder moved away keeps its kernel watches and would go on reporting under its old name.
    void removeTree(const Place& folder) {
        for (auto watched = m_folders.begin(); watched != m_folders.end();) {
            auto& [descriptor, names] = *watched;
            const auto name = names.find(folder.watch);
            // The slashes keep siblings apart: removing "a" matches "a/" and "a/b/" but not "ab/".
            if (name != names.end() && (name->second + '/').starts_with(folder.name + '/')) names.erase(name);
            // Another watch may still cover the folder, so the descriptor goes only with its last
            // name.
            if (names.empty()) {
                inotify_rm_watch(m_inotify, descriptor);
                watched = m_folders.erase(watched);
            } else {
                ++watched;
            }
        }
    }

    void handle(const inotify_event& record) {
        if (record.mask & IN_Q_OVERFLOW) return recoverFromOverflow();
        // The kernel has dropped this descriptor, as it does when the folder is deleted; hence
        // only a move away needs removeTree below.
        if (record.mask & IN_IGNORED) m_folders.erase(record.wd);
        const auto folder = m_folders.find(record.wd);
        // Records without a name concern the watched folder itself, and late ones may carry a
        // descriptor already erased.
        if (folder == m_folders.end() || record.len == 0) return;

        const auto names = folder->second; // A copy, as the trees change below.
        for (const auto& [watch, folderName] : names) {
            const Place place{watch, below(folderName, record.name)};
            report(record.mask & kDisappeared ? Event::Kind::Removed : Event::Kind::Changed, place);
            if ((record.mask & IN_ISDIR) && (record.mask & kAppeared))
                addTree(place, Contents::New);
            else if ((record.mask & IN_ISDIR) && (record.mask & IN_MOVED_FROM))
                removeTree(place);
        }
    }

    /// The lost records may have announced new folders.
    void recoverFromOverflow() {
        for (const auto& [watch, root] : m_roots) {
            report(Event::Kind::Overflow, {watch, ""});
            addTree({watch, ""}, Contents::Known);
        }
    }

    const int m_wakeUp;
    int m_inotify = -1;
    std::map<std::int64_t, std::string> m_roots;
    /// For each descriptor, the folder's name in each watch that covers it.
    std::map<int, std::map<std::int64_t, std::string>> m_folders;
    std::vector<Event> m_events;
};

FolderMonitor::FolderMonitor() : m_implementation(std::make_unique<Implementation>()) {}

FolderMonitor::~FolderMonitor() = default;

void FolderMonitor::add(std::int64_t watch, const std::string& folder) {
    m_implementation->add(watch, folder);
}

FolderMonitor::WaitOutcome FolderMonitor::wait() {
    return m_implementation->wait();
}

bool FolderMonitor::wake() {
    return m_implementation->wake();
}

std::vector<FolderMonitor::Event> FolderMonitor::takeEvents() {
    return m_implementation->takeEvents();
}

} // namespace morvane
