#pragma once

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "engine/core/async/ConcurrencyLimitedExecutor.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/ResourceTypeEntry.h"

namespace morvane {

/// The process's resource manager. It keeps one record for each type and path, loads it, and destroys objects and tells
/// observers on the main thread. Members may be called on any thread unless they say otherwise; no load, finish or
/// destructor runs under its lock.
class ResMan {
public:
    using Record = ResourceRecord;
    using RecordPtr = std::shared_ptr<Record>;
    using TypeEntry = ResourceTypeEntry;
    using TypePtr = std::shared_ptr<const TypeEntry>;
    using Loader = ResourceLoader;

    /// Background loads take at most half of the hardware threads, on the async pool, which must outlive the manager.
    ResMan();
    /// Waits for the loads that are running. References that outlive the manager have no object.
    ~ResMan();
    ResMan(const ResMan&) = delete;
    ResMan& operator=(const ResMan&) = delete;

    /// Null when there is none.
    static ResMan* instance();

    /// Adds loaders for `T`, before any such resource is asked for; only the first call's options count.
    /// `load(const Path&, const Cancellable&)` gives a unique or shared pointer to `T`.
    template <class T, class Load>
    void registerResourceType(ResourceTypeOptions options, const std::vector<std::string>& extensions, Load load) {
        const auto untypedLoad = [load](const Path& path, const Cancellable& cancellable) {
            return std::shared_ptr<T>(load(path, cancellable));
        };
        addLoaders(resourceTypeId<T>(), std::move(options), extensions, {.load = untypedLoad});
    }

    /// The same in two stages: `load` gives a pointer to any data, and `finish(Data&)` the pointer to `T`.
    template <class T, class Load, class Finish>
    void registerResourceType(ResourceTypeOptions options, const std::vector<std::string>& extensions, Load load,
                              Finish finish) {
        using Data = typename std::invoke_result_t<Load, const Path&, const Cancellable&>::element_type;
        const auto untypedFinish = [finish](void* data) {
            return std::shared_ptr<T>(finish(*static_cast<Data*>(data)));
        };
        addLoaders(resourceTypeId<T>(), std::move(options), extensions, {.load = load, .finish = untypedFinish});
    }

    /// `type` comes from `resourceTypeId`.
    TypePtr findType(const std::type_info& type) const;
    TypePtr findTypeByName(std::string_view name) const;

    /// Null for a request that cannot name a resource. A plain request starts the load; a reference-counted record
    /// waits for its first use.
    RecordPtr getRecord(const TypePtr& type, const Path& path, bool refCounted);
    void bindRef(const std::type_info& type, const Path& path, ResRefBase& reference);
    /// A reference to the resource of class `T` at `path`. A reference-counted record loads once a
    /// `RefCountedResRef` of it holds a use.
    template <class T>
    ResRef<T> getRef(const Path& path, bool refCounted = false) {
        return ResRef<T>(getRecord(findType(resourceTypeId<T>()), path, refCounted));
    }

    /// Makes a resource of an object that was built in memory. It goes when its last reference does.
    template <class T>
    ResRef<T> adopt(std::shared_ptr<T> object, std::string_view name = {}) {
        return ResRef<T>(adoptObject(resourceTypeId<T>(), std::move(object), name, false));
    }
    template <class T>
    ResRef<T> adopt(std::unique_ptr<T> object, std::string_view name = {}) {
        return adopt(std::shared_ptr<T>(std::move(object)), name);
    }
    /// The same for an object that stays its owner's, and must outlive the references.
    template <class T>
    ResRef<T> adoptBorrowed(T& object, std::string_view name = {}) {
        return ResRef<T>(adoptObject(resourceTypeId<T>(), ResourceObject(ResourceObject(), &object), name, true));
    }

    /// Does nothing when the record is loaded, loading or has failed.
    void startAsyncLoad(const RecordPtr& record);
    /// The record's object, loaded on this thread if it has none yet; null on failure.
    void* loadSync(const RecordPtr& record);
    template <class T>
    const T* loadSync(const ResRef<T>& reference) {
        return static_cast<const T*>(loadSync(reference.record()));
    }
    /// Cancels the load or destroys the object, and tells the observers, on this thread.
    void unload(const RecordPtr& record);
    /// Reads the file again, also when the last attempt failed.
    void reload(const RecordPtr& record);

    /// Main thread, once per frame: unloads what lost its last use, and tells observers what changed.
    void processChanges();
    /// Background loads that have started and have not yet completed on the main thread.
    int pendingLoads() const { return m_pendingLoads; }
    /// From now on the results of background loads are dropped. Main thread.
    void setQuitting() { m_quitting = true; }
    /// Cancels the background loads and fails all later ones. True once none is pending. Main thread.
    bool cancelAll();
    /// Destroys every object, also those that background jobs still hold, for use before what they depend on goes
    /// away. Main thread.
    void unloadAll();

private:
    friend class ResRefBase;
    friend class ResourceRecord;

    struct AsyncLoadResult;

    void addLoaders(const std::type_info& type, ResourceTypeOptions options, const std::vector<std::string>& extensions,
                    const Loader& loader);
    /// Needs the lock.
    std::shared_ptr<TypeEntry> addType(ResourceTypeOptions options, const std::type_info& type);
    RecordPtr adoptObject(const std::type_info& type, ResourceObject object, std::string_view name, bool borrowed);
    std::vector<RecordPtr> liveRecords() const;
    void load(const RecordPtr& record);

    static AsyncLoadResult read(const Record& record, const Cancellable& cancellable);
    /// The worker's half of a background load.
    static AsyncLoadResult doAsyncLoad(const Record& record, const Cancellable& cancellable);
    void finishAsyncLoad(const RecordPtr& record, AsyncLoadResult result, const Cancellable& cancellable);
    bool install(const RecordPtr& record, const AsyncLoadResult& result, const Cancellable& cancellable);

    void acquire(const RecordPtr& record);
    void release(const RecordPtr& record);
    void onRecordDestroyed(Record& record);
    void destroyLater(ResourceObject object);

    // These need the lock.
    void queueChange(const RecordPtr& record);
    static ResourceObject takeObject(Record& record);

    /// Recursive, because dropping a record under it leads back here.
    mutable std::recursive_mutex m_mutex;
    /// In the order they were registered.
    std::vector<std::shared_ptr<TypeEntry>> m_types;
    std::unordered_map<std::string, std::shared_ptr<TypeEntry>> m_typesByName;
    std::unordered_map<std::type_index, std::shared_ptr<TypeEntry>> m_typesByTypeInfo;
    /// One record for each type that the path was asked for as. Adopted ones are listed under their rootless names.
    std::unordered_map<Path, std::vector<std::weak_ptr<Record>>> m_records;
    std::vector<RecordPtr> m_keptRecords;
    std::vector<std::weak_ptr<Record>> m_changedRecords;
    std::vector<ResourceObject> m_returnedObjects;
    std::atomic<int> m_pendingLoads = 0;
    bool m_cancelled = false;
    bool m_quitting = false;
    ConcurrencyLimitedExecutor m_resourceExecutor;
};

/// An object of this type, at namespace scope in the module that owns a resource type, adds to what
/// `registerResourceTypes` does.
struct ResourceTypeRegistration {
    explicit ResourceTypeRegistration(void (*registerType)(ResMan&));
};

/// Registers the types of all modules in the program. Called once, right after the manager is created.
void registerResourceTypes(ResMan& resources);

} // namespace morvane
