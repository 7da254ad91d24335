#pragma once

#include <unordered_map>
#include <unordered_set>

#include "engine/core/Path.h"
#include "engine/core/async/Future.h"
#include "engine/core/observable/Observable.h"
#include "engine/entity/System.h"

namespace morvane {

/// Listings of folders as observable values. They are read in the background and published on the main thread, and
/// observers hear only of real changes.
class DirectoryCacheSystem final : public System<DirectoryCacheSystem> {
public:
    /// The visible sub-folders, then all files.
    using Listing = std::vector<Path>;

    /// Empty until the folder has been read; the first request has that done.
    IObservableValue<Listing>& listing(const Path& folder);
    /// Has a folder of the cache read again at the next update.
    void markDirty(const Path& folder);
    bool isLoaded(const Path& folder) const;

    void _onUpdate(float seconds) override;
    bool _onStop() override;

private:
    /// Shared with the steps under way, which may outlive the system.
    struct Published {
        EditableValue<Listing> listing;
        bool loaded = false;
    };

    struct DirectoryCacheEntry {
        Future<Unit> pending;
        std::shared_ptr<Published> published = std::make_shared<Published>();
    };

    void refresh(const Path& folder);

    std::unordered_map<Path, DirectoryCacheEntry> m_cache;
    std::unordered_set<Path> m_dirty;
};

} // namespace morvane
