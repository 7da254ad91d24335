#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>

#include "libs/veltrix/decimation/EdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/FeatureBox.h"
#include "libs/veltrix/decimation/FeatureQuadric.h"

namespace veltrix::decimation {

/// Prices collapses by quadrics over feature vectors: the position, then the channels of the weighted float vertex
/// attributes, each group centred and scaled into its box and multiplied by its weight. A vertex that absorbs
/// collapses takes, at the end, the attribute values of its quadric's minimiser; the others keep theirs bit for bit.
template <typename Scalar, typename Index>
class HighDimQuadricEdgeCollapsePolicy : public EdgeCollapsePolicy<Scalar, Index, QuadricCollapseOptions> {
public:
    using Base = EdgeCollapsePolicy<Scalar, Index, QuadricCollapseOptions>;
    using typename Base::Dynamic;
    using typename Base::Mesh;

    /// One worker's scratch of feature-space work, sized for n features once and reused from call to call.
    struct LocalData {
        LocalData() = default;
        explicit LocalData(size_t num_features) { quadric.resize(num_features); }

        DynamicQuadric quadric;
        std::vector<double> solution;
        std::array<std::vector<double>, 3> features;
        /// The facets around one vertex, and the quadric of one of them, while the facet terms are summed.
        std::vector<Index> facets;
        DynamicQuadric facet_quadric;
    };

    /// A box given here, when not empty, normalises the features instead of the mesh's own.
    explicit HighDimQuadricEdgeCollapsePolicy(const QuadricCollapseOptions& options,
                                              const FeatureBox* feature_box = nullptr);

    void check_options() const override;
    bool keep_attribute(const Mesh& mesh, std::string_view name) const override;
    void initialize(Mesh& mesh, Dynamic& dynamic_mesh) override;
    EdgeCost compute_raw_edge_cost(Index e) const override;
    void prefetch_raw_edge_cost(Index e) const override;
    void pre_collapse_callback(Index e, Index v0, Index v1) override;
    void finalize(Mesh& mesh) override;

    size_t get_num_features() const { return m_feature_weights.size(); }
    /// Vertex v's features, normalised and weighted.
    void get_feature_vector(Index v, std::vector<double>& out) const;
    const std::vector<double>& get_feature_translation() const { return m_feature_translation; }
    const std::vector<double>& get_feature_scaling() const { return m_feature_scaling; }
    const std::vector<double>& get_feature_weights() const { return m_feature_weights; }
    /// Vertex v's quadric as it stands, into `out`.
    void get_vertex_quadric(Index v, DynamicQuadric& out) const { m_quadrics.get_quadric(v, out); }

private:
    void compute_feature_arrays(Mesh& mesh);
    void normalize_group(const FeatureBox& box, size_t first, size_t end);
    void accumulate_vertex_quadrics();
    void compute_facet_quadric(Index f, DynamicQuadric& q) const;
    void compute_boundary_quadric(Index e, DynamicQuadric& q) const;
    void accumulate_facet_quadrics();
    void accumulate_boundary_quadrics();
    void update_vertex_attributes();

    FeatureBox m_feature_bbox;
    std::vector<double> m_feature_translation;
    std::vector<double> m_feature_scaling;
    std::vector<double> m_feature_weights;
    std::vector<uint32_t> m_attribute_offsets;
    std::vector<Attribute<Scalar>*> m_feature_attributes;
    CompactQuadricMatrix m_quadrics;
    std::vector<uint8_t> m_modified;
    /// Pricing runs on several workers at once for distinct edges; each writes only its own element.
    mutable tbb::enumerable_thread_specific<LocalData, tbb::cache_aligned_allocator<LocalData>,
                                            tbb::ets_key_per_instance>
        m_local_data;
};

extern template class HighDimQuadricEdgeCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
