#pragma once

#include <cstdint>

#include "libs/veltrix/contouring/ExpressionTree.h"
#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::contouring {

struct DualContouringOptions {
    /// The finest cell's edge, world units; function fields are also sampled at this voxel size, so for them it must
    /// be positive.
    float edge_length = -1;
    /// The largest fitting error at which cells merge, as a fraction of `edge_length`; 0 or less merges nothing.
    float relative_max_err = 0;
    /// Worker threads; 0 takes the hardware's count, or 8 when it reports none.
    uint32_t num_workers = 0;
    /// Place vertices on sharp features from the field's gradients; without, each vertex sits at its crossings'
    /// mass point.
    bool hard_edges = false;
};

/// The surface of a field by dual contouring: one vertex per surface patch of each cell, so that the mesh is
/// manifold, with shared vertices and outward triangles. Grid fields are read at their own resolution; function
/// fields are sampled into a narrow band first. A field of a kind that cannot be meshed gives an empty mesh.
SurfaceMesh<float, uint32_t> field_to_mesh_dual_contouring(const ScalarField& field,
                                                           const DualContouringOptions& options);

namespace detail {

/// A tree leaf that reads a float or double level-set grid, which must outlive it; refuses other grids.
std::unique_ptr<const OracleClause> make_grid_oracle_clause(const openvdb::GridBase& grid, bool with_feats);
/// The active voxels' box of a float or double grid, widened by its background in voxels, in world units; all
/// zero for a grid without active voxels.
BoundingBox compute_grid_bbox(const openvdb::GridBase& grid);

/// Meshes a flattened and optimised tree over the box.
SurfaceMesh<float, uint32_t> render_dual_mesh(const ExpressionTree& tree, const BoundingBox& box,
                                              const DualContouringOptions& options);

} // namespace detail

} // namespace veltrix::contouring
