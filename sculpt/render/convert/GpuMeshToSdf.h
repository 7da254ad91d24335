#pragma once

#include <vector>

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {

class RenderDevice;

/// The distance stage of a conversion on the GPU: gives a fresh level set one block for every 8³ cell within the
/// band of some triangle, in cell order, filled as the CPU pass fills it (the unsigned distance to the nearest
/// triangle within 2 voxels, and that point's colour). The meshes are in the level set's voxel frame, already
/// snapped. Work is split by the device's limits: dispatches, storage bindings and the length of the cells' lists.
/// False, with the level set untouched, when the programs, the memory or the bindings for the meshes are not to be
/// had. Blocks the calling thread while the GPU works.
bool gpuMeshToSdf(RenderDevice& device, CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes);

/// Makes `gpuMeshToSdf` on a device the conversions' GPU distance stage for as long as it lives.
class GpuMeshToSdfStage {
public:
    explicit GpuMeshToSdfStage(RenderDevice& device);
    ~GpuMeshToSdfStage();

    GpuMeshToSdfStage(const GpuMeshToSdfStage&) = delete;
    GpuMeshToSdfStage& operator=(const GpuMeshToSdfStage&) = delete;
};

} // namespace morvane
