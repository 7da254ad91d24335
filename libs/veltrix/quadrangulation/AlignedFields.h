#pragma once

// Orientation and position fields for quad remeshing, solved on a hierarchy of coarsened vertex graphs:
//   W. Jakob, M. Tarini, D. Panozzo, O. Sorkine-Hornung, "Instant Field-Aligned Meshes", SIGGRAPH Asia 2015.
// The orientation field is extrinsic and 4-way symmetric: a tangent direction at each vertex, equal to its
// rotations by multiples of 90° about the normal. The position field places at each vertex a square lattice of
// spacing `scale` in the tangent frame (orientation, normal × orientation), stored as the lattice point nearest the
// vertex. Neighbours agree when their lattices coincide up to an integer offset.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"

namespace veltrix::quadrangulation {

using FieldVector = std::array<float, 3>;

/// The fields at every vertex of the input triangle mesh, indexed like its vertices. A vertex on no facet of positive
/// area has a zero normal and orientation and its own position as lattice point: it takes no part in the fields, and
/// its neighbours pass over it.
struct AlignedFields {
    /// Unit area-weighted vertex normals.
    std::vector<FieldVector> normal;
    /// A unit tangent direction of the orientation field; any of its four rotations about `normal` is as good.
    std::vector<FieldVector> orientation;
    /// The lattice point of the position field nearest the vertex, in the vertex's tangent plane.
    std::vector<FieldVector> position;
    /// The lattice spacing at the vertex, in the mesh's units: the edge length asked for, varied with curvature.
    std::vector<float> scale;
    /// The vertices that share an edge with vertex v are neighbours[neighbour_offsets[v] … neighbour_offsets[v + 1]),
    /// in increasing order; neighbour_offsets has a row for every vertex and one more.
    std::vector<uint32_t> neighbour_offsets, neighbours;
};

/// Solves both fields on a triangle mesh. The orientation field leans towards the principal directions of curvature
/// where the curvature is anisotropic and high next to the mesh's size, so that it follows rounded edges and tubes.
/// `edge_length` > 0 is the lattice spacing where `adaptivity` is 0. `adaptivity` in [0, 1] runs from an even spacing
/// to one that shrinks where the curvature grows, by up to a factor of four, and grows again away from it by at most
/// three quarters of the distance; the spacing is then scaled so that the surface holds as many lattice cells, area
/// over spacing squared, as with an even spacing of `edge_length`. Progress runs from 0 to 1 under one section. The
/// result is the same for any number of threads. Returns empty fields when `is_canceled` (may be null) is raised during
/// the solve; throws `veltrix::Error` for a mesh that is not a 3-D triangle mesh or an edge length that is not positive
/// and finite.
AlignedFields solve_aligned_fields(const SurfaceMesh<float, uint32_t>& triangles, float edge_length, float adaptivity,
                                   const decimation::ProgressCallback& progress, const std::atomic<bool>* is_canceled);

/// The same solve in two parts, for a caller that tries several spacings on one mesh: construction builds the
/// hierarchy and the orientation field, which do not depend on the spacing, and each `solve` adds the spacing and the
/// position field, at under two thirds of the whole solve's cost. `solve(h, a)` gives exactly what
/// `solve_aligned_fields(mesh, h, a)` gives, whatever was solved before. One thread uses a solver at a time; the mesh
/// may go once the solver is built.
class AlignedFieldSolver {
public:
    /// Progress runs from 0 to 1. Throws `veltrix::Error` for a mesh that is not a 3-D triangle mesh. When
    /// `is_canceled` is raised meanwhile, every `solve` returns empty fields.
    AlignedFieldSolver(const SurfaceMesh<float, uint32_t>& triangles, const decimation::ProgressCallback& progress,
                       const std::atomic<bool>* is_canceled);
    ~AlignedFieldSolver();
    AlignedFieldSolver(AlignedFieldSolver&&) noexcept;
    AlignedFieldSolver& operator=(AlignedFieldSolver&&) noexcept;

    /// The fields at spacing `edge_length` with `adaptivity`, as `solve_aligned_fields` describes them. Progress runs
    /// from 0 to 1; empty fields when cancelled, now or during construction.
    AlignedFields solve(float edge_length, float adaptivity, const decimation::ProgressCallback& progress,
                        const std::atomic<bool>* is_canceled);

private:
    struct Hierarchy;
    /// Null when construction was cancelled.
    std::unique_ptr<Hierarchy> m_hierarchy;
};

/// Of the four rotations of `b` about `nb` and the four of `a` about `na`, the pair that points most nearly the same
/// way: (rotation of a, rotation of b).
std::pair<FieldVector, FieldVector> compatible_orientations(const FieldVector& a, const FieldVector& na,
                                                            const FieldVector& b, const FieldVector& nb);

/// The rotation of `b` about `nb` by a multiple of 90° that is nearest to `a`.
FieldVector nearest_rotation(const FieldVector& a, const FieldVector& b, const FieldVector& nb);

/// How two neighbouring vertices' lattices meet: `offset` is the step from i's lattice point to j's, in lattice
/// units along i's orientation and along normal × orientation; (0, 0) means one lattice point, a unit step along one
/// axis a lattice edge, anything else neither. `from` and `to` are the two lattice points nearest each other near the
/// point between the vertices, the first on i's lattice at i's spacing and the second on j's at j's.
struct LatticeStep {
    std::array<int32_t, 2> offset{};
    FieldVector from{}, to{};
};

/// The lattice step between vertices `i` and `j` of the mesh that the fields were solved on (usually neighbours).
LatticeStep lattice_step(const AlignedFields& fields, const SurfaceMesh<float, uint32_t>& triangles, uint32_t i,
                         uint32_t j);

} // namespace veltrix::quadrangulation
