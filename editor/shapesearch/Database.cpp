#include "editor/shapesearch/Database.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

#include "editor/settings/ShapeSearchSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/FeatureTree.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"

namespace zq::shape_search {

using morvane::Path;
using morvane::Pose;

namespace {

using NeighbourMatrix = Eigen::Matrix<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr Eigen::Index kTransformColumns = 16;

/// The default listing stands a catalogue file, which is Y-up in centimetres, upright at its real size.
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kCentimetre = 0.01f;

bool allFinite(const RowMatrix& matrix) {
    return matrix.size() == 0 || matrix.allFinite();
}

/// Reads the six files into `table`, throwing on the first that is unreadable or that does not fit the others.
void loadRemoteFiles(const Path& folder, AssetTable& table) {
    loadNpyMatrix(folder / "database_features.npy", table.features);
    loadNpyMatrix(folder / "norms.aggregated.npy", table.normalisations);
    loadNpyMatrix(folder / "orientation.aggregated.npy", table.orientations);
    readLines(folder / "images_relative.csv", table.images);
    readLines(folder / "meshes_relative.csv", table.meshes);
    readTagSets(folder / "tags.csv", table.tags);

    const auto rows = static_cast<size_t>(table.features.rows());
    if (size_t(table.normalisations.rows()) != rows || size_t(table.orientations.rows()) != rows ||
        table.images.size() != rows || table.meshes.size() != rows || table.tags.size() != rows)
        throw std::runtime_error(fmt::format(
            "the tables disagree in their rows: {} features, {} normalisations, {} orientations, {} images, {} "
            "meshes, {} tag lines",
            rows, table.normalisations.rows(), table.orientations.rows(), table.images.size(), table.meshes.size(),
            table.tags.size()));
    if (rows > 0 &&
        (table.normalisations.cols() != kTransformColumns || table.orientations.cols() != kTransformColumns))
        throw std::runtime_error("the transforms are not 16 floats a row");
    if (!allFinite(table.features) || !allFinite(table.normalisations) || !allFinite(table.orientations))
        throw std::runtime_error("a table holds a value that is not a finite number");
    if (rows > 0) {
        morvane::logInfo("[ShapeSearch] Build remote KD-Tree...");
        table.buildTree();
    }
}

} // namespace

SearchSettings SearchSettings::current() {
    return {.choice = static_cast<DatabaseChoice>(morvane::settings::databaseChoice.get()),
            .preferUpright = morvane::settings::preferUprightResults.get(),
            .requestedResults = size_t(std::max(morvane::settings::searchResults.get(), 0))};
}

Path remoteTableFolder() {
    return Path(morvane::PathRoot::UnsignedResources, "shape_search_database");
}

DatabaseImpl::DatabaseImpl() = default;
DatabaseImpl::~DatabaseImpl() = default;

void DatabaseImpl::initializeRemote(const Path& folder) {
    try {
        loadRemoteFiles(folder, m_remote);
    } catch (const std::exception& error) {
        // Rows that the lists do not describe, or NaN in the search's sort, would read past the lists' ends.
        morvane::logSevere("[ShapeSearch] The remote catalogue in {} is not used: {}", folder, error.what());
        m_remote.clear();
    }
    m_remoteInitialised = true;
}

void DatabaseImpl::initializeLocal() {
    initializeLocal(assetLibraryRoot());
}

void DatabaseImpl::initializeLocal(const Path& library) {
    struct Category {
        std::string name;
        std::vector<Path> files;
    };
    std::vector<Category> categories;
    size_t total = 0;
    for (std::string& name : listFolderNames(library)) {
        Category category{.name = name.empty() ? std::string(kDefaultCategory) : std::move(name), .files = {}};
        category.files = library.join(category.name).listFiles("*.vdb");
        total += category.files.size();
        categories.push_back(std::move(category));
    }

    m_local.clear();
    m_local.features.resize(Eigen::Index(total), Eigen::Index(kFeatureDimension));
    m_local.normalisations.resize(Eigen::Index(total), kTransformColumns);
    m_local.orientations.resize(Eigen::Index(total), kTransformColumns);
    Eigen::Index row = 0;
    for (const Category& category : categories) {
        const bool ascii = std::all_of(category.name.begin(), category.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        std::string categoryTag = category.name;
        if (ascii)
            std::transform(categoryTag.begin(), categoryTag.end(), categoryTag.begin(),
                           [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
        for (const Path& file : category.files) {
            morvane::logInfo("[ShapeSearch] Loading asset: {}", file.stem());
            const morvane::ResultOf<AssetEncoding> encoding = readAssetEncoding(file);
            std::string problem;
            if (!encoding.ok())
                problem = encoding.error().text();
            else if (encoding->features.size() != kFeatureDimension)
                problem = fmt::format("it holds {} features, not {}", encoding->features.size(), kFeatureDimension);
            else if (!std::all_of(encoding->features.begin(), encoding->features.end(),
                                  [](float value) { return std::isfinite(value); }) ||
                     !encoding->normalisation.isFinite())
                problem = "it holds values that are not finite numbers";
            // A link could put any file of the disk into the library.
            else if (std::filesystem::is_symlink(std::filesystem::symlink_status(file.toString())))
                problem = "it is a symbolic link";
            if (!problem.empty()) {
                morvane::logWarning("[ShapeSearch] Failed to load encoding for asset: {}", problem);
                continue;
            }
            std::copy(encoding->features.begin(), encoding->features.end(), m_local.features.row(row).begin());
            const morvane::Mat4 normalisation = encoding->normalisation.toMatrix();
            const auto transformRow = tableRowOfMatrix(normalisation);
            std::copy(transformRow.begin(), transformRow.end(), m_local.normalisations.row(row).begin());
            const auto identity = tableRowOfMatrix(morvane::Mat4());
            std::copy(identity.begin(), identity.end(), m_local.orientations.row(row).begin());
            m_local.images.push_back(category.name + "/" + file.withExtension(".png").filename());
            m_local.meshes.push_back(category.name + "/" + file.filename());
            m_local.tags.push_back(TagSet{categoryTag, "local"});
            ++row;
        }
    }
    if (row < Eigen::Index(total)) {
        m_local.features.conservativeResize(row, Eigen::NoChange);
        m_local.normalisations.conservativeResize(row, Eigen::NoChange);
        m_local.orientations.conservativeResize(row, Eigen::NoChange);
    }
    if (row > 0) {
        morvane::logInfo("[ShapeSearch] Build local KD-Tree...");
        m_local.buildTree();
    }
    m_localInitialised.store(true);
}

void DatabaseImpl::evaluate(std::span<const float> query, const Pose& normalisation, std::span<const float> weights,
                            const SearchSettings& settings, std::vector<FoundAsset>& results) {
    if (!isLocalInitialised()) initializeLocal();
    const size_t first = results.size();
    const auto left = [&] { return settings.requestedResults - (results.size() - first); };
    if (settings.choice != DatabaseChoice::RemoteOnly && m_local.rows() > 0) {
        morvane::logDebug("[ShapeSearch] Searching for nearest neighbors in local database...");
        placeRanked(m_local, query, normalisation, weights, settings.preferUpright, left(), results);
    }
    if (settings.choice != DatabaseChoice::LocalOnly && m_remote.rows() > 0) {
        morvane::logDebug("[ShapeSearch] Searching for nearest neighbors in remote database...");
        placeRanked(m_remote, query, normalisation, weights, settings.preferUpright, left(), results);
    }
}

void DatabaseImpl::placeRanked(const AssetTable& table, std::span<const float> query, const Pose& normalisation,
                               std::span<const float> weights, float preferUpright, size_t limit,
                               std::vector<FoundAsset>& results) const {
    // A row among the `limit` nearest over all orientations is among the `limit` nearest of its best orientation,
    // so that many neighbours of each orientation suffice.
    const size_t count = std::min(static_cast<size_t>(table.rows()), limit);
    if (count == 0) return;
    RowMatrix distances;
    NeighbourMatrix neighbours;
    _searchForNearestNeighbors(query, std::vector<float>(weights.begin(), weights.end()), count, *table.tree, distances,
                               neighbours, preferUpright);
    const MergedNeighbours merged = mergeNeighbours(distances, neighbours, count);
    const Pose queryFromNormalised = normalisation.inverse();
    for (size_t i = 0; i < merged.rows.size(); ++i) {
        FoundAsset asset = makeFoundAsset(table, merged.rows[i]);
        // The table's orientation stands the normalised asset upright in the space of its encoding, which is the
        // query's normalised space, upright.
        const morvane::Mat4 standing = readTableRowMatrix(table.orientations, merged.rows[i]) *
                                       readTableRowMatrix(table.normalisations, merged.rows[i]);
        asset.pose = queryFromNormalised * morvane::poseFromTransform(standing);
        results.push_back(std::move(asset));
    }
}

void DatabaseImpl::evaluate(const SearchSettings& settings, std::vector<FoundAsset>& results) {
    if (!isLocalInitialised()) initializeLocal();
    if (settings.choice != DatabaseChoice::RemoteOnly) {
        for (Eigen::Index row = 0; row < m_local.rows(); ++row) {
            FoundAsset asset = makeFoundAsset(m_local, row);
            morvane::logDebug("Adding local record to results: {}", asset.meshPath);
            results.push_back(std::move(asset));
        }
    }
    if (settings.choice != DatabaseChoice::LocalOnly) {
        const Pose upright{morvane::quatFromEuler(0, kQuarterTurn, 0), morvane::Vec3(), kCentimetre};
        for (Eigen::Index row = 0; row < m_remote.rows(); ++row) {
            FoundAsset asset = makeFoundAsset(m_remote, row);
            asset.pose = upright;
            results.push_back(std::move(asset));
        }
    }
}

Database& Database::instance() {
    static Database database;
    return database;
}

Database::Database() {
    try {
        morvane::_mlEngineInitContext();
    } catch (const std::exception& error) {
        if (morvane::mlEngineState().shutDown.load())
            throw std::runtime_error(
                "MLEngineContext is shut down, this should never be called after _mlEngineShutDown()");
        morvane::logSevere("[ShapeSearch] {}", error.what());
        MORVANE_FAIL("ML engine failed to start");
    }
    if (auto existing = morvane::findMlEngineDataBlob(kDatabaseBlobKey)) {
        m_shared = std::dynamic_pointer_cast<DatabaseImpl>(existing);
    } else {
        m_shared = std::make_shared<DatabaseImpl>();
        m_shared->initializeRemote();
        m_shared->initializeLocal();
        morvane::keepMlEngineDataBlob(kDatabaseBlobKey, m_shared);
    }
    m_impl = m_shared.get();
    if (!m_impl || !m_impl->isRemoteInitialised() || !m_impl->isLocalInitialised())
        MORVANE_FAIL("Existing vuviziv database may be corrupted");
}

Database::~Database() = default;

void _searchForNearestNeighbors(std::span<const float> queries, std::vector<float> weights, size_t k,
                                const FeatureTree& tree, RowMatrix& distances, NeighbourMatrix& neighbours,
                                float preferUpright) {
    const size_t count = weights.size();
    const size_t dimension = count == 0 ? 0 : queries.size() / count;
    distances.resize(Eigen::Index(count), Eigen::Index(k));
    neighbours.resize(Eigen::Index(count), Eigen::Index(k));
    const nanoflann::SearchParams exactAndSorted(32, 0, true);
    morvane::parallelForRange(count, count, [&](size_t q) {
        std::vector<Eigen::Index> indices(k);
        float* rowDistances = distances.row(Eigen::Index(q)).data();
        const float* query = queries.data() + q * dimension;
        if (k >= tree.rows()) {
            RankAllResultSet resultSet(tree.rows());
            tree.adaptor.index->findNeighbors(resultSet, query, exactAndSorted);
            resultSet.sorted(rowDistances, indices.data());
            // Beyond the table's rows there is nothing to rank.
            std::fill(rowDistances + tree.rows(), rowDistances + k, std::numeric_limits<float>::max());
        } else {
            nanoflann::KNNResultSet<float, Eigen::Index> resultSet(k);
            resultSet.init(indices.data(), rowDistances);
            tree.adaptor.index->findNeighbors(resultSet, query, exactAndSorted);
        }
        const float factor = 1 - preferUpright * weights[q];
        for (size_t i = 0; i < k; ++i) {
            rowDistances[i] *= factor;
            neighbours(Eigen::Index(q), Eigen::Index(i)) = int64_t(indices[i]);
        }
    });
}

MergedNeighbours mergeNeighbours(const RowMatrix& distances, const NeighbourMatrix& neighbours, size_t limit) {
    const size_t k = size_t(distances.cols());
    std::vector<size_t> entries(size_t(distances.size()));
    std::iota(entries.begin(), entries.end(), size_t{0});
    std::sort(entries.begin(), entries.end(),
              [&](size_t a, size_t b) { return distances.data()[a] < distances.data()[b]; });
    MergedNeighbours merged;
    std::unordered_set<int32_t> taken;
    for (const size_t entry : entries) {
        if (merged.rows.size() >= limit) break;
        const auto row = static_cast<int32_t>(neighbours.data()[entry]);
        if (!taken.insert(row).second) continue;
        merged.distances.push_back(distances.data()[entry]);
        merged.rows.push_back(row);
        merged.orientations.push_back(int32_t(entry / k));
    }
    return merged;
}

morvane::Mat4 readTableRowMatrix(const RowMatrix& matrix, Eigen::Index row) {
    morvane::Mat4 transform;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            transform(r, c) = matrix(row, 4 * r + c);
    // Only the affine part counts: the stored last row plays no part.
    transform(3, 0) = transform(3, 1) = transform(3, 2) = 0;
    transform(3, 3) = 1;
    return transform;
}

std::array<float, 16> tableRowOfMatrix(const morvane::Mat4& transform) {
    std::array<float, 16> row;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            row[size_t(4 * r + c)] = transform(r, c);
    return row;
}

} // namespace zq::shape_search
