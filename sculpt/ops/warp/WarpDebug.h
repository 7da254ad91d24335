#pragma once

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/OrientedBox3.h"
#include "engine/math/Sphere.h"

namespace morvane {

class SculptLevelSet;

/// Whether sculpt operations log how long their steps took and how much memory they held. A developer switch, off
/// unless the developer's warp window turns it on.
extern std::atomic<bool> sculptTimingLogsEnabled;

namespace warp {

/// What the warp's deformation shows of its work, and whether it moves the blocks at all: set in the developer's warp
/// window, read by the sculpt thread without a lock, not saved.
struct DebugSwitches {
    bool applyMove = true;
    /// The points where the conversion back into the layer asked the layer and crossed the moved surface.
    bool showVertices = false;
    bool showAabb = false;
    bool showBlocksToMove = false;
    bool showBlocksInAabbButNotInMoveVolume = false;
    bool showBoundaryBlocks = false;
    bool showMovedBlocks = false;
    /// The conversion's runs of inside voxels along its rays.
    bool showSpans = false;
    bool showSpheres = false;
    bool showDeformedAabb = false;
    /// A developer's value; the deformation does not read it.
    float integratorMaxError = 0.1f;
};

DebugSwitches& warpDebugSwitches();

/// What the latest moves showed of their work, in the world, by level set: each move clears what the moves before it
/// showed. Guarded by `debugLock`.
struct DebugLists {
    struct Box {
        OrientedBox3 box;
        color4 color;
    };
    struct Point {
        Vec3 point;
        color4 color;
    };
    struct Span {
        Vec3 from, to;
        color4 color;
    };

    std::vector<Sphere> spheres;
    std::vector<Box> boxes;
    std::vector<Point> vertices;
    std::vector<Span> spans;
};

/// By level set, which serves only as a key.
using DebugStore = std::unordered_map<const SculptLevelSet*, DebugLists>;

std::mutex& debugLock();
DebugStore& debugStore();

inline constexpr color4 kDebugGreen{0, 1, 0, 1}, kDebugRed{1, 0, 0, 1}, kDebugBlue{0, 0, 1, 1},
    kDebugMagenta{1, 0, 1, 1};

} // namespace warp
} // namespace morvane
