#pragma once

#include <array>
#include <deque>
#include <memory>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/LocId.h"
#include "engine/core/Path.h"
#include "engine/core/async/Future.h"

namespace morvane {
class Executor;
struct StampDenseGrid;
} // namespace morvane

namespace zq {

using morvane::Path;
using morvane::StampDenseGrid;

/// The stamps that the volume tools stamp with: the active one, and the eight used last, kept in memory. Files are
/// read on the async pool, one task at a time, and the main thread only takes the finished grid. Main thread only.
class StampCache {
public:
    static constexpr int kRecentCount = 8;

    /// Tasks run on `executor`, which must outlive the cache; by default the async pool.
    StampCache();
    explicit StampCache(morvane::Executor& executor);
    /// Waits for a running task and drops its result.
    ~StampCache();

    /// Makes a stamp file the active stamp: at once when it is in memory, otherwise once it has been read. Until
    /// then the stamp that was active stays so, and a file that cannot be read leaves it in place with a toast.
    /// A path without a valid root clears the active stamp.
    void selectStamp(const Path& path);
    /// Drops the stamp from memory, as when its file is deleted. The active stamp stays.
    void forgetStamp(const Path& path);
    /// No stamp is active, as when a primitive shape is picked.
    void clearActive();

    /// Once a frame: takes a finished task's result and starts the next task.
    void update();
    /// Whether a task runs or waits.
    bool isBusy() const { return m_pending.valid() || m_wantedPath.isValid(); }

    const Path& activePath() const { return m_activePath; }
    /// Empty when no stamp is active.
    const std::shared_ptr<const StampDenseGrid>& activeGrid() const { return m_activeGrid; }
    /// The stamp that the user picked last, whether or not it has been read yet.
    const Path& selectedPath() const { return m_selectedPath; }

    /// The picked stamp's path, or null without one.
    nlohmann::json saveState() const;
    /// Picks the stamp that `saveState` gave, reading it in the background.
    void loadState(const nlohmann::json& node);
    /// Whether the picked stamp differs from the one last asked about, which the session state then saves.
    bool takeChanged();

    struct LoadedStamp {
        Path path;
        std::shared_ptr<const StampDenseGrid> grid;
    };
    struct FailedTask {
        morvane::LocId message;
    };
    using TaskResult = std::variant<LoadedStamp, FailedTask>;

private:
    struct RecentStamp {
        int32_t lastUse = -1; ///< -1 for an empty slot.
        Path path;
        std::shared_ptr<const StampDenseGrid> grid;
    };

    RecentStamp* findRecent(const Path& path);
    RecentStamp& insertRecent(const Path& path, std::shared_ptr<const StampDenseGrid> grid);
    void activate(const RecentStamp& slot);
    void onResult(TaskResult&& result);
    void startLoad(const Path& path);
    /// After a failed read, the brush keeps the stamp that it had, unless the user has picked another meanwhile.
    void keepActiveAfterFailure();

    morvane::Executor& m_executor;
    int32_t m_clock = 0; ///< The use stamp that the next filled or used slot gets.
    std::array<RecentStamp, kRecentCount> m_recent;
    Path m_activePath;
    std::shared_ptr<const StampDenseGrid> m_activeGrid;
    /// The stamp that the user picked last. A stamp read in the background becomes active only if it still is.
    Path m_selectedPath;
    /// A picked stamp whose read has not started; only the newest waits.
    Path m_wantedPath;
    /// The picked stamp as `takeChanged` last saw it.
    Path m_savedPath;
    /// The stamp whose read runs now.
    Path m_loadingPath;
    morvane::Future<TaskResult> m_pending;
};

/// Reads a stamp file, on any thread. A missing, unreadable or damaged file gives the toast's message.
StampCache::TaskResult loadStampFile(const Path& path);

} // namespace zq
