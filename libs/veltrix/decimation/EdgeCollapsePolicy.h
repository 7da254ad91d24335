#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/DynamicMesh.h"
#include "libs/veltrix/decimation/EdgeCost.h"
#include "libs/veltrix/decimation/QuadricCollapseOptions.h"

namespace veltrix::decimation {

/// The root of the collapse policies.
template <typename Scalar, typename Index>
class EdgeCollapsePolicyBase {
public:
    virtual ~EdgeCollapsePolicyBase();
};

/// What an edge costs, where the merged vertex goes, which collapses are allowed, and what the decimated mesh looks
/// like at the end. The engines drive a policy in this order: `initialize`; then pricing, on several threads at once
/// for distinct edges while nothing changes the mesh; for each collapse `is_collapsible`, `check_geometry` and
/// `pre_collapse_callback`, the last concurrently only for edges whose neighbourhoods are disjoint; at the end
/// `finalize`. A policy may be initialised again on the decimated mesh; σq keeps its first value.
template <typename Scalar, typename Index, typename Options>
class EdgeCollapsePolicy : public EdgeCollapsePolicyBase<Scalar, Index> {
public:
    using Mesh = SurfaceMesh<Scalar, Index>;
    using Dynamic = DynamicMesh<Scalar, Index, 3>;

    /// Keeps a pointer to `options`, which must outlive the policy.
    explicit EdgeCollapsePolicy(const Options& options);

    /// Logs the options that the policy ignores and refuses unsupported ones.
    virtual void check_options() const;
    /// Whether the mesh's attribute `name` is carried through decimation.
    virtual bool keep_attribute(const Mesh& mesh, std::string_view name) const;

    virtual void initialize(Mesh& mesh, Dynamic& dynamic_mesh) = 0;
    /// The price of an edge: the policy's own, passed through `weight_by_triangle_quality`.
    EdgeCost compute_edge_cost(Index e) const { return weight_by_triangle_quality(e, compute_raw_edge_cost(e)); }
    /// The policy's own price. The weighting never lowers a cost that is not negative, so this bounds the price
    /// from below and a queue may weigh an edge only when it comes to the front.
    virtual EdgeCost compute_raw_edge_cost(Index e) const = 0;
    /// Asks the caches for the policy's data that `compute_raw_edge_cost` reads, once the edge's facet row is at
    /// hand; it changes nothing.
    virtual void prefetch_raw_edge_cost(Index) const {}
    /// Whether `compute_raw_edge_cost` reads only the policy's data of the edge's two ends, so that a price stays
    /// true until a collapse reaches one of them.
    virtual bool raw_cost_reads_only_edge_ends() const { return true; }
    /// The topological test: the dynamic mesh's, when topology is preserved.
    virtual bool is_collapsible(Index e, std::vector<Index>& scratch_a, std::vector<Index>& scratch_b,
                                std::vector<bool>* tagged) const;
    /// The geometric test of the collapse at the cost's position, chosen by `geometry_check`.
    bool check_geometry(Index e, const EdgeCost& cost) const;
    /// Merges the data of `v1`, which the collapse removes, into `v0`, before the engine collapses the edge.
    virtual void pre_collapse_callback(Index e, Index v0, Index v1) = 0;
    /// Whether `pre_collapse_callback` reads beyond the neighbourhood of its edge, so that no other collapse may run
    /// while it does.
    virtual bool pre_collapse_reads_whole_mesh() const { return false; }
    /// Removes the collapsed facets and the isolated vertices and clears the edge data.
    virtual void finalize(Mesh& mesh);

    /// The dynamic mesh between `initialize` and `finalize`; refused at any other time.
    const Dynamic& mesh() const;
    const Options& options() const { return *m_options; }
    EdgeCost weight_by_triangle_quality(Index e, const EdgeCost& raw) const;

protected:
    /// Binds the dynamic mesh and deletes the attributes that the policy does not carry.
    void prepare_mesh(Mesh& mesh, Dynamic& dynamic_mesh);
    /// σq: the option, or its magnitude times the mean edge length when it is negative; kept after the first call.
    double resolve_sigma_q(bool single_precision);
    /// Calls `weight` for every vertex with its importance raised to the policy's exponent, when the options name
    /// an importance attribute. Given `carriers`, it is called for every element that they list instead, with the
    /// importance of the vertex that carries it; an element without a carrier is passed over.
    void apply_vertex_importance(const Mesh& mesh, function_ref<void(Index, double)> weight,
                                 const std::vector<Index>* carriers = nullptr) const;

    const Options* m_options;
    std::optional<double> resolved_sigma_q;
    Dynamic* m_mesh = nullptr;
};

/// Twice a triangle's area over its longest side squared: √3/2 for an equilateral triangle, 0 for a degenerate one.
double triangle_quality(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2);

/// The mean length of the facets' sides; a side shared by two facets counts twice.
double average_edge_length(const DynamicMesh<float, uint32_t, 3>& mesh);

extern template class EdgeCollapsePolicyBase<float, uint32_t>;
extern template class EdgeCollapsePolicy<float, uint32_t, QuadricCollapseOptions>;

using QuadricPolicyBase = EdgeCollapsePolicy<float, uint32_t, QuadricCollapseOptions>;

} // namespace veltrix::decimation
