#pragma once

#include <cstdint>
#include <span>

#include "bench/exchange/BodyMesh.h"
#include "exchange/payload/Payload.h"

namespace morvane::bench {

/// The body is a sphere of this many voxels at the origin, meshed at every level as the application meshes layers.
inline constexpr float kBodyRadius = 256;
const SculptStateRef& meshedBody();

/// Starts a worker for every core but the caller's, for the rest of the run, and quietens the log.
void useAllCores();

/// How far a mesh strays from the body's sphere, in voxels, measured at the vertices that its facets use and at its
/// facet centres: a mesh whose vertices all lie on the sphere still cuts inside it between them.
struct SphereDistance {
    double largest = 0;
    double mean = 0;
};

SphereDistance sphereDistance(std::span<const float> positions, std::span<const uint32_t> indices);
SphereDistance sphereDistance(const meshio::ExportMesh& mesh);
/// The body meshed for export, welded, with normals and colours. Made once.
const meshio::ExportMesh& exportBodyMesh();
/// Of the peer's decimation of that mesh to a tenth.
SphereDistance peerDecimationDistance();

} // namespace morvane::bench
