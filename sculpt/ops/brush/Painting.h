#pragma once

#include "sculpt/kernels/SdFunction.h"

// Painting changes colours and never distances. It marks the changed blocks dirty; the caller updates the surface.

namespace morvane {

class SculptLevelSet;

struct Paint {
    /// In sRGB.
    color3 color;
    /// From 0, where the paint fades in from the brush's surface to its bounding radius, to 1 for a sharp edge.
    float hardness = 0;
    /// How much of the old colour one dab covers at full strength, from 0 to 1.
    float rate = 1;
};

/// Blends the paint, in linear light, into the voxels inside a shape that `pose` places in the layer's voxel space.
void applyPaint(SculptLevelSet& levelSet, const SdFunction& shape, const Pose& pose, const Paint& paint);

/// Gives every voxel one colour: sRGB bytes with red in the lowest. Alpha is ignored.
void applyPaintBucket(SculptLevelSet& levelSet, uint32_t srgbColor);

} // namespace morvane
