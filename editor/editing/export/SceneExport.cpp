/*
 * Exports the scene as one asynchronous chain. Checking the destination, waiting for the sculpt
 * layers and refreshing the instance cache happen on the calling thread; building the payload
 * comes next, and writing it follows as a continuation on the async executor. The options are
 * settled before the build, because the payload builder and the writer both take them. The tracker
 * carries progress and cancellation through the stages, and failures reach the caller as the
 * Result in the returned future.
 */
#include "editor/editing/Editor.h"
#include "editor/export/ExportEstimates.h"
#include "editor/export/ExportPayloadBuilder.h"
#include "editor/export/ExportWriter.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "exchange/export/ExportMeshProcessor.h"
#include "exchange/options/ExportOptionsJson.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <algorithm>
#include <cmath>

namespace zq {
namespace {

/// The folder of the destination, made when it is missing.
Result prepareDestination(const Path& destination) {
    const Path folder = destination.parent();
    if (!folder.isValid()) return {};
    const bool inMemory = folder.root() == PathRoot::InMemory;
    // The two roots need different questions: a folder in memory is blocked by an in-memory file
    // of the same path, a folder on disk by a real one. Only the latter is ever created below.
    if (inMemory ? InMemoryFile::exists(folder) : folder.isFile())
        return Result::internalErrorFmt("!Could not create destination ({}): is a file", folder);
    if (inMemory || folder.isDirectory()) return {};
    if (!folder.createDirectory())
        return Result::internalErrorFmt("!Could not create destination ({}): unspecified error", folder);
    return {};
}

/// A ratio of the polygons that the export would write becomes the target count that the processor reads.
void applyTargetRatio(meshio::ExportOptions& options, const InstanceCache& cache) {
    if (!options.useRatio.value_or(false)) return;
    const uint64_t triangles = exporter::countExportPolygons(cache, options).triangles;
    const bool quads = options.topology == meshio::ExportTopology::Quads;
    // Two triangles make one quad. With 1000 triangles and a ratio of 0.25 the target is 250
    // triangles or 125 quads, before clampedPolygonTarget has its say.
    const double polygons = quads ? double(triangles) / 2 : double(triangles);
    const double ratio = std::clamp(double(options.targetRatio.value_or(1.0f)), 0.0, 1.0);
    // The minimum is taken while the value is still a double, since casting one beyond the range
    // of uint32_t is undefined.
    const auto target = meshio::clampedPolygonTarget(uint32_t(std::min(polygons * ratio, double(UINT32_MAX))));
    (quads ? options.targetQuadCount : options.targetTris) = target;
}

} // namespace

Future<Result> Editor::exportScene(meshio::ExportOptions options,
                                   std::shared_ptr<meshio::ExportProgressTracker> tracker) {
    if (!options.path || !options.path->isValid())
        return makeFuture<Result>(Result::internalError("!No file destination passed"));
    logDebug("Attempting to export with options:{}", meshio::exportOptionsText(options));
    if (Result prepared = prepareDestination(*options.path); !prepared) return makeFuture(std::move(prepared));

    // The order matters: the cache is refreshed once the sculpt jobs have settled, the ratio is
    // counted over that cache, and a new tracker is then made from the final options.
    sculptLayers().waitUntilIdle();
    updateInstanceCache();
    applyTargetRatio(options, instanceCache());
    if (!tracker) tracker = std::make_shared<meshio::ExportProgressTracker>(options);
    tracker->beginExport();
    std::shared_ptr<ProgressTracker> building = std::make_shared<SimpleProgressTracker>();
    tracker->beginStage(meshio::ExportStage::CreatePayload, building);

    return exporter::buildExportPayload(graph(), instanceCache(), options, building)
        .via(asyncExecutor())
        .thenTry([options, tracker](Try<exporter::PayloadResult>&& built) -> Result {
            // The inner lambda gathers every early return, so that the dump is discarded in one
            // place whichever step failed.
            const Result result = [&]() -> Result {
                // Cancellation is asked first, so a build that threw after being cancelled still
                // reports as aborted and not as an internal error.
                if (tracker->isCancelled()) return Result::aborted();
                if (built.hasException()) return Result::internalErrorFmt("{}", describeException(built.exception()));
                exporter::PayloadResult payload = std::move(built).value();
                if (!payload) return payload.status();
                if (tracker->isCancelled()) return Result::aborted();
                return exporter::writeExportPayload(std::move(payload).value(), options, tracker);
            }();
            if (!result) tracker->discardDump();
            return result;
        });
}

} // namespace zq
