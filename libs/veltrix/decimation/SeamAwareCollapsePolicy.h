#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>

#include "libs/veltrix/decimation/EdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/FeatureQuadric.h"
#include "libs/veltrix/decimation/QuadraticProgram.h"

namespace veltrix::decimation {

/// Prices collapses of a mesh that carries a texture map as the indexed attribute "uv", so that its charts, their
/// outlines and the seams between them survive. Every distinct "uv" value, a UV vertex, has a five-feature row
/// (position and texture coordinate, each block normalised) and a quadric over it. A second, two-dimensional mesh
/// over the attribute's own buffers follows every collapse, so the attribute is edited in place.
///
/// An edge inside a chart goes to the optimum of its summed quadric; one touching a chart's outline keeps that end;
/// one along a seam or an outline collapses only where the seam is straight, sliding along it; the rest is refused.
template <typename Scalar, typename Index>
class SeamAwareCollapsePolicy : public EdgeCollapsePolicy<Scalar, Index, QuadricCollapseOptions> {
public:
    using Base = EdgeCollapsePolicy<Scalar, Index, QuadricCollapseOptions>;
    using typename Base::Dynamic;
    using typename Base::Mesh;
    using Features = Quadric5::Vector;
    using UvMesh = DynamicMesh<Scalar, Index, 2>;

    /// The seam program's variables: the position, then the UV point on each side of the seam.
    static constexpr size_t kSeamVariables = 7;

    /// One worker's scratch of pricing, reused from edge to edge.
    struct LocalData {
        /// For each facet around the edge, the sum of the quadrics of its two UV vertices on the edge.
        std::array<Quadric5, 2> edge_quadrics;
        QuadraticProgram seam_problem;
        QuadraticProgram boundary_problem;
        std::array<double, kSeamVariables> solution{};
        /// The merged UV vertex's feature rows on the side of the first and of the second facet.
        std::array<Features, 2> targets{};
        std::vector<Index> scratch_a;
        std::vector<Index> scratch_b;
    };

    explicit SeamAwareCollapsePolicy(const QuadricCollapseOptions& options);
    ~SeamAwareCollapsePolicy() override;

    void check_options() const override;
    bool keep_attribute(const Mesh& mesh, std::string_view name) const override;
    void initialize(Mesh& static_mesh, Dynamic& dynamic_mesh) override;
    EdgeCost compute_raw_edge_cost(Index e) const override;
    bool raw_cost_reads_only_edge_ends() const override { return false; }
    /// The mesh's test, then, while topology is preserved, that of the UV mesh on the UV edge of every corner around
    /// `e`, each with the caller's scratch lists.
    bool is_collapsible(Index e, std::vector<Index>& scratch_a, std::vector<Index>& scratch_b,
                        std::vector<bool>* tagged) const override;
    void pre_collapse_callback(Index e, Index v0, Index v1) override;
    /// The checking pass tests the whole UV mesh after each collapse.
    bool pre_collapse_reads_whole_mesh() const override { return this->options().debug_checks; }
    void finalize(Mesh& mesh) override;

    /// Prices `e` and leaves the merged UV vertex's feature rows on the side of each facet around it in `targets`.
    EdgeCost evaluate_edge(Index e, std::array<Features, 2>& targets, bool verbose) const;

    Index get_num_uv_vertices() const { return m_num_uv_vertices; }
    const Features& get_features(Index uv) const { return m_features[uv]; }
    const Features& get_feature_translation() const { return m_feature_translation; }
    const Features& get_feature_scaling() const { return m_feature_scaling; }
    const Features& get_feature_weights() const { return m_feature_weights; }
    const std::vector<Quadric5>& get_quadrics() const { return m_quadrics; }

private:
    void build_static_uv_mesh(Mesh& mesh);
    void prune_isolated_uv_vertices(Mesh& static_mesh);
    void pack_feature_vectors(const Mesh& static_mesh);
    std::vector<Index> accumulate_vertex_quadrics();
    Quadric5 compute_facet_quadric(Index f) const;
    void accumulate_facet_quadrics();
    Quadric5 compute_boundary_quadric(Index e) const;
    void accumulate_boundary_quadrics();
    /// The texture coordinate of a feature row, in the attribute's units.
    std::array<double, 2> uv_of(const Features& features) const;
    /// A point of the attribute in feature space.
    std::array<double, 2> uv_features(const std::array<double, 2>& uv) const;

    /// Two-dimensional; its vertices and facets wrap the "uv" attribute's values and indices while a run lasts.
    Mesh m_static_uv_mesh{2};
    std::unique_ptr<UvMesh> m_uv_mesh;
    Index m_num_uv_vertices = 0;
    /// Corner 3f + k's UV vertex: the memory that the UV mesh edits.
    std::span<Index> m_uv_indices;
    Features m_feature_translation{};
    Features m_feature_scaling{};
    Features m_feature_weights{};
    /// 3 for the position block, then the channel count of each packed attribute.
    std::vector<int32_t> m_feature_sizes;
    /// One row per UV vertex: the position of the mesh vertex that carries it, then its value, both normalised.
    std::vector<Features> m_features;
    std::vector<Quadric5> m_quadrics;
    /// Pricing runs on several workers at once for distinct edges; each writes only its own element.
    mutable tbb::enumerable_thread_specific<LocalData, tbb::cache_aligned_allocator<LocalData>,
                                            tbb::ets_key_per_instance>
        m_local_data;
};

extern template class SeamAwareCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
