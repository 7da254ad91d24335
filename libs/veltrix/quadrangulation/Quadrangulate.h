#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/quadrangulation/QuadrangulationOptions.h"
#include "libs/veltrix/scene/RemeshingOptions.h"
#include "libs/veltrix/scene/SimpleScene.h"

namespace veltrix::quadrangulation {

/// Remeshes one triangle or polygon mesh into quads. Returns an empty mesh of dimension 3 when `cancel` is raised;
/// a mesh that cannot be remeshed throws `veltrix::Error` with the remesher's reason. `progress` hears fractions in
/// [0, 1] from the remeshing thread. `mesh` stays alive for the whole call: its positions go to the remesher uncopied.
SurfaceMesh<float, uint32_t> quadrangulate_mesh(SurfaceMesh<float, uint32_t> mesh, Options options, bool job_mode,
                                                std::function<void(float)> progress = {},
                                                const std::atomic<bool>* cancel = nullptr);

/// Remeshes every mesh of the scene into quads under one budget, several meshes at a time, the largest first. The
/// result has the same meshes in the same order and the same instances; it is empty when `cancel` is raised. A mesh
/// that cannot be remeshed throws `veltrix::Error` naming it.
scene::SimpleScene32f3 quadrangulate_scene(const scene::SimpleScene32f3& scene, const Options& options,
                                           const scene::RemeshingOptions& remeshing_options,
                                           std::function<void(const std::string&, float)> progress = {},
                                           const std::atomic<bool>* cancel = nullptr);

} // namespace veltrix::quadrangulation
