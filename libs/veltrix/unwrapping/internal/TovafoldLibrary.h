#pragma once

// The C interface of the chart engine: records that it reads and writes, and its entry points. One call unwraps every
// instance of a scene; the driver in Unwrap.cpp is its only caller.

#include <cstddef>
#include <cstdint>

extern "C" {

struct tovafold_unwrap_face {
    uint32_t num_corners;
    /// The facet's vertex indices, `num_corners` of them in order.
    const uint32_t* vertices;
};

struct tovafold_unwrap_mesh {
    uint32_t num_vertices;
    const float* positions;
    /// Three floats per vertex, or null.
    const float* normals;
    /// u, v, 0 per vertex, or null.
    const float* uvs;
    uint32_t num_faces;
    const tovafold_unwrap_face* faces;
    int32_t texture_set_id;
};

struct tovafold_unwrap_instance {
    const tovafold_unwrap_mesh* mesh;
    /// A 3×4 matrix stored column by column: the images of the axes, then the translation.
    const float* transform;
    /// Two floats per corner, written by the engine.
    float* uvs;
};

/// How charts are cut. Word numbers are those of the options that fill them.
struct tovafold_unwrap_seaming_parameters {
    /// Half-angle in degrees of the cone of facet normals that one chart may span.
    float chart_cone_degrees;
    int32_t partition_charts;
    int32_t split_elongated;
    float max_aspect_ratio;
    float max_boundary_ratio;
    float crease_cosine;
    int32_t min_region_facets;
    int32_t grow_within_regions;
};

struct tovafold_unwrap_parameterization_parameters {
    /// 0: conformal flattening then as-rigid-as-possible relaxation; 1: the conformal flattening only.
    int32_t backend;
    int32_t relaxation_iterations;
    /// A chart with more than 2% of its area stretched beyond this ratio is split.
    float max_area_stretch;
    /// How many times a chart may be split in two.
    int32_t max_split_depth;
};

struct tovafold_unwrap_packing_parameters {
    float margin;
    int32_t rotations;
    int32_t num_tiles;
    /// Packing cells along a tile's side.
    int32_t resolution;
    /// Null, or the least length of a chart's longer side as a fraction of a tile's side.
    const float* minimum_island_scale;
    uint64_t reserved;
};

struct tovafold_unwrap_parameters {
    /// 0: the engine cuts the charts; 2: the charts and UVs come from the input UVs.
    int32_t seaming_method;
    const tovafold_unwrap_seaming_parameters* seaming;
    const tovafold_unwrap_parameterization_parameters* parameterization;
    const tovafold_unwrap_packing_parameters* packing;
};

/// Answers nonzero to stop the engine.
typedef int32_t (*tovafold_unwrap_event_callback)(int32_t event, const void* data, void* user_data);
typedef int32_t (*tovafold_unwrap_progress_callback)(int32_t stage, float progress, void* user_data);

/// 0 on success, 1 when a callback stopped it, −1 for invalid result UVs, −2 for invalid input, −3 for an internal
/// error (reported by event 7 first).
int32_t tovafold_unwrap(int32_t segmentation_mode, uint64_t num_instances, const tovafold_unwrap_instance* instances,
                        const tovafold_unwrap_parameters* parameters, tovafold_unwrap_event_callback on_event,
                        tovafold_unwrap_progress_callback on_progress, void* user_data);
/// Nonzero for a finite transform whose linear part is invertible or zero (a mesh without placement: unit scale).
int32_t tovafold_unwrap_is_valid_instance_transform(const float* transform);
/// Nonzero for a finite pair; the corners of discarded faces get NaN.
int32_t tovafold_unwrap_is_valid_uv(const float* uv);
const tovafold_unwrap_seaming_parameters* tovafold_unwrap_get_default_seaming_parameters();
const tovafold_unwrap_parameterization_parameters* tovafold_unwrap_get_default_parameterization_parameters();
const tovafold_unwrap_packing_parameters* tovafold_unwrap_get_default_packing_parameters();
}

static_assert(sizeof(tovafold_unwrap_face) == 16 && offsetof(tovafold_unwrap_face, vertices) == 8);
static_assert(sizeof(tovafold_unwrap_mesh) == 56 && offsetof(tovafold_unwrap_mesh, positions) == 8 &&
              offsetof(tovafold_unwrap_mesh, normals) == 16 && offsetof(tovafold_unwrap_mesh, uvs) == 24 &&
              offsetof(tovafold_unwrap_mesh, num_faces) == 32 && offsetof(tovafold_unwrap_mesh, faces) == 40 &&
              offsetof(tovafold_unwrap_mesh, texture_set_id) == 48);
static_assert(sizeof(tovafold_unwrap_instance) == 24 && offsetof(tovafold_unwrap_instance, transform) == 8 &&
              offsetof(tovafold_unwrap_instance, uvs) == 16);
static_assert(sizeof(tovafold_unwrap_seaming_parameters) == 32 &&
              offsetof(tovafold_unwrap_seaming_parameters, partition_charts) == 4 &&
              offsetof(tovafold_unwrap_seaming_parameters, crease_cosine) == 20 &&
              offsetof(tovafold_unwrap_seaming_parameters, grow_within_regions) == 28);
static_assert(sizeof(tovafold_unwrap_parameterization_parameters) == 16);
static_assert(sizeof(tovafold_unwrap_packing_parameters) == 32 &&
              offsetof(tovafold_unwrap_packing_parameters, rotations) == 4 &&
              offsetof(tovafold_unwrap_packing_parameters, num_tiles) == 8 &&
              offsetof(tovafold_unwrap_packing_parameters, minimum_island_scale) == 16);
static_assert(sizeof(tovafold_unwrap_parameters) == 32 && offsetof(tovafold_unwrap_parameters, seaming) == 8 &&
              offsetof(tovafold_unwrap_parameters, packing) == 24);

namespace veltrix::tovafold::internal {

/// The events' data records.
struct DiscardedFacesEvent {
    uint64_t instance;
    uint32_t num_discarded;
};
struct SeamingEvent {
    uint64_t instance;
    int32_t status;
};
struct ParameterizationEvent {
    uint32_t backend;
    uint32_t num_split;
    uint64_t instance;
    uint32_t num_charts;
    uint32_t num_relaxed;
    uint32_t num_failed;
};
struct PackingEvent {
    uint32_t num_islands;
    uint32_t num_discarded;
    int32_t status;
};
static_assert(offsetof(DiscardedFacesEvent, num_discarded) == 8 && offsetof(SeamingEvent, status) == 8);
static_assert(offsetof(ParameterizationEvent, num_charts) == 16 && offsetof(ParameterizationEvent, num_failed) == 24);
static_assert(offsetof(PackingEvent, num_discarded) == 4 && offsetof(PackingEvent, status) == 8);

} // namespace veltrix::tovafold::internal
