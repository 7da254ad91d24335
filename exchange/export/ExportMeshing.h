#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/Payload.h"

#include "engine/core/Result.h"
#include "engine/core/progress/ProgressTracker.h"

#include <memory>
#include <vector>

namespace zq::exporter {

/// One mesh for each state, in the layer's own frame and units. The marching cubes take the surface that the state
/// keeps at the options' level of detail; a reference pose that mirrors gives the normals the turn that its
/// reflection will undo. The states must not change during the call.
morvane::ResultOf<std::vector<meshio::ExportMesh>> computeMeshes(
    const std::vector<morvane::SculptStateRef>& states, const std::vector<morvane::Pose>& referencePoses,
    const meshio::ExportOptions& options, const std::shared_ptr<morvane::ProgressTracker>& tracker);

/// The surface level of detail that the classic marching cubes read for each export level.
int surfaceLevelOf(meshio::LOD lod);

} // namespace zq::exporter
