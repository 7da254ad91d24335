#pragma once

#include "bench/exchange/BodyMesh.h"
#include "exchange/payload/Payload.h"

namespace morvane::bench {

/// The body is a sphere of this many voxels at the origin, meshed at every level as the application meshes layers.
inline constexpr float kBodyRadius = 256;
const SculptStateRef& meshedBody();

/// Starts a worker for every core but the caller's, for the rest of the run, and quietens the log.
void useAllCores();

/// How far a mesh's vertices lie from the body's sphere, in voxels.
struct SphereDistance {
    double largest = 0;
    double mean = 0;
};

SphereDistance sphereDistance(const meshio::ExportMesh& mesh);
/// The body meshed for export, welded, with normals and colours. Made once.
const meshio::ExportMesh& exportBodyMesh();
/// Of the peer's decimation of that mesh to a tenth.
SphereDistance peerDecimationDistance();

} // namespace morvane::bench
