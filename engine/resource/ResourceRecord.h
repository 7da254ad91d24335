#pragma once

#include <atomic>

#include "engine/core/async/Unit.h"
#include "engine/core/observable/Observable.h"
#include "engine/resource/ResourceTypeEntry.h"

namespace morvane {

class ResMan;

/// The state of one resource, shared by all references to it.
class ResourceRecord {
public:
    struct Source {
        const ResourceLoader* loader;
        Path path;
    };

    ResourceRecord(ResMan& manager, std::shared_ptr<const ResourceTypeEntry> type, Path path)
        : m_manager(&manager), m_type(std::move(type)), m_path(std::move(path)) {}
    /// Leaves the object to the manager, which destroys it on the main thread.
    ~ResourceRecord();

    /// Null once the manager is gone.
    ResMan* manager() const { return m_manager; }
    const ResourceTypeEntry& type() const { return *m_type; }
    const Path& path() const { return m_path; }
    void* object() const { return m_object.load(std::memory_order_acquire); }
    bool hasFailed() const { return m_failed; }
    /// Whether the object was handed to the manager rather than loaded. The path is then only a name.
    bool isAdopted() const { return !m_path.isValid(); }
    /// Whether the adopted object belongs to someone else.
    bool isBorrowed() const { return m_borrowed; }
    Subject<Unit>& changedSubject() { return m_changed; }

    /// The file to read. Any loader's extension may stand in for the path's own, in the type's order of preference;
    /// but outside the shipped folders a file that exists as named is the one that the user means.
    std::optional<Source> findLoader() const;
    /// Null unless the processed cache holds a readable file that is newer than `source`.
    ResourceObject loadFromCache(const Path& source) const;
    /// Writes the object to the processed cache of `source` in the background.
    void saveCache(const Path& source);

private:
    friend class ResMan;

    std::atomic<ResMan*> m_manager;
    const std::shared_ptr<const ResourceTypeEntry> m_type;
    const Path m_path;
    Subject<Unit> m_changed;
    /// Mirrors `m_owner`, for readers that take no lock.
    std::atomic<void*> m_object = nullptr;
    std::atomic<bool> m_failed = false;
    bool m_borrowed = false;

    // The manager's lock guards the rest.
    ResourceObject m_owner;
    /// Of the background load under way.
    Cancellable m_cancellable = Cancellable::none();
    /// A load has started or an object is there.
    bool m_requested = false;
    bool m_changeQueued = false;
    bool m_refCounted = false;
    int m_useCount = 0;
};

} // namespace morvane
