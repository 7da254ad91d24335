/*
 * Keeps the records of resources by path and type, and loads, shares and unloads their objects. An
 * asynchronous load goes from startAsyncLoad to read on a worker, then to finishAsyncLoad on the
 * main thread, where install puts the object into the record; loadSync takes the same steps on the
 * calling thread. Changes are queued on the way, and processChanges later tells the listeners and
 * destroys objects no longer used. The lists and the records' load state are guarded by m_mutex,
 * which is released before objects are destroyed or listeners called in unload and processChanges.
 */
#include "engine/resource/ResMan.h"

#include <algorithm>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Thread.h"
#include "engine/resource/ResourceRecord.h"

namespace morvane {

namespace {

std::atomic<ResMan*> g_instance = nullptr;

// A local static is built on first use, so registrations made while other files' globals are being
// constructed find the list ready.
std::vector<void (*)(ResMan&)>& typeRegistrations() {
    static std::vector<void (*)(ResMan&)> registrations;
    return registrations;
}

/// A loader that throws has failed like one that gives null.
template <class Step>
ResourceObject runLoaderStep(const Path& path, Step step) {
    try {
        return step();
    } catch (const std::exception& error) {
        logWarning("Loading '{}' failed: {}", path, error.what());
        return nullptr;
    }
}

} // namespace

// What a load carries from its reading step to its finishing step. The source stays with it
// because finish needs the loader, and saving to the cache needs the path.
struct ResMan::AsyncLoadResult {
    void finish() {
        if (!object || !source->loader->finish) return;
        // The loader's result replaces the object. If it gives null or throws, the object is gone
        // and the load counts as failed.
        object = runLoaderStep(source->path, [&] { return source->loader->finish(object.get()); });
    }

    std::optional<Record::Source> source;
    ResourceObject object;
    bool missedCache = false;
};

// Loads take at most half of the hardware threads, but at least one: 8 threads give 4, and a
// single one gives 1 and not 0.
ResMan::ResMan() : m_resourceExecutor(asyncExecutor(), std::max(1, static_cast<int>(hardwareThreadCount()) / 2)) {
    MORVANE_ASSERT(!instance(), "There is a resource manager already");
    g_instance = this;
}

// The order matters: loads are cancelled first, the running ones awaited, and only then are
// objects unloaded. Records may outlive the manager, so their pointer to it is cleared; a load
// step still queued for the main thread sees the null and returns.
ResMan::~ResMan() {
    cancelAll();
    m_resourceExecutor.helpUntilIdle();
    unloadAll();
    for (const RecordPtr& record : liveRecords()) {
        record->m_manager = nullptr;
    }
    g_instance = nullptr;
}

ResMan* ResMan::instance() {
    return g_instance;
}

void ResMan::addLoaders(const std::type_info& type, ResourceTypeOptions options,
                        const std::vector<std::string>& extensions, const Loader& loader) {
    const std::lock_guard lock(m_mutex);
    const auto known = m_typesByTypeInfo.find(type);
    // The options count only when a type is first registered; later calls just add loaders to the
    // existing entry.
    const std::shared_ptr<TypeEntry> entry =
        known == m_typesByTypeInfo.end() ? addType(std::move(options), type) : known->second;
    entry->addLoader(extensions, loader);
}

// Expects the caller to hold m_mutex. If two types share a name, the name keeps leading to the
// first.
std::shared_ptr<ResMan::TypeEntry> ResMan::addType(ResourceTypeOptions options, const std::type_info& type) {
    auto entry = std::make_shared<TypeEntry>(TypeEntry{std::move(options), type});
    m_types.push_back(entry);
    m_typesByName.try_emplace(entry->name, entry);
    m_typesByTypeInfo.try_emplace(type, entry);
    return entry;
}

ResMan::TypePtr ResMan::findType(const std::type_info& type) const {
    const std::lock_guard lock(m_mutex);
    const auto entry = m_typesByTypeInfo.find(type);
    return entry == m_typesByTypeInfo.end() ? nullptr : entry->second;
}

ResMan::TypePtr ResMan::findTypeByName(std::string_view name) const {
    const std::lock_guard lock(m_mutex);
    const auto entry = m_typesByName.find(std::string(name));
    return entry == m_typesByName.end() ? nullptr : entry->second;
}

ResMan::RecordPtr ResMan::getRecord(const TypePtr& type, const Path& path, bool refCounted) {
    if (!type || !path.isValid() || path.relative().empty()) return nullptr;

    std::unique_lock lock(m_mutex);
    RecordPtr record;
    // Walks a copy of the list: letting go of a candidate of another type may end its record, and
    // onRecordDestroyed edits the list itself.
    for (const auto& listed : std::vector(m_records[path])) {
        if (RecordPtr candidate = listed.lock(); candidate && candidate->m_type == type) record = std::move(candidate);
    }
    // A record that is not counted also serves a request for a counted one, and stays as it is.
    // The other way round, the code goes on to switch counting off and load.
    if (record && (refCounted || !record->m_refCounted)) return record;
    if (!record) {
        record = std::make_shared<Record>(*this, type, path);
        m_records[path].push_back(record);
        if (!refCounted) m_keptRecords.push_back(record);
    }
    record->m_refCounted = refCounted;
    lock.unlock();

    // A counted record is not loaded here; its first acquire does that.
    if (!refCounted) load(record);
    return record;
}

void ResMan::bindRef(const std::type_info& type, const Path& path, ResRefBase& reference) {
    reference = ResRefBase(getRecord(findType(type), path, false));
}

ResMan::RecordPtr ResMan::adoptObject(const std::type_info& type, ResourceObject object, std::string_view name,
                                      bool borrowed) {
    if (!object) return nullptr;
    // Adoption needs no loader, so a class that has none may be adopted too.
    TypePtr entry = findType(type);
    // This entry serves the one record and is not added to the registry.
    if (!entry) entry = std::make_shared<TypeEntry>(TypeEntry{{}, type});

    auto record = std::make_shared<Record>(*this, std::move(entry), Path(PathRoot::Invalid, name));
    record->m_object = object.get();
    record->m_owner = std::move(object);
    // Marked as requested, so that startAsyncLoad does not try to load an object that came from
    // outside.
    record->m_requested = true;
    record->m_borrowed = borrowed;
    const std::lock_guard lock(m_mutex);
    m_records[record->path()].push_back(record);
    return record;
}

// Returns owning pointers, so the caller can walk the records without the lock and none of them
// ends meanwhile.
std::vector<ResMan::RecordPtr> ResMan::liveRecords() const {
    const std::lock_guard lock(m_mutex);
    std::vector<RecordPtr> live;
    for (const auto& [path, records] : m_records) {
        for (const auto& listed : records) {
            if (RecordPtr record = listed.lock()) live.push_back(std::move(record));
        }
    }
    return live;
}

void ResMan::load(const RecordPtr& record) {
    if (record->type().async) {
        startAsyncLoad(record);
    } else {
        loadSync(record);
    }
}

// Runs on a worker or on the calling thread and leaves the record unchanged. For raw assets of a
// type with a processed cache it tries the cache first; a miss or an exception there falls back to
// the loader and is noted, so that the caller writes the cache after installing.
ResMan::AsyncLoadResult ResMan::read(const Record& record, const Cancellable& cancellable) {
    AsyncLoadResult result{.source = record.findLoader()};
    if (!result.source) {
        logWarning("Unable to find loader for {} resource at path '{}'.  File may not exist.", record.type().name,
                   record.path().relative());
        return result;
    }

    const Path& path = result.source->path;
    if (record.type().manager->usesProcessedCache() && path.root() == PathRoot::RawAssetsDirectory) {
        result.object = runLoaderStep(path, [&] { return record.loadFromCache(path); });
        if (result.object) return result;
        result.missedCache = true;
    }
    result.object = runLoaderStep(path, [&] { return result.source->loader->load(path, cancellable); });
    return result;
}

// Gives null for a record that has failed, until reload clears the mark.
void* ResMan::loadSync(const RecordPtr& record) {
    if (!record || record->manager() != this || record->hasFailed()) return nullptr;
    if (void* object = record->object()) return object;

    {
        const std::lock_guard lock(m_mutex);
        // An asynchronous load still under way is called off, so that its result is dropped when
        // it reaches the main thread.
        record->m_cancellable.cancelIfSet();
    }
    const Cancellable cancellable;
    AsyncLoadResult result = read(*record, cancellable);
    result.finish();
    if (!result.object) {
        record->m_failed = true;
        return nullptr;
    }
    if (install(record, result, cancellable) && result.missedCache) record->saveCache(result.source->path);
    // Another load may have won the race in install, so the record's object is returned and not
    // this load's own.
    return record->object();
}

void ResMan::startAsyncLoad(const RecordPtr& record) {
    // The load ends on the record's manager: one of another manager, or of one that has stopped, would stay pending.
    if (!record || record->manager() != this) return;
    std::unique_lock lock(m_mutex);
    // Comes before the check for m_cancelled, so a load already requested is not marked as failed
    // by a second request.
    if (record->m_requested) return;
    if (m_cancelled) record->m_failed = true;
    if (record->hasFailed()) return;

    const Cancellable cancellable;
    record->m_requested = true;
    record->m_cancellable = cancellable;
    // Counted under the lock before the task exists, and taken back only after the main-thread
    // step, so cancelAll does not report idle in between.
    ++m_pendingLoads;
    lock.unlock();

    // The task holds the record but not the manager. Only on the main thread does it ask the
    // record for its manager, which may be gone by then.
    m_resourceExecutor.add([record, cancellable] {
        AsyncLoadResult result = doAsyncLoad(*record, cancellable);
        mainThreadExecutor().add([record, cancellable, result = std::move(result)]() mutable {
            ResMan* manager = record->manager();
            if (!manager) return;
            manager->finishAsyncLoad(record, std::move(result), cancellable);
            --manager->m_pendingLoads;
        });
    });
}

ResMan::AsyncLoadResult ResMan::doAsyncLoad(const Record& record, const Cancellable& cancellable) {
    return cancellable.isCancelled() ? AsyncLoadResult() : read(record, cancellable);
}

void ResMan::finishAsyncLoad(const RecordPtr& record, AsyncLoadResult result, const Cancellable& cancellable) {
    // A cancelled load is not marked as failed, so the record can still be loaded again.
    if (m_quitting || cancellable.isCancelled()) return;
    result.finish();
    if (!result.object) {
        logWarning("Failed to load {} asset asynchronously: {}", record->type().name, record->path().relative());
        record->m_failed = true;
    } else if (install(record, result, cancellable) && result.missedCache) {
        record->saveCache(result.source->path);
    }
}

// Fails when the load was cancelled meanwhile or another one came first; the surplus object goes with the result.
bool ResMan::install(const RecordPtr& record, const AsyncLoadResult& result, const Cancellable& cancellable) {
    const std::lock_guard lock(m_mutex);
    if (record->m_owner || cancellable.isCancelled()) return false;
    // loadSync does not set this beforehand; without it a later startAsyncLoad would read the file
    // again.
    record->m_requested = true;
    record->m_owner = result.object;
    // The release order lets a thread that reads the pointer with acquire order see the finished
    // object behind it.
    record->m_object.store(result.object.get(), std::memory_order_release);
    queueChange(record);
    return true;
}

// Expects m_mutex to be held. It returns the owner and does not destroy it, so the caller can
// choose when the object ends. Clearing m_requested lets the record be loaded again.
ResourceObject ResMan::takeObject(Record& record) {
    record.m_requested = false;
    record.m_cancellable.cancelIfSet();
    record.m_object = nullptr;
    return std::exchange(record.m_owner, nullptr);
}

void ResMan::unload(const RecordPtr& record) {
    if (!record) return;
    std::unique_lock lock(m_mutex);
    // This also cancels a load under way, even if there is no object to unload yet.
    ResourceObject object = takeObject(*record);
    if (!object) return;
    queueChange(record);
    lock.unlock();

    // Destroyed after unlocking, as the object's destructor may itself reach back into the manager
    // or take long.
    object.reset();
    record->m_changed.notify({});
}

// The failure mark is cleared because both ways of loading refuse a failed record. Adopted objects
// have no file to load from and are left alone.
void ResMan::reload(const RecordPtr& record) {
    if (!record || record->manager() != this || record->isAdopted()) return;
    unload(record);
    record->m_failed = false;
    load(record);
}

void ResMan::acquire(const RecordPtr& record) {
    std::unique_lock lock(m_mutex);
    // Only the step from 0 to 1 starts a load. It goes to the background whatever the type's async
    // option says.
    if (!record->m_refCounted || ++record->m_useCount != 1) return;
    lock.unlock();
    startAsyncLoad(record);
}

// The last release only queues the record. If acquire comes again before processChanges, the count
// is 1 there and the object stays without a new load.
void ResMan::release(const RecordPtr& record) {
    const std::lock_guard lock(m_mutex);
    if (record->m_refCounted && --record->m_useCount == 0) queueChange(record);
}

void ResMan::onRecordDestroyed(Record& record) {
    const std::lock_guard lock(m_mutex);
    destroyLater(takeObject(record));
    const auto listed = m_records.find(record.path());
    if (listed == m_records.end()) return;
    // Erases every expired entry under this path, not just that of the record passed in.
    std::erase_if(listed->second, [](const auto& other) { return other.expired(); });
    if (listed->second.empty()) m_records.erase(listed);
}

void ResMan::destroyLater(ResourceObject object) {
    const std::lock_guard lock(m_mutex);
    if (object) m_returnedObjects.push_back(std::move(object));
}

// The flag keeps a record in the queue once, however often it changes before processChanges.
// Expects m_mutex to be held.
void ResMan::queueChange(const RecordPtr& record) {
    if (!std::exchange(record->m_changeQueued, true)) m_changedRecords.push_back(record);
}

void ResMan::processChanges() {
    std::unique_lock lock(m_mutex);
    std::vector<ResourceObject> unused = std::exchange(m_returnedObjects, {});
    std::vector<RecordPtr> changed;
    for (const auto& queued : std::exchange(m_changedRecords, {})) {
        RecordPtr record = queued.lock();
        if (!record) continue;
        if (record->m_refCounted && record->m_useCount == 0) unused.push_back(takeObject(*record));
        // Cleared under the lock and before the listeners run, so a change that one of them causes
        // is queued for the next call.
        record->m_changeQueued = false;
        changed.push_back(std::move(record));
    }
    lock.unlock();

    unused.clear();
    for (const RecordPtr& record : changed) {
        record->m_changed.notify({});
    }
}

bool ResMan::cancelAll() {
    // liveRecords locks the same mutex again on this thread, so it has to be a recursive one.
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    for (const RecordPtr& record : liveRecords()) {
        record->m_cancellable.cancelIfSet();
    }
    // False while a started load has yet to take its main-thread step.
    return m_pendingLoads == 0;
}

void ResMan::unloadAll() {
    // A cache write shares the object it writes and returns it only when done.
    m_resourceExecutor.helpUntilIdle();
    for (const RecordPtr& record : liveRecords()) {
        unload(record);
    }
    // A returned object may hold the last reference to another resource, but that one has no object any more.
    processChanges();
}

// Only stores the function, since no manager need exist yet; registerResourceTypes calls the
// stored functions later, in the order they were added.
ResourceTypeRegistration::ResourceTypeRegistration(void (*registerType)(ResMan&)) {
    typeRegistrations().push_back(registerType);
}

void registerResourceTypes(ResMan& resources) {
    for (const auto registerType : typeRegistrations()) {
        registerType(resources);
    }
}

} // namespace morvane
