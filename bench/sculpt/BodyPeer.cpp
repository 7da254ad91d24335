/*
 * Builds the OpenVDB counterpart of the body and measures its volume, which is cached for the
 * checks.
 */
#include "bench/sculpt/BodyPeer.h"

#include <openvdb/tools/LevelSetSphere.h>

#include "bench/sculpt/Body.h"

namespace morvane::bench {

openvdb::FloatGrid::Ptr peerSphere(float radius, const openvdb::Vec3f& centre) {
    openvdb::initialize();
    return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(radius, centre, 1.0f, kNarrowBand);
}

const openvdb::FloatGrid& peerBody() {
    static const openvdb::FloatGrid::Ptr grid = peerSphere(kBodyRadius);
    return *grid;
}

double peerBodyVolume() {
    static const double volume = peerVolume(peerBody());
    return volume;
}

double peerVolume(const openvdb::FloatGrid& grid) {
    double volume = 0;
    for (auto value = grid.cbeginValueAll(); value; ++value) {
        // Distances are negative inside, so -0.5 or less counts fully, 0 as half and 0.5 or more
        // as nothing. A tile stands for many voxels, hence the count.
        volume += saturate(0.5f - *value) * static_cast<double>(value.getVoxelCount());
    }
    return volume;
}

} // namespace morvane::bench
