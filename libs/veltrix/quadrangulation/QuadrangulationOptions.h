#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace veltrix::quadrangulation {

/// Mirror axes that the remesher keeps symmetric.
enum class SymmetryAxes : uint32_t { None = 0, X = 1, Y = 2, Z = 3, XY = 4, XZ = 5, YZ = 6, XYZ = 7 };

/// A curve that the remesher's edges should follow.
struct GuideCurve {
    /// x, y, z of each point in turn.
    std::vector<float> points;
    int32_t param_int = 0;
    float param_float = 0;
};

/// The options of one remeshing. The names are views: the caller keeps their text alive for the whole call.
struct Options {
    /// Quads asked for; the too-low rules apply only while `target_edge_length` is 0 or less.
    int32_t target_quad_count = 60000;
    /// A positive, finite edge length replaces the quad count.
    float target_edge_length = -1;
    /// 0 uniform to 1 fully adapted to curvature.
    float adaptive_amount = 0.5f;
    bool adapt_quad_count = true;
    SymmetryAxes symmetry = SymmetryAxes::None;
    bool kit_switch_a = true;
    bool kit_switch_b = true;
    /// A float vertex attribute of 3 or 4 channels in [0, 1], restored on the result; empty for none.
    std::string_view color_attribute_name;
    /// An indexed float attribute of 3 channels; empty for none.
    std::string_view normal_attribute_name;
    /// The lowest acceptable target as a fraction of the input's facet count; 0 turns the rule off.
    float min_quads_per_facet = 0;
    /// When the target is too low: true decimates the input, false raises the target.
    bool allow_downsampling = false;
    std::vector<GuideCurve> guide_curves;
};

} // namespace veltrix::quadrangulation
