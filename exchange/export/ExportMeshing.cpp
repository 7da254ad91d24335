#include "exchange/export/ExportMeshing.h"

#include "exchange/export/SurfaceMeshConversion.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "sculpt/convert/SculptMeshExtraction.h"

#include <cmath>

namespace zq::exporter {
namespace {

using morvane::Pose;

/// Back from the scene into the layer's frame, where the file's transforms place it again.
void toLayerFrame(meshio::ExportMesh& mesh, const Pose& referencePose) {
    const Pose layerFromScene = referencePose.inverse();
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.ref_position(v);
        const morvane::Vec3 q = layerFromScene.transformPoint({p[0], p[1], p[2]});
        p[0] = q.x, p[1] = q.y, p[2] = q.z;
    }
    if (!mesh.has_attribute("normals")) return;
    const std::span<float> normals = mesh.ref_attribute<float>("normals").ref_all();
    for (size_t v = 0; v + 2 < normals.size(); v += 3) {
        const morvane::Vec3 n = layerFromScene.transformVector({normals[v], normals[v + 1], normals[v + 2]});
        const float size = length(n);
        const morvane::Vec3 unit = size > 0 ? n / size : n;
        normals[v] = unit.x, normals[v + 1] = unit.y, normals[v + 2] = unit.z;
    }
}

morvane::ResultOf<std::vector<meshio::ExportMesh>> meshWithMarchingCubes(
    const std::vector<morvane::SculptStateRef>& states, const std::vector<Pose>& referencePoses,
    const meshio::ExportOptions& options) {
    std::vector<const morvane::SculptState*> pointers;
    std::vector<Pose> sceneFromVoxel;
    std::vector<bool> mirrored;
    for (size_t k = 0; k < states.size(); ++k) {
        pointers.push_back(&*states[k]);
        sceneFromVoxel.push_back(referencePoses[k] * Pose::fromScale(1 / states[k]->resolution));
        mirrored.push_back(sceneFromVoxel.back().scale < 0);
    }
    const bool sdfNormals = options.computeSdfNormals.value_or(false);
    auto extracted = morvane::SculptMesh::extract(
        pointers, surfaceLevelOf(options.rawMeshLod.value_or(meshio::LOD::Highest)), sdfNormals, mirrored);
    std::vector<meshio::ExportMesh> meshes =
        repairAndConvertToSurfaceMeshes(std::move(extracted), options, sceneFromVoxel, {});
    for (size_t k = 0; k < meshes.size(); ++k)
        toLayerFrame(meshes[k], referencePoses[k]);
    return meshes;
}

} // namespace

int surfaceLevelOf(meshio::LOD lod) {
    switch (lod) {
        case meshio::LOD::Lowest:
        case meshio::LOD::Low: return 3;
        case meshio::LOD::Medium: return 2;
        case meshio::LOD::High: return 1;
        default: return 0;
    }
}

morvane::ResultOf<std::vector<meshio::ExportMesh>> computeMeshes(const std::vector<morvane::SculptStateRef>& states,
                                                                 const std::vector<Pose>& referencePoses,
                                                                 const meshio::ExportOptions& options,
                                                                 const std::shared_ptr<morvane::ProgressTracker>&) {
    if (states.empty()) return std::vector<meshio::ExportMesh>();
    const meshio::Mesher mesher = options.mesher.value_or(meshio::Mesher::MarchingCubes);
    switch (mesher) {
        case meshio::Mesher::MarchingCubes: break;
        case meshio::Mesher::DualContouring:
        case meshio::Mesher::DualMarchingCubes:
            // Both dual meshers contour a volume grid of the state, and cannot run without one.
            return morvane::Result::internalErrorFmt("The {} mesher needs volume grids of the layers",
                                                     morvane::enumName(mesher));
        default: MORVANE_FAIL("Requested unknown mesher: {}. Reverting to marching cubes.", int(mesher)); break;
    }
    return meshWithMarchingCubes(states, referencePoses, options);
}

} // namespace zq::exporter
