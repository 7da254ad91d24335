#include "editor/shapesearch/ShapeSearchEngine.h"

#include <algorithm>

#include "editor/editing/Editor.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/async/Try.h"
#include "engine/ml/ShapeEncoder.h"
#include "exchange/payload/ExportProgressTracker.h"

namespace zq::shape_search {

using morvane::Future;
using morvane::Path;
using morvane::Pose;
using morvane::Result;

namespace {

constexpr float kQuarterTurn = 1.5707964f;
/// A turn of a cube keeps the up axis up, or moves it a quarter or a half turn away.
constexpr float kUprightCosine = 0.5f;

Future<morvane::ResultOf<std::string>> failedSave(morvane::LocId error) {
    return morvane::makeFuture(morvane::ResultOf<std::string>(std::move(error)));
}

/// The future that `start` returns, or else the exception that it throws before returning one.
template <class T, class Start>
Future<T> startedFuture(Start start) {
    morvane::Promise<T> promise;
    Future<T> future = promise.getFuture();
    promise.setWith(std::move(start));
    return future;
}

} // namespace

std::vector<Pose> queryOrientations() {
    const Pose rz = Pose::fromRotation(morvane::quatFromEuler(0, 0, kQuarterTurn));
    const Pose rx = Pose::fromRotation(morvane::quatFromEuler(kQuarterTurn, 0, 0));
    const Pose ry = Pose::fromRotation(morvane::quatFromEuler(0, kQuarterTurn, 0));
    const Pose spins[] = {Pose::identity(), rz, rz * rz, rz.inverse()};
    std::vector<Pose> orientations;
    Pose base = Pose::identity();
    for (int group = 0; group < 4; ++group) {
        for (const Pose& spin : spins)
            orientations.push_back(base * spin);
        orientations.push_back(base * ry);
        orientations.push_back(base * ry.inverse());
        base = base * rx;
    }
    return orientations;
}

ShapeSearchEngine& ShapeSearchEngine::instance() {
    static ShapeSearchEngine engine;
    return engine;
}

std::vector<float> uprightWeights(std::span<const Pose> orientations) {
    std::vector<float> weights;
    for (const Pose& orientation : orientations)
        weights.push_back(orientation.transformVector(morvane::Vec3::unitZ()).z > kUprightCosine ? 1.0f : 0.0f);
    return weights;
}

ShapeSearchEngine::ShapeSearchEngine()
    : m_orientations(queryOrientations()), m_uprightWeights(shape_search::uprightWeights(m_orientations)) {}

std::unique_ptr<RetrievalState> ShapeSearchEngine::takeResults() {
    if (state != EngineState::Ready) return nullptr;
    return std::move(m_results);
}

void ShapeSearchEngine::finishJob(Future<std::unique_ptr<RetrievalState>> job, const char* label) {
    auto finished = std::move(job)
                        .via(morvane::mainThreadExecutor())
                        .thenTry([this, label](morvane::Try<std::unique_ptr<RetrievalState>>&& outcome) {
                            // A job that throws (a bad cloud, the model library) ends as a failed query, so that
                            // the engine never stays Busy.
                            if (outcome.hasValue()) {
                                m_results = std::move(outcome).value();
                                state = EngineState::Ready;
                                return;
                            }
                            m_results.reset();
                            state = EngineState::QueryFailed;
                            morvane::logInfo("{} failure: {}", label, morvane::describeException(outcome.exception()));
                        });
    // A job or a continuation that was dropped unrun, as when the program ends during a query, is no fault.
    std::move(finished).onComplete([label](auto&& outcome) {
        if (outcome.hasException() && !morvane::isBrokenPromise(outcome.exception()))
            MORVANE_FAIL("Un-observed exception in future {}: {}", label,
                         morvane::describeException(outcome.exception()));
    });
}

Result ShapeSearchEngine::setDefaultQuery(const SearchId& searchId) {
    if (state == EngineState::Busy) return Result::internalError("!Engine is already processing a query");
    state = EngineState::Busy;
    const SearchSettings settings = SearchSettings::current();
    finishJob(morvane::makeFuture().via(morvane::asyncExecutor()).thenValue([settings, searchId] {
        auto retrieval = std::make_unique<RetrievalState>();
        Database::instance().impl()->evaluate(settings, retrieval->matches);
        retrieval->fromQuery = false;
        retrieval->searchId = searchId;
        return retrieval;
    }),
              "setDefaultQuery");
    return {};
}

Result ShapeSearchEngine::setQuery(std::vector<float> points, const SearchId& searchId) {
    if (state == EngineState::Busy) return Result::internalError("!Engine is already processing a query");
    if (points.empty()) return resetQuery();
    state = EngineState::Busy;
    const SearchSettings settings = SearchSettings::current();
    finishJob(morvane::makeFuture()
                  .via(morvane::asyncExecutor())
                  .thenValue([settings, searchId, points = std::move(points), orientations = m_orientations,
                              weights = m_uprightWeights] {
                      const QueryEncoding encoding = Encoder::instance()->encode(points, orientations);
                      auto retrieval = std::make_unique<RetrievalState>();
                      Database::instance().impl()->evaluate(encoding.features, encoding.normalisation, weights,
                                                            settings, retrieval->matches);
                      retrieval->fromQuery = true;
                      retrieval->searchId = searchId;
                      return retrieval;
                  }),
              "setQuery");
    return {};
}

Result ShapeSearchEngine::resetQuery() {
    morvane::logInfo("[shapeSearch] ResetQuery");
    if (state == EngineState::Busy)
        return Result::internalError("!Engine is already processing a query. Can't reset quite yet.");
    m_results.reset();
    state = EngineState::Ready;
    downloadFailures.exchange(0);
    return {};
}

Future<Path> ShapeSearchEngine::fetchAsset(std::string_view name, AssetKind kind, bool isLocal) {
    // The check comes before the path type folds "a/../b" into "b" and "a//b" into "a/b".
    if (!isLocal && !isValidAssetName(name)) {
        morvane::logSevere("[ShapeSearch] Invalid asset name {}", name);
        return morvane::makeFuture(Path());
    }
    const std::string file = assetFileNameForKind(name, kind);
    if (isLocal) return morvane::makeFuture(assetLibraryRoot() / file);
    if (downloadFailures.load() < kMaxConsecutiveFailures) {
        (void)startDownload(*this, file, kind);
        return waitForDownload(file, kind, kFetchLimitMs);
    }
    // A running listing or query stays the only one: its end tells of the failures at the next fetch.
    if (state != EngineState::Busy) state = EngineState::ServerIssues;
    return morvane::makeFuture(Path());
}

std::vector<Future<Result>> saveLocalAsset(const Path& root, std::string_view name, std::string_view category,
                                           zq::Editor& editor, const ThumbnailRenderer& thumbnail,
                                           const QueryEncoding& encoding,
                                           std::shared_ptr<meshio::ExportProgressTracker> progress) {
    const Path asset = localAssetPath(root, name, category);
    asset.parent().createDirectory();
    // A step that throws as it starts ends as a step whose work threw: the other may already be writing, and the
    // save waits for it to clean up after both.
    std::vector<Future<Result>> steps;
    steps.push_back(startedFuture<Result>(
        [&] { return editor.exportScene(localAssetExportOptions(asset, encoding), std::move(progress)); }));
    steps.push_back(startedFuture<Result>([&] {
        return thumbnail ? thumbnail(asset.withExtension(".png"))
                         : morvane::makeFuture(Result(Result::internalError("no renderer for the thumbnail")));
    }));
    return steps;
}

Future<morvane::ResultOf<std::string>> ShapeSearchEngine::exportLocalAsset(
    std::string_view name, std::string_view category, zq::Editor& editor, const ThumbnailRenderer& thumbnail,
    std::shared_ptr<meshio::ExportProgressTracker> tracker) {
    // The caller ends the save's progress and tells its outcome when the future completes, so that an exception
    // thrown on the way must complete it too.
    return startedFuture<morvane::ResultOf<std::string>>(
        [&] { return startLocalAssetSave(name, category, editor, thumbnail, std::move(tracker)); });
}

Future<morvane::ResultOf<std::string>> ShapeSearchEngine::startLocalAssetSave(
    std::string_view name, std::string_view category, zq::Editor& editor, const ThumbnailRenderer& thumbnail,
    std::shared_ptr<meshio::ExportProgressTracker> tracker) {
    if (auto reason = invalidAssetNameReason(name, false))
        return failedSave(Result::internalErrorFmt("[ShapeSearch] Failed to export asset: {}", *reason));
    if (auto reason = invalidAssetNameReason(category, true))
        return failedSave(Result::internalErrorFmt("[ShapeSearch] Failed to export asset: {}", *reason));

    const std::vector<float> cloud = gatherPointCloud(editor.instanceCache(), Pose::identity());
    QueryEncoding encoding;
    try {
        const Pose identity[] = {Pose::identity()};
        encoding = Encoder::instance()->encode(cloud, identity);
    } catch (const std::exception& error) {
        return failedSave(Result::internalErrorFmt(
            "[ShapeSearch] Failed to export asset: the selection has no shape to encode ({})", error.what()));
    }
    // A second save under a taken name keeps the first asset, also while the first is still being written.
    const std::string freeName = firstFreeAssetName(assetLibraryRoot(), name, category, m_savingAssets);
    const Path asset = localAssetPath(assetLibraryRoot(), freeName, category);
    m_savingAssets.insert(asset.toString());
    std::vector<Future<Result>> steps =
        saveLocalAsset(assetLibraryRoot(), freeName, category, editor, thumbnail, encoding, std::move(tracker));
    return morvane::collectAll(std::move(steps))
        .via(morvane::mainThreadExecutor())
        .thenValue([this, freeName,
                    asset](std::vector<morvane::Try<Result>> outcomes) -> morvane::ResultOf<std::string> {
            // A save that was cancelled or failed, or whose work threw, keeps none of what it wrote, so that no asset
            // without its thumbnail, nor a thumbnail without its asset, is left in the library: the asset had a name
            // of its own.
            const bool whole = std::ranges::all_of(outcomes, [](const morvane::Try<Result>& outcome) {
                return outcome.hasValue() && outcome.value().ok();
            });
            if (!whole) {
                asset.deleteFile();
                asset.withExtension(".png").deleteFile();
            }
            m_savingAssets.erase(asset.toString());
            // The exception of work that threw goes on to the caller.
            std::vector<Result> results;
            for (morvane::Try<Result>& outcome : outcomes)
                results.push_back(std::move(outcome).value());
            if (results[0].isAborted() || results[1].isAborted()) return Result::aborted();
            if (!results[0].ok())
                return Result::internalErrorFmt("[ShapeSearch] Failed to export asset: {}", results[0].error().text());
            if (!results[1].ok())
                return Result::internalErrorFmt("[ShapeSearch] Failed to screenshot asset: {}",
                                                results[1].error().text());
            Database::instance().impl()->invalidateLocal();
            ++m_localLibrarySaves;
            morvane::logInfo("[ShapeSearch] Saved local asset {}", freeName);
            return freeName;
        });
}

} // namespace zq::shape_search
