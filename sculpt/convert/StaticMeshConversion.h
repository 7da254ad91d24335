#pragma once

#include <memory>
#include <vector>

#include "engine/core/Clock.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/convert/textured/TexturedSculptMesh.h"
#include "sculpt/convert/voting/VotingConversion.h"

namespace morvane {

/// A level set and the voxel of the layer on which its voxel (0, 0, 0) lands.
struct PlacedCompactLevelSet {
    /// Null when the conversion failed.
    std::unique_ptr<CompactLevelSet> levelSet;
    Vec3i offset;
};

/// Converts a model at its own size: `pose` takes it into the layer's voxel frame, and the level set covers its
/// triangles with a margin, aligned to cells. Its colours are the vertex colours times the textures of its material
/// slots. Null for a model that cannot be converted, or that `policy` fails.
PlacedCompactLevelSet convertStaticMeshToPlacedSculpt(const MeshData& model, MaterialTextures textures,
                                                      const Pose& pose, ConversionErrorPolicy policy);

/// Fits the meshes into a level set of `size` voxels and converts them: their box fills the voxels 0 to size - 1 along
/// its tightest axis with one uniform scale, centred on the others, so the shape keeps its proportions and its
/// handedness. The vertices are moved in place. The time that preparing the meshes took is logged from `started`,
/// when the caller began to make them. Null for meshes without extent or that cannot be converted.
std::unique_ptr<CompactLevelSet> convertStaticMeshToSculpt(Clock::time_point started, std::vector<MeshPosColor>& meshes,
                                                           Vec3i size);
/// The same for textured meshes, converted by vote so that they need not be closed.
std::unique_ptr<CompactLevelSet> convertTexturedStaticMeshToSculpt(Clock::time_point started,
                                                                   std::vector<MeshPosColorUVWithTexture>& meshes,
                                                                   Vec3i size);

} // namespace morvane
