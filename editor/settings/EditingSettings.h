#pragma once

// The settings of the tools and of the operations on a document.

#include "engine/math/Color.h"
#include "engine/reflect/Property.h"

namespace zq {

constexpr morvane::color3 kDefaultPickedSrgb = morvane::color3::fromBytes(128, 89, 70);

} // namespace zq

namespace morvane::settings {

/// Read once, when the editor creates its stack.
extern ConfigProperty<int> undoStackSize;
/// Of several CSG trees that have changed, the one that the user is in is evaluated first.
extern ConfigProperty<bool> updateScopeCsgFirst;
/// Brushes, new primitives and imports start with this colour.
extern UserProperty<color3> lastPickedSrgb;

extern UserProperty<bool> experimentalLiveErasePreview;
extern UserProperty<bool> experimentalLiveBoolPreview;
extern UserProperty<bool> showResolutionOnPreview;
extern UserProperty<bool> enableNewSmooth;
extern UserProperty<int> numLaplacianIterations;

/// Voxels along the longest side of the meshes' bounds.
extern UserProperty<int> meshToMorvaneResolution;
extern UserProperty<bool> meshToMorvaneSubdivide;

/// Builds a voxel form of each parametric stamp as it loads.
extern ConfigProperty<bool> discretizeParametricStamps;
extern ConfigProperty<bool> cleanDiscretizedStamps;

} // namespace morvane::settings
