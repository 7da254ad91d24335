#include "engine/entity/DirectoryCacheSystem.h"

#include <algorithm>
#include <utility>

#include "engine/core/async/ProcessExecutors.h"

namespace morvane {

namespace {

DirectoryCacheSystem::Listing listFolder(const Path& folder) {
    DirectoryCacheSystem::Listing listing = folder.getSubdirectories();
    std::ranges::move(folder.listFiles(), std::back_inserter(listing));
    return listing;
}

} // namespace

IObservableValue<DirectoryCacheSystem::Listing>& DirectoryCacheSystem::listing(const Path& folder) {
    const auto [entry, isNew] = m_cache.try_emplace(folder);
    if (isNew) markDirty(folder);
    return entry->second.published->listing;
}

void DirectoryCacheSystem::markDirty(const Path& folder) {
    if (m_cache.contains(folder)) m_dirty.insert(folder);
}

bool DirectoryCacheSystem::isLoaded(const Path& folder) const {
    const auto entry = m_cache.find(folder);
    return entry != m_cache.end() && entry->second.published->loaded;
}

void DirectoryCacheSystem::_onUpdate(float) {
    for (const Path& folder : std::exchange(m_dirty, {})) {
        refresh(folder);
    }
}

bool DirectoryCacheSystem::_onStop() {
    return std::ranges::none_of(m_cache, [](const auto& item) {
        const Future<Unit>& pending = item.second.pending;
        return pending.valid() && !pending.isReady();
    });
}

// Each refresh continues the one before, failed or not, so that listings are published in the order they were read.
void DirectoryCacheSystem::refresh(const Path& folder) {
    DirectoryCacheEntry& entry = m_cache.at(folder);
    Future<Unit> previous = entry.pending.valid() ? std::move(entry.pending) : makeFuture(Unit{});
    entry.pending = previous.via(asyncExecutor())
                        .thenTry([folder](Try<Unit>) { return listFolder(folder); })
                        .via(mainThreadExecutor())
                        .thenValue([published = entry.published](Listing listing) {
                            published->loaded = true;
                            if (listing != published->listing.get()) published->listing.set(std::move(listing));
                        });
}

} // namespace morvane
