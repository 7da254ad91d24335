#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/veltrix/core/ProgressReporter.h"
#include "libs/veltrix/decimation/DecimateScene.h"

namespace veltrix::decimation::internal {

/// The progress of a scene's decimation: each mesh owns a share of about a thousand steps, and a mesh's fraction
/// advances the scene's reporter by the whole steps it adds.
class SceneProgress {
public:
    SceneProgress(const ProgressCallback& callback, std::vector<uint64_t> mesh_steps);

    /// The callback for mesh `i`'s engines; empty when the caller gave none.
    ProgressCallback for_mesh(size_t i);

private:
    bool m_enabled;
    std::vector<uint64_t> m_mesh_steps;
    std::unique_ptr<std::atomic<uint64_t>[]> m_mesh_steps_done;
    ProgressReporter m_reporter;
};

/// Whether mesh `i` is decimated at all under the policy for meshes without instances. A mesh that is not is left
/// or emptied here.
bool prepare_mesh_for_decimation(scene::SimpleScene32f3& scene, uint32_t i, UninstancedMeshPolicy policy);

/// The strategy that decimates all meshes together under one shared error bound.
void decimate_synchronized(scene::SimpleScene32f3& scene, const DecimationOptions& options,
                           const QuadricCollapseOptions& policy_options, const SceneOptions& scene_options,
                           uint64_t minimum, const ProgressCallback& progress, const std::atomic<bool>* is_canceled);

} // namespace veltrix::decimation::internal
