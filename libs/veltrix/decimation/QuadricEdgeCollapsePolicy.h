#pragma once

#include <cstdint>
#include <vector>

#include "libs/veltrix/decimation/EdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/Quadric.h"

namespace veltrix::decimation {

/// Prices the edges of a three-dimensional triangle mesh by quadric error: every vertex carries the sum of a point
/// term, the quadrics of its facets and those of its boundary edges; an edge costs the minimum of its two vertices'
/// sum, which also places the merged vertex.
template <typename Scalar, typename Index>
class QuadricEdgeCollapsePolicy : public EdgeCollapsePolicy<Scalar, Index, QuadricCollapseOptions> {
public:
    using Base = EdgeCollapsePolicy<Scalar, Index, QuadricCollapseOptions>;
    using typename Base::Dynamic;
    using typename Base::Mesh;

    explicit QuadricEdgeCollapsePolicy(const QuadricCollapseOptions& options) : Base(options) {}

    bool keep_attribute(const Mesh& mesh, std::string_view name) const override;
    void initialize(Mesh& mesh, Dynamic& dynamic_mesh) override;
    EdgeCost compute_raw_edge_cost(Index e) const override;
    void prefetch_raw_edge_cost(Index e) const override;
    void pre_collapse_callback(Index e, Index v0, Index v1) override;

    Quadric compute_vertex_quadric(Index v, const Vector3d& p) const;
    Quadric compute_facet_quadric(Index f, const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) const;
    /// Before the boundary weight: the plane through the edge that holds its facet's normal.
    Quadric compute_boundary_quadric(Index e, const Vector3d& p0, const Vector3d& p1) const;
    void accumulate_facet_quadrics();
    void accumulate_boundary_quadrics();

    const std::vector<Quadric>& get_vertex_quadrics() const { return m_quadrics; }

private:
    std::vector<Quadric> m_quadrics;
};

extern template class QuadricEdgeCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
