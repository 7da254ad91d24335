#include "editor/document/stores/ModelImport.h"

#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/mesh/Mesh.h"
#include "engine/platform/Thread.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "exchange/meshio/SplitUsdStage.h"
#include "exchange/meshio/UsdImport.h"
#include "exchange/meshio/UsdStageExport.h"
#include "libs/usd/schema/MatrixMath.h"

#include <cmath>

namespace zq {
namespace {

/// A stage to convert, and the world matrices at which the file's scene shows it.
struct MeshEntry {
    std::string name;
    std::shared_ptr<usd::Stage> stage;
    std::vector<Mat4> transforms;
};

/// The three axes have the same length, to a relative 1e-5.
bool isUniformlyScaled(const Mat4& transform) {
    const auto squaredLength = [&](int axis) {
        const auto& column = transform[axis];
        return column[0] * column[0] + column[1] * column[1] + column[2] * column[2];
    };
    const float x = squaredLength(0);
    if (x == 0 || !std::isfinite(x)) return false;
    return std::abs(squaredLength(1) / x - 1) < 1e-5f && std::abs(squaredLength(2) / x - 1) < 1e-5f;
}

/// The materials of the imported mesh, kept alive as one share.
std::shared_ptr<const ModelMaterials> keepMaterials(meshio::ImportedMesh& imported) {
    if (imported.materials.empty()) return {};
    return std::make_shared<const ModelMaterials>(std::move(imported.materials));
}

template <class T>
ResultOf<T> logged(ResultOf<T> result, std::string_view step, const Path& path) {
    if (!result) logInfo("ModelAllocator: Could not {}: {}", step, path.toString());
    return result;
}

ResultOf<std::vector<MeshEntry>> meshEntries(const meshio::ImportOptions& options, std::shared_ptr<usd::Stage> stage,
                                             const std::shared_ptr<meshio::ImportProgressTracker>& tracker) {
    std::vector<MeshEntry> entries;
    if (options.merge) {
        entries.push_back({options.path.stem(), std::move(stage), {Mat4::identity()}});
        return entries;
    }
    tracker->beginStage(meshio::ImportStage::Split);
    TRY_ASSIGN(std::vector<meshio::SplitStage> pieces, meshio::importUsdScene(stage, tracker));
    for (meshio::SplitStage& piece : pieces)
        entries.push_back({std::move(piece.name), std::move(piece.stage), std::move(piece.instanceTransforms)});
    return entries;
}

/// The meshes of one entry: those with a non-uniform placement each get the scale in their vertices and one pose
/// without it; then one mesh shared by every uniform placement.
Result convertEntry(const meshio::ImportOptions& options, const MeshEntry& entry,
                    std::shared_ptr<ProgressTracker> tracker, std::vector<ImportedMeshAndUsdz>& meshes) {
    std::optional<ImportedMeshAndUsdz> shared;
    for (const Mat4& transform : entry.transforms) {
        if (isUniformlyScaled(transform)) {
            if (!shared) {
                logInfo("Converting stage to static mesh");
                TRY_ASSIGN(meshio::ImportedMesh imported,
                           logged(meshio::meshFromUsdStage(entry.stage, options, tracker), "create mesh from stage",
                                  options.path));
                shared = ImportedMeshAndUsdz{
                    .name = entry.name, .mesh = std::move(imported.mesh), .materials = keepMaterials(imported)};
            }
            shared->instances.push_back(poseFromTransform(transform));
            continue;
        }
        logInfo(
            "Converting stage to static mesh. Non uniform scale detected, scale factors will be baked into the "
            "vertices");
        const DecomposedTransform parts = decomposeTRAxis(transform);
        TRY_ASSIGN(meshio::ImportedMesh imported,
                   logged(meshio::meshFromUsdStage(entry.stage, options, tracker, parts.scale),
                          "create mesh from stage", options.path));
        meshes.push_back({.name = entry.name,
                          .mesh = std::move(imported.mesh),
                          .instances = {Pose{parts.rotation, parts.translation, 1}},
                          .materials = keepMaterials(imported),
                          .stretch = parts.scale});
    }
    if (shared) meshes.push_back(std::move(*shared));
    return Result::success();
}

/// A package of the entry's stage in the private temporary folder. A stretched mesh's stage gets the stretch above
/// its top level, so that it imports again as the same mesh; one whose top level cannot hold it gets no package, and is
/// kept as its mesh alone.
ResultOf<std::optional<Path>> writeSnapshot(const meshio::ImportOptions& options, const MeshEntry& entry,
                                            const std::optional<Vec3>& stretch) {
    std::shared_ptr<usd::Stage> stage = entry.stage;
    if (stretch) {
        stage = usd::Stage::openLayer(entry.stage->flatten());
        const usd::Matrix4d scale = usd::scaleMatrix({{(*stretch)[0], (*stretch)[1], (*stretch)[2]}});
        if (!stage->hasDefaultPrim() || !meshio::applyTopLevelTransform(stage->defaultPrim(), scale)) {
            logInfo("ModelAllocator: No package for a stretched placement of {}", options.path.toString());
            return std::optional<Path>();
        }
    }
    const std::optional<Path> copy = Path::createTempFile(options.path.stem(), ".usdz");
    if (!copy) return Result::internalError("Could not create temp file");
    if (Result written = meshio::writeUsdz(stage, *copy, meshio::RootLayerEncoding::Crate); !written) {
        logInfo("ModelAllocator: Could not {}: {}", "write stage to disk", options.path.toString());
        copy->deleteFile();
        return written.error();
    }
    return copy;
}

void deleteSnapshots(const std::vector<ImportedMeshAndUsdz>& meshes) {
    for (const ImportedMeshAndUsdz& mesh : meshes)
        if (mesh.usdzPath.isValid()) mesh.usdzPath.deleteFile();
}

} // namespace

ResultOf<std::vector<ImportedMeshAndUsdz>> loadImportedMeshes(const meshio::ImportOptions& options,
                                                              std::shared_ptr<meshio::ImportProgressTracker> tracker) {
    logDebug("Attempting to load file {} with options: {}", options.path.toString(), options.toText());
    if (!tracker) tracker = std::make_shared<meshio::ImportProgressTracker>(options);

    if (!options.path.isValid()) return Result::internalError("Invalid file selected");
    const bool exists =
        options.path.root() == PathRoot::InMemory ? InMemoryFile::exists(options.path) : options.path.isFile();
    if (!exists) return Result::internalError("Not a file");

    tracker->beginStage(meshio::ImportStage::Load);
    TRY_ASSIGN(std::shared_ptr<usd::Stage> stage,
               logged(meshio::openUsdStage(options.path), "load stage", options.path));
    if (tracker->isCancelled()) return Result::aborted();

    if (options.canonize) {
        tracker->beginStage(meshio::ImportStage::Canonize);
        stage = meshio::canonizeUsdStage(stage, options, tracker->getCancellable());
        if (!stage || tracker->isCancelled()) return Result::aborted();
    }

    TRY_ASSIGN(std::vector<MeshEntry> entries, meshEntries(options, std::move(stage), tracker));

    std::vector<ImportedMeshAndUsdz> meshes;
    // The package of each entry goes to the first mesh made from it; the others get copies of their own, so that no
    // file belongs to two models.
    std::vector<size_t> firstMeshOfEntry;
    auto converting = std::make_shared<SimpleProgressTracker>();
    tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::ConvertToGpu), converting);
    for (size_t i = 0; i < entries.size(); ++i) {
        firstMeshOfEntry.push_back(meshes.size());
        TRY(convertEntry(options, entries[i], converting, meshes));
        if (tracker->isCancelled()) return Result::aborted();
        converting->setValue(float(i + 1) / float(entries.size()));
    }
    firstMeshOfEntry.push_back(meshes.size());

    if (options.keepUsdSnapshot) {
        auto writing = std::make_shared<SimpleProgressTracker>();
        tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::Snapshot), writing);
        for (size_t i = 0; i < entries.size(); ++i) {
            for (size_t mesh = firstMeshOfEntry[i]; mesh < firstMeshOfEntry[i + 1]; ++mesh) {
                ResultOf<std::optional<Path>> copy = writeSnapshot(options, entries[i], meshes[mesh].stretch);
                if (!copy) {
                    deleteSnapshots(meshes);
                    return copy.error();
                }
                if (*copy) meshes[mesh].usdzPath = std::move(**copy);
            }
            if (tracker->isCancelled()) {
                deleteSnapshots(meshes);
                return Result::aborted();
            }
        }
        writing->setValue(1);
    }
    return meshes;
}

ImportedModels createImportedModels(ResultOf<std::vector<ImportedMeshAndUsdz>> loaded) {
    if (!loaded) return loaded.error();
    std::vector<ModelAndInstances> models;
    for (ImportedMeshAndUsdz& mesh : *loaded) {
        ModelHandle model =
            ModelBigData::instance().create(std::move(mesh.mesh), std::move(mesh.usdzPath), std::move(mesh.materials));
        models.push_back({std::move(mesh.name), std::move(model), std::move(mesh.instances)});
    }
    return models;
}

ImportedModels addImportedModels(const meshio::ImportOptions& options) {
    if (!MORVANE_VERIFY(isMainThread(), "Must be called from the main thread"))
        return Result::internalError("wrong thread");
    return createImportedModels(loadImportedMeshes(options));
}

Future<ImportedModels> importModelsAsync(ThreadPoolExecutor& executor, meshio::ImportOptions options,
                                         std::shared_ptr<meshio::ImportProgressTracker> tracker) {
    return via(executor, [options = std::move(options),
                          tracker = std::move(tracker)] { return loadImportedMeshes(options, tracker); })
        .via(mainThreadExecutor())
        .thenValue([](ResultOf<std::vector<ImportedMeshAndUsdz>>&& loaded) {
            return createImportedModels(std::move(loaded));
        });
}

} // namespace zq
