#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/DecimationOptions.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"
#include "libs/veltrix/decimation/FeatureBox.h"
#include "libs/veltrix/decimation/QuadricCollapseOptions.h"

namespace veltrix::decimation {

/// Decimates one triangle mesh by edge collapse to `options.max_num_facets` facets, or to a stop limit. Returns an
/// empty mesh of dimension 3 when `is_canceled` is raised; errors are thrown.
SurfaceMesh<float, uint32_t> decimate_mesh(SurfaceMesh<float, uint32_t> mesh, const DecimationOptions& options,
                                           const QuadricCollapseOptions& policy_options, ProgressCallback progress = {},
                                           const std::atomic<bool>* is_canceled = nullptr);

/// Reorders the mesh, chooses the policy from the attribute weights, checks the input, deletes the facet
/// attributes that are not kept and builds the engine, which has priced every edge when this returns. The engine
/// keeps references to the mesh, both option records and the cancel flag.
std::unique_ptr<EdgeCollapseEngine<float, uint32_t>> make_edge_collapse_engine(
    SurfaceMesh<float, uint32_t>& mesh, const DecimationOptions& options, const QuadricCollapseOptions& policy_options,
    ProgressCallback progress, const std::atomic<bool>* is_canceled, const FeatureBox* feature_box = nullptr);

} // namespace veltrix::decimation
