#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "libs/veltrix/decimation/DecimationOptions.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"
#include "libs/veltrix/decimation/FeatureBox.h"
#include "libs/veltrix/decimation/QuadricCollapseOptions.h"
#include "libs/veltrix/scene/RemeshingOptions.h"
#include "libs/veltrix/scene/SimpleScene.h"

namespace veltrix::decimation {

/// The scene-level options of scene decimation, the same record that scene quadrangulation takes.
using SceneOptions = scene::RemeshingOptions;
/// What becomes of a mesh without instances: decimated like the others, kept as it is, or emptied.
using UninstancedMeshPolicy = scene::UninstancedMeshPolicy;

/// Decimates every mesh of the scene under one facet budget, `options.max_num_facets`, which counts each mesh once
/// whatever its number of instances. Meshes keep their order and their instances. Returns an empty scene when
/// `is_canceled` is raised; errors are thrown. Meshes are decimated several at a time.
scene::SimpleScene32f3 decimate(scene::SimpleScene32f3 scene, const DecimationOptions& options,
                                const QuadricCollapseOptions& policy_options, const SceneOptions& scene_options,
                                ProgressCallback progress = {}, const std::atomic<bool>* is_canceled = nullptr);

/// The work of `decimate`, on the scene that it hands over.
scene::SimpleScene32f3 decimate_scene(scene::SimpleScene32f3 scene, const DecimationOptions& options,
                                      const QuadricCollapseOptions& policy_options, const SceneOptions& scene_options,
                                      ProgressCallback progress, const std::atomic<bool>* is_canceled);

/// One facet target per mesh: the budget shared by the weights, at least `minimum`, and a mesh's own count when that
/// is smaller, in which case the others share what it leaves. A mesh without instances gets 0.
std::vector<uint64_t> allocate_facet_budget(const scene::SimpleScene32f3& scene, std::span<const double> weights,
                                            uint64_t budget, uint64_t minimum);

/// The progress steps of each eligible mesh, its facets above its target, scaled to about a thousand in all.
void compute_work_units(const scene::SimpleScene32f3& scene, const SceneOptions& scene_options,
                        std::span<const uint64_t> targets, std::vector<uint64_t>& work_units, uint64_t& total);

/// The median of a non-empty range; for an even count, the mean of the two middle values.
float median(std::span<float> values);

/// Scales the mesh's coordinates about the origin.
void apply_mesh_scaling(SurfaceMesh<float, uint32_t>& mesh, float factor);

/// Scales every mesh by the typical linear scale of its instances and returns the factors.
std::vector<float> estimate_mesh_scales(scene::SimpleScene32f3& scene);

} // namespace veltrix::decimation
