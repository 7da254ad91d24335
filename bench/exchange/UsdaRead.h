#pragma once

#include <cstddef>
#include <string>

namespace morvane::bench {

/// The body as a `.obj` file, written once, for the peer.
const std::string& bodyObjFile();

/// The face corners and triangles that the peer reads from the `.obj` file.
struct PeerCounts {
    std::size_t corners = 0;
    std::size_t triangles = 0;
};
PeerCounts peerObjCounts();

} // namespace morvane::bench
