#pragma once

#include <cstdint>
#include <vector>

#include "libs/veltrix/scene/RemeshingOptions.h"
#include "libs/veltrix/scene/SimpleScene.h"

namespace veltrix::scene {

/// One weight per mesh for sharing a facet budget, normalised to sum 1 when the sum is positive. Refuses
/// `Synchronized`, which shares no budget up front.
std::vector<double> compute_mesh_weights(const SimpleScene32f3& scene, FacetAllocationStrategy strategy);

namespace internal {

/// Scales the linear part of every instance transform by its factor, one per instance in mesh order and then list
/// order, keeping the previous transform and user data for `unbake_scaling`.
SimpleScene32f3 bake_scaling(SimpleScene32f3 scene, const std::vector<float>& per_instance_scaling);
/// Restores what `bake_scaling` changed; refuses an instance that it did not bake.
SimpleScene32f3 unbake_scaling(SimpleScene32f3 scene);

} // namespace internal

} // namespace veltrix::scene
