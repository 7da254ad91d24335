#pragma once

#include "engine/math/Pose.h"

namespace morvane {

class PrimitiveDraw;
struct MoveToolState;

namespace warp {

/// Developer pictures of a warp's velocity fields, drawn in the world. `frame` carries the state's deformers there.

/// Where the screw from `start` to `end` has carried the start's position by the current time of its animation, which
/// runs from 0 to 1 a hundredth at a time and starts over; the whole screw path; and both poses' axes.
void drawScrewCurve(const Pose& start, const Pose& end, PrimitiveDraw& draw);
/// The time that the next screw curve's marker runs to.
float screwCurveTime();
void resetScrewCurveTime();

/// A short arrow from each point of an 8³ lattice around each deformer, along the way the warp moves it.
void drawHedgehogs(const Pose& frame, const MoveToolState& state, PrimitiveDraw& draw);
/// A line from each point of a 16³ lattice around each deformer to where the warp takes it, and a disc facing that way.
void drawDisplacementField(const Pose& frame, const MoveToolState& state, PrimitiveDraw& draw);
/// The paths of 50 × 50 seeds on the plane of the first deformer's x and z axes, through the motion of the first two
/// deformers, from dark blue at the seed to white at the end.
void drawPathlines(const Pose& frame, const MoveToolState& state, PrimitiveDraw& draw);

} // namespace warp
} // namespace morvane
