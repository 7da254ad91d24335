#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "libs/veltrix/decimation/Quadric.h"

namespace veltrix::decimation {

/// The options of every collapse policy. A policy keeps a pointer: the record must outlive it. The two weight maps
/// choose the policy: seam-aware when `indexed_attribute_weights` has an entry, else high-dimensional when
/// `vertex_attribute_weights` has one, else the plain quadric policy.
struct QuadricCollapseOptions {
    /// Scale every edge cost up by how far its worst surviving facet falls below `triangle_quality_threshold`.
    bool triangle_quality_weighting = false;
    double triangle_quality_threshold = 0.3;
    /// 0: no facet around the edge may flip or flatten; 1: the new position must be finite.
    int32_t geometry_check = 0;
    bool preserve_topology = true;
    /// Number the result's vertices in order of first use by the facets.
    bool backward_compatible_ordering = true;
    /// 0 lexicographic, 1 Morton, 2 Hilbert order before decimating; 3 keeps the mesh's order.
    int32_t spatial_sort_method = 3;
    bool debug_checks = false;
    QuadricType quadric_type = QuadricType::PQ_PLANE;
    bool area_weighted = true;
    double boundary_weight = 100;
    double vertex_weight = 1e-9;
    bool normalize_features = true;
    /// 1 positions only, 2 attributes only, anything else both.
    int32_t normalization_scope = 0;
    double min_normalization_extent = 1e-8;
    /// A vertex attribute of positive importance values; the characters must outlive the options.
    std::string_view vertex_importance_attribute;
    std::map<std::string, double> vertex_attribute_weights;
    /// Position standard deviation of probabilistic quadrics; a negative value is a multiple of the mean edge length.
    double sigma_q = -1e-4;
    double sigma_n = 0.001;
    std::map<std::string, double> indexed_attribute_weights;
    double collinear_tolerance = 1e-8;
    double compatible_tolerance = 0.001;
};

} // namespace veltrix::decimation
