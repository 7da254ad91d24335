#pragma once

#include <cstddef>
#include <string>

namespace morvane::bench {

/// The body as a `.glb` file, written once by the peer, for the peer's reads.
const std::string& bodyGlbFile();

/// The vertices and triangles that the peer reads from the `.glb` file.
struct GlbCounts {
    std::size_t vertices = 0;
    std::size_t triangles = 0;
};
GlbCounts peerGlbCounts();

} // namespace morvane::bench
