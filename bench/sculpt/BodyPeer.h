#pragma once

#include <openvdb/openvdb.h>

// Only files named *Peer.cpp include this.

namespace morvane::bench {

/// A level set of voxel size 1, with a band as wide as ours.
openvdb::FloatGrid::Ptr peerSphere(float radius, const openvdb::Vec3f& centre = openvdb::Vec3f(0));

/// Made once.
const openvdb::FloatGrid& peerBody();

/// In cubic voxels.
double peerVolume(const openvdb::FloatGrid& grid);

} // namespace morvane::bench
