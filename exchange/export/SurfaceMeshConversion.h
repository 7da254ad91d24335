#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/Payload.h"

#include "sculpt/convert/SculptMeshRepair.h"

#include <functional>
#include <vector>

namespace morvane {
class SculptState;
}

namespace zq::exporter {

/// The mesh with "normals" when the options take the field's normals, and "displayColor" (linear, or sRGB-encoded)
/// when they write vertex colours.
meshio::ExportMesh toSurfaceMesh(const morvane::MeshPosNormalColor& mesh, const meshio::ExportOptions& options);

/// Repairs each mesh, moves it by its pose and converts it; the meshes are consumed.
std::vector<meshio::ExportMesh> repairAndConvertToSurfaceMeshes(std::vector<morvane::MeshPosNormalColor> meshes,
                                                                const meshio::ExportOptions& options,
                                                                std::vector<morvane::Pose> poses,
                                                                std::function<void(float)> progress);

/// Gives a mesh in the layer's units the colours of the state's inside voxels around each vertex.
void colorSurfaceMeshFromSculptState(const morvane::SculptState& state, meshio::ExportMesh& mesh,
                                     meshio::ColorEncoding encoding);

} // namespace zq::exporter
