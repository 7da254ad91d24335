#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::quadrangulation::internal {

using Vec3 = Eigen::Vector3f;

/// One level of the field hierarchy: a graph of vertices with a point, normal and area each, and the fields solved
/// on it. Level 0 is the input mesh's vertices and edges; each coarser level merges pairs of neighbours.
struct FieldLevel {
    std::vector<Vec3> point;
    /// Unit, or zero for a vertex on no facet of positive area: such a vertex takes no part in the fields.
    std::vector<Vec3> normal;
    std::vector<float> area;
    /// Compressed rows of neighbours, each row in increasing order.
    std::vector<uint32_t> offsets, neighbours;
    /// Sets of vertices of which no two are neighbours, so that each set can be smoothed in parallel with the same
    /// result as one vertex after another.
    std::vector<std::vector<uint32_t>> phases;
    /// The vertex of the next coarser level that each vertex merges into; empty on the coarsest level.
    std::vector<uint32_t> parent;
    /// The one or two vertices of the next finer level that each vertex merges; the second is invalid for one.
    std::vector<std::array<uint32_t, 2>> children;

    /// A unit tangent cross that the orientation field leans towards, and how strongly (0 for none).
    std::vector<Vec3> guide;
    std::vector<float> guide_weight;
    std::vector<Vec3> orientation;
    std::vector<float> scale;
    /// The lattice at each vertex, packed for the position field's smoothing, which reads it for every neighbour.
    struct LatticeFrame {
        /// The lattice point nearest the vertex.
        Vec3 origin;
        /// The vertex's scale, or 0 for a vertex that takes no part in the fields.
        float spacing;
        /// The orientation and normal × orientation.
        Vec3 q, t;
    };
    std::vector<LatticeFrame> lattice;
    /// For each entry of `neighbours`, the point nearest both vertices of the edge in both their tangent planes.
    std::vector<Vec3> middle;

    uint32_t size() const { return uint32_t(point.size()); }
    std::span<const uint32_t> ring(uint32_t v) const {
        return {neighbours.data() + offsets[v], neighbours.data() + offsets[v + 1]};
    }
    bool active(uint32_t v) const { return normal[v].squaredNorm() > 0.0f; }
};

/// The input's vertices, with area-weighted normals, a third of each facet's area and the edges as neighbours.
FieldLevel finest_level(const SurfaceMesh<float, uint32_t>& triangles);

/// Merges pairs of neighbours of `fine` into the next level and fills `fine.parent` and the result's `children`.
/// Pairs of small combined area and like normals merge first; neighbours facing apart never merge.
FieldLevel coarser_level(FieldLevel& fine);

/// Fills `level.phases` by colouring the graph greedily in vertex order.
void colour_phases(FieldLevel& level);

/// The levels from the input to one of a few hundred vertices, each with its phases. `keep_going` is asked between
/// levels; when it answers false the levels built so far are returned.
std::vector<FieldLevel> build_hierarchy(const SurfaceMesh<float, uint32_t>& triangles,
                                        function_ref<bool(float)> keep_going);

/// Calls `body` for every active vertex of the level, phase after phase, in parallel within a phase.
void for_each_in_phases(const FieldLevel& level, function_ref<void(uint32_t)> body);

/// Calls `body` for every vertex of the level in parallel; `body` must write only to its own vertex.
void for_each_vertex(const FieldLevel& level, function_ref<void(uint32_t)> body);

} // namespace veltrix::quadrangulation::internal
