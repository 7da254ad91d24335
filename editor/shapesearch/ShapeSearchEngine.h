#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetTable.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/math/Pose.h"
#include "engine/ml/ShapeEncoder.h"

namespace zq {
class Editor;
}
namespace meshio {
class ExportProgressTracker;
}

namespace zq::shape_search {

enum class EngineState : int32_t {
    Busy = 0,        ///< A listing or a shape query runs on the async pool.
    Ready = 1,       ///< Idle; `results` holds the last matches or is null.
    QueryFailed = 2, ///< The last listing or query ended with an error.
    ServerIssues = 3 ///< Downloads have failed too often in a row.
};

/// The analytics correlation identifier of one search.
using SearchId = std::array<uint8_t, 16>;

/// The result of one listing or query.
struct RetrievalState {
    std::vector<FoundAsset> matches;
    bool fromQuery = false;
    SearchId searchId{};
};

/// Renders the thumbnail of a local asset: the selection, framed, into the PNG at the path it is given. Supplied by
/// the application, which owns the renderer.
using ThumbnailRenderer = std::function<morvane::Future<morvane::Result>(const morvane::Path& png)>;

/// Writes the selection into `root` as the asset `name` of `category` ("misc" when empty): its volume file, carrying
/// `encoding`, and its thumbnail beside it. Gives the futures of the export and of the thumbnail, in that order; a step
/// that throws as it starts gives a future of that exception. The category's folder stays even when a step fails.
std::vector<morvane::Future<morvane::Result>> saveLocalAsset(const morvane::Path& root, std::string_view name,
                                                             std::string_view category, zq::Editor& editor,
                                                             const ThumbnailRenderer& thumbnail,
                                                             const QueryEncoding& encoding,
                                                             std::shared_ptr<meshio::ExportProgressTracker> progress);

/// The shape search: encodes the selection's point cloud under 24 orientations, searches the database on the async
/// pool, fetches the files of matches and saves the selection as a local asset. Every operation is called on the main
/// thread and returns at once.
class ShapeSearchEngine {
public:
    /// After this many failed downloads in a row no download starts until a reset.
    static constexpr int32_t kMaxConsecutiveFailures = 18;
    static constexpr int64_t kFetchLimitMs = 20'000;

    static ShapeSearchEngine& instance();

    /// The results when Ready, which the engine then forgets; null in every other state.
    std::unique_ptr<RetrievalState> takeResults();
    /// Starts the listing of every record. "!Engine is already processing a query" while Busy.
    morvane::Result setDefaultQuery(const SearchId& searchId);
    /// Starts a shape query of the x, y, z `points`; an empty cloud resets instead.
    morvane::Result setQuery(std::vector<float> points, const SearchId& searchId);
    /// Drops the results and leaves ServerIssues.
    morvane::Result resetQuery();
    /// The local file of a match's asset once it is there, an empty path when it cannot be had. A local match's path
    /// in the library is given as it is, without looking.
    morvane::Future<morvane::Path> fetchAsset(std::string_view name, AssetKind kind, bool isLocal);
    /// Saves the selection as the asset `name` of `category` in the local library: its volume with the selection's
    /// encoding, and a thumbnail beside it. An asset of that name, or one that a save under way is writing, is kept:
    /// the save takes the first free of "name 2", "name 3" ..., which the future yields. Names with separators or
    /// control characters are refused. A save that the tracker's handle cancels, in its export or its thumbnail, ends
    /// with "Error.Aborted" and leaves no file. Every failure, also an exception of work done before the call returns,
    /// comes through the future.
    morvane::Future<morvane::ResultOf<std::string>> exportLocalAsset(
        std::string_view name, std::string_view category, zq::Editor& editor, const ThumbnailRenderer& thumbnail,
        std::shared_ptr<meshio::ExportProgressTracker> tracker);

    /// Counts the saves into the local library: results shown from before a save lack the saved asset. Main thread.
    uint64_t localLibrarySaves() const { return m_localLibrarySaves; }

    EngineState state = EngineState::Ready;
    /// Written by the download jobs on the async pool.
    std::atomic<int32_t> downloadFailures{0};

    const std::vector<morvane::Pose>& orientations() const { return m_orientations; }
    const std::vector<float>& uprightWeights() const { return m_uprightWeights; }

private:
    ShapeSearchEngine();
    /// Runs a listing or query job and takes its outcome on the main thread.
    void finishJob(morvane::Future<std::unique_ptr<RetrievalState>> job, const char* label);
    /// `exportLocalAsset`, which may throw before the save has its future.
    morvane::Future<morvane::ResultOf<std::string>> startLocalAssetSave(
        std::string_view name, std::string_view category, zq::Editor& editor, const ThumbnailRenderer& thumbnail,
        std::shared_ptr<meshio::ExportProgressTracker> tracker);

    std::unique_ptr<RetrievalState> m_results;
    uint64_t m_localLibrarySaves = 0;
    /// The volume paths of the local-asset saves under way, whose files appear only once written: a second save of
    /// the same name meanwhile takes the next free name. Main thread.
    std::set<std::string> m_savingAssets;
    std::vector<morvane::Pose> m_orientations;
    std::vector<float> m_uprightWeights;
};

/// The 24 rotations that map the axes of a cube onto themselves, in the engine's order.
std::vector<morvane::Pose> queryOrientations();
/// 1 for each orientation that keeps the scene's up axis up, which compares an upright query with the upright
/// encodings of the tables, else 0.
std::vector<float> uprightWeights(std::span<const morvane::Pose> orientations);

} // namespace zq::shape_search
