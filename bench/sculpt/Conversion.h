#pragma once

#include "engine/math/Pose.h"
#include "sculpt/mesher/MeshPosColor.h"

namespace morvane::bench {

/// The body's finest mesh, in voxels. Made once.
const MeshPosColor& bodyMesh();

/// Where the second body of `combine` lies: 256 voxels along x, turned by 30° about z.
Pose secondBodyPose();

/// The volume that the peer makes of `bodyMesh`.
double peerVoxelizedVolume();
/// The volume of the peer's union of the two bodies.
double peerCombinedVolume();

} // namespace morvane::bench
