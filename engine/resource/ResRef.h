#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "engine/core/Path.h"
#include "engine/core/observable/Subscription.h"

namespace morvane {

class ResourceRecord;

/// The identity under which resources of class `T` are registered. `T` may be incomplete, so that code can pass
/// references around without knowing the class.
template <class T>
const std::type_info& resourceTypeId() {
    return typeid(std::type_identity<T>);
}

/// A share in the manager's record of one resource, or in nothing. It may be copied and dropped on any thread.
class ResRefBase {
public:
    ResRefBase() = default;
    explicit ResRefBase(std::shared_ptr<ResourceRecord> record) : m_record(std::move(record)) {}
    ResRefBase(const ResRefBase& other) : m_record(other.m_record) {}
    ResRefBase(ResRefBase&& other) noexcept : m_record(other.takeRecord()) {}
    ResRefBase& operator=(const ResRefBase& other);
    ResRefBase& operator=(ResRefBase&& other) noexcept;
    ~ResRefBase() { takeRecord(); }

    /// True when it names no resource. One that names a resource still has no object while that loads, or if it fails.
    bool empty() const { return !m_record; }
    bool hasFailed() const;
    /// The path that was asked for, whichever file was read.
    const Path& path() const;
    const std::shared_ptr<ResourceRecord>& record() const { return m_record; }

    bool operator==(const ResRefBase& other) const { return m_record == other.m_record; }

protected:
    ResRefBase(const std::type_info& type, const Path& path, bool refCounted);

    /// From now on the reference holds one use of whichever record it shares.
    void holdUse();
    void* object() const;
    Subscription subscribeToObject(std::function<void(const void*)> callback) const;

private:
    void acquire();
    void release();
    std::shared_ptr<ResourceRecord> takeRecord() noexcept {
        if (m_holdsUse) release();
        return std::move(m_record);
    }

    std::shared_ptr<ResourceRecord> m_record;
    bool m_holdsUse = false;
};

/// A reference to a resource of class `T`. Asking by path loads the resource, which then stays until shutdown.
template <class T>
class ResRef : public ResRefBase {
public:
    ResRef() = default;
    explicit ResRef(std::shared_ptr<ResourceRecord> record) : ResRefBase(std::move(record)) {}
    /// A path below the raw assets. The extension may be left out. `ResMan::getRef` takes any path.
    explicit ResRef(std::string_view name) : ResRef(Path(PathRoot::RawAssetsDirectory, name), false) {}

    /// Null while nothing is loaded. The object may go at the manager's next `processChanges` or `unload`.
    const T* get() const { return getMutable(); }
    const T* operator->() const { return get(); }
    /// For whoever built the object and handed it to the manager.
    T* getMutable() const { return static_cast<T*>(object()); }

    /// Calls back with the new object, or with null, after each load and unload.
    Subscription subscribe(std::function<void(const T*)> callback) const {
        return subscribeToObject(
            [callback = std::move(callback)](const void* object) { callback(static_cast<const T*>(object)); });
    }

protected:
    ResRef(const Path& path, bool refCounted) : ResRefBase(resourceTypeId<T>(), path, refCounted) {}
};

/// A reference that holds a use. A resource that only these have asked for loads in the background and stays while any
/// of them lives.
template <class T>
class RefCountedResRef : public ResRef<T> {
public:
    RefCountedResRef() { this->holdUse(); }
    RefCountedResRef(const ResRef<T>& other) : ResRef<T>(other) { this->holdUse(); }
    RefCountedResRef(const RefCountedResRef& other) : ResRef<T>(other) { this->holdUse(); }
    explicit RefCountedResRef(std::shared_ptr<ResourceRecord> record) : ResRef<T>(std::move(record)) {
        this->holdUse();
    }
    explicit RefCountedResRef(std::string_view name) : ResRef<T>(Path(PathRoot::RawAssetsDirectory, name), true) {
        this->holdUse();
    }
    RefCountedResRef& operator=(const RefCountedResRef&) = default;
};

} // namespace morvane
