// Models become layers on the sculpt thread: the model is voxelised into the new layer, through a vote of rays where
// it is watertight and as a solid grown from winding numbers where it is not.

#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/LayerJobs.h"
#include "editor/document/stores/ModelBigData.h"
#include "engine/core/Assert.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/mesh/Mesh.h"
#include "exchange/meshio/UsdImport.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace zq {
namespace {

/// The model read again from its package at `options`, subdivided adaptively, with its progress in `tracker`. False,
/// with an assertion, when the package cannot be read; false alone when the reading is cancelled.
bool reimportSubdivided(const Path& package, const meshio::ImportOptions& options, std::shared_ptr<const Mesh>& mesh,
                        std::shared_ptr<const ModelMaterials>& materials, std::shared_ptr<ProgressTracker> tracker) {
    ResultOf<std::shared_ptr<usd::Stage>> stage = meshio::openUsdStage(package);
    if (!MORVANE_VERIFY(stage.ok(), "Cannot load our own zelt-usdz")) return false;
    ResultOf<meshio::ImportedMesh> imported = meshio::meshFromUsdStage(std::move(stage).value(), options, tracker);
    // A reading that the user stopped is no fault of the package.
    if (imported.isAborted()) return false;
    if (!MORVANE_VERIFY(imported.ok(), "Cannot read our own zelt-usdz")) return false;
    mesh = std::move(imported.value().mesh);
    materials = std::make_shared<const ModelMaterials>(std::move(imported.value().materials));
    return true;
}

/// Runs on the sculpt thread and leaves the layer as it found it unless the whole model arrived.
struct ModelConversionJob {
    std::shared_ptr<const Mesh> mesh;
    /// Keeps the textures alive.
    std::shared_ptr<const ModelMaterials> materials;
    std::shared_ptr<ComposedProgressTracker> progress;
    std::shared_ptr<SimpleProgressTracker> reading;

    bool operator()(SculptLevelSet& levelSet) {
        if (reading) reading->setValue(1);
        const std::vector<const CpuTexture*> textures = diffuseTexturesOf(materials);
        const ModelToConvert model{
            .mesh = *mesh, .textures = textures, .regenerateDistances = [](SculptLevelSet& layer) {
                // The solid's band, signed by winding numbers, becomes distances to its own surface.
                (void)changeResolutionLevelSet(layer, layer.state(), layer.resolution());
            }};
        SculptLevelSet::Rollback rollback(levelSet);
        if (!convertMeshToMorvane(levelSet, model, MeshToLayerAlgorithm::WatertightOrSolid, progress.get()))
            return false;
        rollback.commit();
        return true;
    }
};

} // namespace

PendingForm FormBigData::createFromModel(SculptLayerManager& manager, const ModelBigDataEntry& model, float resolution,
                                         std::shared_ptr<ComposedProgressTracker> progress,
                                         std::optional<meshio::ImportOptions> subdivision,
                                         std::shared_ptr<SimpleProgressTracker> reading) {
    FormHandle form = create(manager, resolution, false);
    if (!MORVANE_VERIFY(model.mesh, "Model contained no mesh; returning empty"))
        return {std::move(form), makeFuture(false)};
    ModelConversionJob job{.mesh = meshWithMaterialColours(model.mesh, model.materials),
                           .materials = model.materials,
                           .progress = std::move(progress),
                           .reading = std::move(reading)};
    if (!subdivision) return {form, submitToLayer(form->layer, std::move(job))};

    // The package is read again on the background pool, so that the sculpt thread goes on with the work of other
    // layers meanwhile and several models are read at once; only the conversion takes the sculpt thread.
    Future<bool> filled = via(asyncExecutor(),
                              [layer = form->layer, package = model.usdzPath, options = std::move(*subdivision),
                               job = std::move(job)]() mutable -> Future<bool> {
                                  std::shared_ptr<const Mesh> mesh;
                                  std::shared_ptr<const ModelMaterials> materials;
                                  if ((job.progress && job.progress->isCancelled()) ||
                                      !reimportSubdivided(package, options, mesh, materials, job.reading))
                                      return makeFuture(false);
                                  job.mesh = meshWithMaterialColours(mesh, materials);
                                  job.materials = std::move(materials);
                                  if (job.reading) job.reading->setValue(1);
                                  return submitToLayer(layer, std::move(job));
                              });
    return {std::move(form), std::move(filled)};
}

} // namespace zq
