#pragma once

namespace morvane::bench {

/// The volume that the peer's mesh of the body encloses.
double peerMeshVolume();

} // namespace morvane::bench
