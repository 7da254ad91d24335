#pragma once

namespace zq {

/// What the warp tools' deformation shows of its work, and whether it moves the blocks at all; set in the Warp Tool
/// Debug developer window, not saved. Main thread.
struct WarpDebugSwitches {
    bool applyMove = true;
    bool showVertices = false;
    bool showAabb = false;
    bool showBlocksToMove = false;
    bool showBlocksInAabbButNotInMoveVolume = false;
    bool showBoundaryBlocks = false;
    bool showMovedBlocks = false;
    bool showSpans = false;
    bool showSpheres = false;
    bool showDeformedAabb = false;
};

extern WarpDebugSwitches warpDebugSwitches;

} // namespace zq
