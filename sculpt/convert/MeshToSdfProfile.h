#pragma once

#include <atomic>

namespace morvane {

/// Whether the mesh conversions log their timings. A developer switch, off unless something turns it on.
extern std::atomic<bool> meshToSdfProfiling;

/// The time that one conversion of meshes into a compact level set spent in each stage, in milliseconds.
struct MeshToSdfProfile {
    double total = 0;
    double genSpans = 0;
    double unswizzleSpans = 0;
    double genTriDistances = 0;

    /// At Info, and only while `meshToSdfProfiling` is on.
    void log() const;
};

} // namespace morvane
