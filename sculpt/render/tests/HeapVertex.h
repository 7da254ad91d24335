#pragma once

#include <cstdint>

#include "sculpt/mesher/MeshBlock.h"

namespace morvane {

/// A vertex as the vertex heaps hold it, packed and unpacked on the CPU to check what the GPU makes. Positions lie on
/// one grid for every level, so that blocks of different levels meet without cracks. `SculptCopyVertices` packs it on
/// the GPU (data/shaders/sculpt/SculptHeapCopy.glfx), with the normal of the volume, and the surface programs unpack
/// it.
struct HeapVertex {
    /// Steps of a voxel from the mesh block's origin. A level-3 block spans 64 voxels, 32,768 steps.
    static constexpr float kStepsPerVoxel = 512;
    static constexpr int kNormalBits = 12;

    /// x and y, 16 bits each.
    uint32_t positionXY = 0;
    /// z in the low 16 bits, then red and green.
    uint32_t positionZRedGreen = 0;
    /// Blue, then the two octahedral coordinates of the normal, 12 bits each.
    uint32_t blueNormal = 0;

    static HeapVertex pack(const Vec3& stepsFromOrigin, uint32_t rgba, const Vec3& normal);
    Vec3 stepsFromOrigin() const;
    /// RGB8 in the low three bytes.
    uint32_t rgb() const;
    Vec3 normal() const;
};
static_assert(sizeof(HeapVertex) == kHeapVertexBytes);

} // namespace morvane
