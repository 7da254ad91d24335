#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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
};

extern template class HighDimQuadricEdgeCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
