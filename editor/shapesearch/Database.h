#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editor/shapesearch/AssetTable.h"
#include "engine/core/Path.h"
#include "engine/ml/MLEngine.h"
#include "engine/ml/ShapeEncoder.h"

namespace zq::shape_search {

/// The key of the database among the ML engine's blobs.
inline constexpr const char* kDatabaseBlobKey = "vuviziv";

/// The folder of the remote catalogue's six tables, below the unsigned resources.
morvane::Path remoteTableFolder();

/// Which tables a search reads: "feature.vuviziv.databaseChoice".
enum class DatabaseChoice : int32_t { RemoteOnly = 0, LocalOnly = 1, Both = 2 };

/// The settings that a search reads, taken on the main thread when the search is started: settings change only there.
struct SearchSettings {
    DatabaseChoice choice = DatabaseChoice::RemoteOnly;
    /// The share by which the distances of upright orientations shrink: "feature.vuviziv.preferUprightResults".
    float preferUpright = 0.08f;
    /// The most records that a search with a query gives, over both tables: "feature.vuviziv.searchResults".
    size_t requestedResults = 200;
    /// The settings' values now. Main thread.
    static SearchSettings current();
};

/// The two tables that shape queries search: the asset service's catalogue, shipped as six files, and the user's
/// local asset library, read from the metadata of its volume files. Kept with the ML engine, so that it lives as long
/// as the engine and is loaded once.
class DatabaseImpl final : public morvane::MLEngineDataBlob {
public:
    DatabaseImpl();
    ~DatabaseImpl() override;

    /// Loads the remote table from `folder`. Tables that cannot be read, that disagree in their number of rows or hold
    /// a value that is not finite leave the remote table empty, with a Severe line; it is initialised either way.
    void initializeRemote(const morvane::Path& folder = remoteTableFolder());
    /// Rebuilds the local table from the category folders of `library`. Assets without a readable encoding of 1024
    /// finite floats are skipped with a warning.
    void initializeLocal(const morvane::Path& library);
    /// The same for the user's library.
    void initializeLocal();

    /// Asks for a rescan of the local library before the next search. Any thread.
    void invalidateLocal() { m_localInitialised.store(false); }
    bool isLocalInitialised() const { return m_localInitialised.load(); }
    bool isRemoteInitialised() const { return m_remoteInitialised; }

    /// Appends the nearest records of the tables that "feature.vuviziv.databaseChoice" selects, at most
    /// `settings.requestedResults` of them, each table ranked by its best distance to `query` over the orientations
    /// (rows of the query), `weights[q]` being orientation q's share of "feature.vuviziv.preferUprightResults". Local
    /// records come first. A record is placed over the query's box as
    /// its file and its table stand it, upright, whichever orientation found it: a shape that the search meets turned
    /// is not a reason to turn the asset off its feet.
    void evaluate(std::span<const float> query, const morvane::Pose& normalisation, std::span<const float> weights,
                  const SearchSettings& settings, std::vector<FoundAsset>& results);
    /// Appends every record of the selected tables, local ones at their own place, remote ones stood upright at their
    /// real size.
    void evaluate(const SearchSettings& settings, std::vector<FoundAsset>& results);

    const AssetTable& remote() const { return m_remote; }
    const AssetTable& local() const { return m_local; }

private:
    /// Appends the table's `limit` nearest records, or all of them when it has fewer.
    void placeRanked(const AssetTable& table, std::span<const float> query, const morvane::Pose& normalisation,
                     std::span<const float> weights, float preferUpright, size_t limit,
                     std::vector<FoundAsset>& results) const;

    AssetTable m_remote{AssetSource::Remote};
    AssetTable m_local{AssetSource::Local};
    bool m_remoteInitialised = false;
    /// Cleared by a save on the main thread while a query may read it on the async pool.
    std::atomic<bool> m_localInitialised{false};
};

/// The process's database, made on first use with both tables loaded and kept with the ML engine.
class Database {
public:
    static Database& instance();
    virtual ~Database();

    DatabaseImpl* impl() const { return m_impl; }

private:
    Database();

    DatabaseImpl* m_impl = nullptr;
    std::shared_ptr<DatabaseImpl> m_shared;
};

/// Ranks every row of `tree` for every query row: row q of `distances` and `neighbours` holds the `k` nearest rows in
/// ascending order, each squared distance multiplied by 1 − preferUpright × weights[q]. The queries are searched in
/// parallel.
void _searchForNearestNeighbors(std::span<const float> queries, std::vector<float> weights, size_t k,
                                const FeatureTree& tree, RowMatrix& distances,
                                Eigen::Matrix<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& neighbours,
                                float preferUpright);

/// The entries of all rows in ascending distance, each table row once, at most `limit` of them.
struct MergedNeighbours {
    std::vector<float> distances;
    std::vector<int32_t> rows;
    std::vector<int32_t> orientations;
};
MergedNeighbours mergeNeighbours(
    const RowMatrix& distances,
    const Eigen::Matrix<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& neighbours, size_t limit);

/// Row `row` of a 16-column matrix as the affine transform whose element (r, c) is in column 4r + c.
morvane::Mat4 readTableRowMatrix(const RowMatrix& matrix, Eigen::Index row);
/// The 16 floats of `transform` in that layout.
std::array<float, 16> tableRowOfMatrix(const morvane::Mat4& transform);

} // namespace zq::shape_search
