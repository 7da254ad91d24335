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
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Xformable.h"

#include <cmath>

namespace zq {
namespace {

/// A stage to convert, and the world matrices at which the file's scene shows it.
struct MeshEntry {
    std::string name;
    std::shared_ptr<usd::Stage> stage;
    std::vector<Mat4> transforms;
};

/// The relative tolerance to which axes count as equally long, and as square to each other.
constexpr float kAxisTolerance = 1e-5f;

float squaredLength(const Vec3& axis) {
    return dot(axis, axis);
}

/// The three axes have the same length.
bool isUniformlyScaled(const Mat3& axes) {
    const float x = squaredLength(axes[0]);
    if (x == 0 || !std::isfinite(x)) return false;
    return std::abs(squaredLength(axes[1]) / x - 1) < kAxisTolerance &&
           std::abs(squaredLength(axes[2]) / x - 1) < kAxisTolerance;
}

/// The three axes stand square to each other, so that a rotation and a scale along each axis make the transform.
bool hasSquareAxes(const Mat3& axes) {
    for (int a = 0; a < 3; ++a) {
        const Vec3 &u = axes[a], &v = axes[(a + 1) % 3];
        const float cosine = dot(u, v);
        if (!(cosine * cosine <= kAxisTolerance * kAxisTolerance * squaredLength(u) * squaredLength(v))) return false;
    }
    return true;
}

/// The engine's linear part as a USD matrix, whose rows are the images of the axes.
usd::Matrix4d usdLinear(const Mat3& axes) {
    usd::Matrix4d matrix = usd::Matrix4d::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix[r][c] = axes[r][c];
    return matrix;
}

/// The points times the matrix, and the normals times its inverse transpose, of the meshes under the stage's top
/// level, with their extents made again.
void transformMeshes(const usd::Stage& stage, const usd::Matrix4d& matrix) {
    const usd::Matrix4d inverse = usd::inverse(matrix);
    const auto transformed = [](const usd::Attribute& attribute, auto&& map) {
        auto value = attribute.valid() ? attribute.get() : usd::Result<usd::Value>(usd::Value{});
        auto values = value ? value->getArray<usd::Vec3f>() : std::nullopt;
        std::vector<usd::Vec3f> result;
        if (values)
            for (const usd::Vec3f& v : *values)
                result.push_back(map(v));
        return result;
    };
    auto children = stage.defaultPrim().children();
    if (!children) return;
    for (const usd::Prim& child : *children) {
        if (auto type = child.typeName(); !type || type->view() != "Mesh") continue;
        const usd::Mesh mesh(child);
        std::vector<usd::Vec3f> points = transformed(mesh.points(), [&](const usd::Vec3f& p) {
            const usd::Vec3d q = usd::transformPoint({{p[0], p[1], p[2]}}, matrix);
            return usd::Vec3f{{float(q[0]), float(q[1]), float(q[2])}};
        });
        std::vector<usd::Vec3f> normals = transformed(mesh.normals(), [&](const usd::Vec3f& n) {
            // A row of the inverse transpose is a column of the inverse.
            double m[3];
            for (int c = 0; c < 3; ++c)
                m[c] = n[0] * inverse[c][0] + n[1] * inverse[c][1] + n[2] * inverse[c][2];
            const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            return length > 0 ? usd::Vec3f{{float(m[0] / length), float(m[1] / length), float(m[2] / length)}} : n;
        });
        if (!points.empty()) {
            (void)mesh.createExtent()->set(usd::Value::array(usd::computeExtent(points)));
            (void)mesh.createPoints()->set(usd::Value::array(std::move(points)));
        }
        if (!normals.empty()) (void)mesh.createNormals()->set(usd::Value::array(std::move(normals)));
    }
}

/// The entry's stage made to show its mesh as `matrix` places it: in its points for a shear, which no file format's
/// transforms hold, else above its top level. Null when the top level cannot hold a transform.
std::shared_ptr<usd::Stage> placedStage(const MeshEntry& entry, const usd::Matrix4d& matrix, bool sheared) {
    std::shared_ptr<usd::Stage> stage = usd::Stage::openLayer(entry.stage->flatten());
    if (!stage->hasDefaultPrim()) return nullptr;
    // A mirroring shear stays a transform, whose sign turns the faces; points alone would leave them inside out.
    if (sheared && usd::determinant(matrix) > 0) {
        transformMeshes(*stage, matrix);
        return stage;
    }
    return meshio::applyTopLevelTransform(stage->defaultPrim(), matrix) ? stage : nullptr;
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

/// A piece's placements are its mesh's world matrices, with the mesh's own transform in them, so the mesh in the
/// piece's stage stands without that transform: converting it there must not apply it a second time.
void dropOwnTransforms(const usd::Stage& piece) {
    if (!piece.hasDefaultPrim()) return;
    auto children = piece.defaultPrim().children();
    if (!children) return;
    for (const usd::Prim& child : *children)
        if (auto type = child.typeName(); type && type->view() == "Mesh") (void)usd::Xformable(child).clearOrder();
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
    for (meshio::SplitStage& piece : pieces) {
        dropOwnTransforms(*piece.stage);
        entries.push_back({std::move(piece.name), std::move(piece.stage), std::move(piece.instanceTransforms)});
    }
    return entries;
}

/// The meshes of one entry: one shared by every placement that a pose expresses; and for each of the others a mesh of
/// its own, with what no pose holds put into its vertices: the scale along each axis, or the whole linear part of a
/// sheared placement, whose pose then only moves it. The Mesh prims that could not be converted are added to
/// `unconverted`.
Result convertEntry(const meshio::ImportOptions& options, const MeshEntry& entry,
                    std::shared_ptr<ProgressTracker> tracker, std::vector<ImportedMeshAndUsdz>& meshes,
                    std::vector<std::string>& unconverted) {
    const auto convert = [&](std::shared_ptr<usd::Stage> stage) {
        ResultOf<meshio::ImportedMesh> imported = logged(meshio::meshFromUsdStage(std::move(stage), options, tracker),
                                                         "create mesh from stage", options.path);
        if (imported) unconverted.insert(unconverted.end(), imported->leftOut.begin(), imported->leftOut.end());
        return imported;
    };
    std::optional<ImportedMeshAndUsdz> shared;
    for (const Mat4& transform : entry.transforms) {
        const Mat3 axes = transform.linear();
        const bool square = hasSquareAxes(axes);
        if (square && isUniformlyScaled(axes)) {
            if (!shared) {
                logInfo("Converting stage to static mesh");
                TRY_ASSIGN(meshio::ImportedMesh imported, convert(entry.stage));
                shared = ImportedMeshAndUsdz{
                    .name = entry.name, .mesh = std::move(imported.mesh), .materials = keepMaterials(imported)};
            }
            shared->instances.push_back(poseFromTransform(transform));
            continue;
        }
        logInfo(
            "Converting stage to static mesh. Non uniform scale detected, scale factors will be baked into the "
            "vertices");
        Pose pose = Pose::fromPosition(transform.translation());
        usd::Matrix4d baked = usdLinear(axes);
        if (square) {
            const DecomposedTransform parts = decomposeTRAxis(transform);
            pose.rotation = parts.rotation;
            baked = usd::scaleMatrix({{parts.scale[0], parts.scale[1], parts.scale[2]}});
        }
        std::shared_ptr<usd::Stage> stage = placedStage(entry, baked, !square);
        if (!stage) return Result::internalError("The top level of a piece holds no transform");
        TRY_ASSIGN(meshio::ImportedMesh imported, convert(stage));
        meshes.push_back({.name = entry.name,
                          .mesh = std::move(imported.mesh),
                          .instances = {pose},
                          .materials = keepMaterials(imported),
                          .placedStage = std::move(stage)});
    }
    if (shared) meshes.push_back(std::move(*shared));
    return Result::success();
}

/// A package of the stage in the private temporary folder. It holds the stage flattened, so that the model needs none
/// of the files that the stage composes, such as its sublayers and payloads, which a package takes nothing from.
ResultOf<Path> writeSnapshot(const meshio::ImportOptions& options, const std::shared_ptr<usd::Stage>& stage) {
    const std::optional<Path> copy = Path::createTempFile(options.path.stem(), ".usdz");
    if (!copy) return Result::internalError("Could not create temp file");
    const std::shared_ptr<usd::Stage> flat = usd::Stage::openLayer(stage->flatten());
    if (Result written = meshio::writeUsdz(flat, *copy, meshio::RootLayerEncoding::Crate); !written) {
        logInfo("ModelAllocator: Could not {}: {}", "write stage to disk", options.path.toString());
        copy->deleteFile();
        return written.error();
    }
    return *copy;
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
    tracker->noteLeftOut(meshio::leftOutFiles(*stage, false));
    if (tracker->isCancelled()) return Result::aborted();

    const std::shared_ptr<usd::Stage> opened = stage;
    meshio::CanonizeReport report;
    if (options.canonize) {
        tracker->beginStage(meshio::ImportStage::Canonize);
        stage = meshio::canonizeUsdStage(stage, options, tracker->getCancellable(), &report);
        if (!stage || tracker->isCancelled()) return Result::aborted();
    }
    meshio::noteImportWarnings(*tracker, *opened, report);

    ResultOf<std::vector<MeshEntry>> found = meshEntries(options, std::move(stage), tracker);
    if (!found) return meshio::explainedFailure(found.error(), *opened, report);
    std::vector<MeshEntry> entries = std::move(found).value();

    std::vector<ImportedMeshAndUsdz> meshes;
    // The package of each entry goes to the first mesh made from it; the others get copies of their own, so that no
    // file belongs to two models.
    std::vector<size_t> firstMeshOfEntry;
    std::vector<std::string> unconverted;
    std::optional<LocId> firstFailure;
    auto converting = std::make_shared<SimpleProgressTracker>();
    tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::ConvertToGpu), converting);
    for (size_t i = 0; i < entries.size(); ++i) {
        firstMeshOfEntry.push_back(meshes.size());
        if (Result converted = convertEntry(options, entries[i], converting, meshes, unconverted); !converted) {
            // A piece of a split file that cannot be converted is left out like a mesh of a merged one.
            if (options.merge || converted.isAborted())
                return meshio::explainedFailure(converted.error(), *opened, report);
            meshes.erase(meshes.begin() + std::ptrdiff_t(firstMeshOfEntry.back()), meshes.end());
            unconverted.push_back(entries[i].name);
            if (!firstFailure) firstFailure = converted.error();
        }
        if (tracker->isCancelled()) return Result::aborted();
        converting->setValue(float(i + 1) / float(entries.size()));
    }
    firstMeshOfEntry.push_back(meshes.size());
    if (meshes.empty() && firstFailure) return meshio::explainedFailure(*firstFailure, *opened, report);

    if (options.keepUsdSnapshot) {
        auto writing = std::make_shared<SimpleProgressTracker>();
        tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::Snapshot), writing);
        for (size_t i = 0; i < entries.size(); ++i) {
            for (size_t mesh = firstMeshOfEntry[i]; mesh < firstMeshOfEntry[i + 1]; ++mesh) {
                const std::shared_ptr<usd::Stage>& placed = meshes[mesh].placedStage;
                ResultOf<Path> copy = writeSnapshot(options, placed ? placed : entries[i].stage);
                if (!copy) {
                    deleteSnapshots(meshes);
                    return copy.error();
                }
                meshes[mesh].usdzPath = std::move(*copy);
            }
            if (tracker->isCancelled()) {
                deleteSnapshots(meshes);
                return Result::aborted();
            }
        }
        writing->setValue(1);
    }
    meshio::noteMeshesLeftOut(*tracker, report, unconverted);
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

ImportedModels ModelBigData::addImportedModels(const meshio::ImportOptions& options) {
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
