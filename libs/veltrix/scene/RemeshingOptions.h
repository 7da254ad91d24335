#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace veltrix::scene {

/// How a budget of facets is shared among a scene's meshes.
enum class FacetAllocationStrategy : uint32_t {
    /// The same share for every mesh.
    Equal = 0,
    /// Shares in proportion to the largest area that a mesh covers under one of its instances.
    ByTransformedArea = 1,
    /// Shares in proportion to the facet counts.
    ByFacetCount = 2,
    /// No shares: all meshes are decimated together under one error bound.
    Synchronized = 3,
};

/// What becomes of a mesh that has no instance.
enum class UninstancedMeshPolicy : int32_t { Process = 0, Keep = 1, Remove = 2 };

/// The scene-level options of the operations that share a budget among a scene's meshes.
struct RemeshingOptions {
    FacetAllocationStrategy facet_allocation_strategy = FacetAllocationStrategy::ByTransformedArea;
    /// The smallest target a mesh receives; the largest value leaves the operation's own minimum.
    uint64_t min_target_per_mesh = std::numeric_limits<uint64_t>::max();
    UninstancedMeshPolicy uninstanced_meshes = UninstancedMeshPolicy::Process;
    /// Empty, or one scale factor per instance in mesh order and then instance order.
    std::vector<float> per_instance_scaling;
};

} // namespace veltrix::scene
