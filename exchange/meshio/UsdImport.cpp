#include "exchange/meshio/UsdImport.h"

#include "engine/core/Log.h"
#include "exchange/meshio/CanonizeUsdStage.h"

namespace meshio {

using morvane::LocId;

morvane::ResultOf<std::shared_ptr<usd::Stage>> openUsdStage(const morvane::Path& path) {
    const std::string text = path.toString();
    auto stage = usd::Stage::open(text);
    if (stage) return *stage;
    morvane::logSevere("Failed to initialize stage from given file: {}", text);
    if (stage.error().rfind("Error.Import", 0) == 0) return LocId("Error.Import");
    return LocId::format("Error.CannotRead_s", text);
}

morvane::ResultOf<ImportedMesh> importMesh(const ImportOptions& options,
                                           std::shared_ptr<ImportProgressTracker> tracker) {
    if (!tracker) tracker = std::make_shared<ImportProgressTracker>(options);
    if (tracker->currentStage() != int(ImportStage::Load)) tracker->beginStage(ImportStage::Load);
    TRY_ASSIGN(std::shared_ptr<usd::Stage> stage, openUsdStage(options.path));
    if (tracker->isCancelled()) return morvane::Result::aborted();
    if (options.canonize) {
        tracker->beginStage(ImportStage::Canonize);
        stage = canonizeUsdStage(stage, options, tracker->getCancellable());
        if (!stage) return morvane::Result::aborted();
    }
    if (tracker->isCancelled()) return morvane::Result::aborted();
    auto child = std::make_shared<morvane::SimpleProgressTracker>();
    tracker->StagedProgressTracker::beginStage(int(ImportStage::ConvertToGpu), child);
    std::shared_ptr<morvane::ProgressTracker> converter = child;
    return meshFromUsdStage(stage, options, converter);
}

std::shared_ptr<morvane::Mesh> loadMeshResource(const morvane::Path& path) {
    ImportOptions options;
    options.path = path;
    auto imported = importMesh(options);
    if (!imported.ok()) {
        morvane::logSevere("Could not convert to mesh. Error: {}", imported.error().text());
        return nullptr;
    }
    return imported->mesh;
}

} // namespace meshio
