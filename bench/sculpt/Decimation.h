#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::bench {

/// The body's finest mesh with the vertices on block seams welded, in voxels.
struct BodyMesh {
    std::vector<float> positions;
    std::vector<uint32_t> indices;

    size_t triangleCount() const { return indices.size() / 3; }
};

/// Made once.
const BodyMesh& weldedBodyMesh();

/// How far a mesh strays from the body's sphere, in voxels, measured at the vertices that its facets use and at its
/// facet centres.
struct SphereDistance {
    double largest = 0;
    double mean = 0;
};

/// A hash of a mesh's positions and corners, bit for bit: two builds that decimate alike give the same value.
uint32_t meshFingerprint(std::span<const float> positions, std::span<const uint32_t> indices);

SphereDistance sphereDistance(const std::vector<float>& positions, const std::vector<uint32_t>& indices);

/// The peer's distance when it decimates the body's mesh to a tenth; computed once.
SphereDistance peerDecimationDistance();

} // namespace morvane::bench
