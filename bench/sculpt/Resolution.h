#pragma once

namespace morvane::bench {

/// The body at twice its resolution, in cubic voxels of that resolution.
double peerDoubledBodyVolume();

} // namespace morvane::bench
