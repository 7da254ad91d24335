#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::decimation {

/// An axis-aligned box in feature space: the position channels, then the channels of each weighted attribute. Scene
/// decimation gives all its meshes one box, so that their features are normalised alike.
struct FeatureBox {
    std::vector<double> min;
    std::vector<double> max;

    /// Empty: every minimum at the largest double and every maximum at its negative.
    static FeatureBox empty(size_t dimension) {
        return {std::vector<double>(dimension, std::numeric_limits<double>::max()),
                std::vector<double>(dimension, -std::numeric_limits<double>::max())};
    }
    size_t dimension() const { return min.size(); }
    bool is_empty() const {
        for (size_t j = 0; j < min.size(); ++j)
            if (min[j] > max[j]) return true;
        return false;
    }
    void extend(const FeatureBox& other) {
        for (size_t j = 0; j < min.size(); ++j) {
            min[j] = std::min(min[j], other.min[j]);
            max[j] = std::max(max[j], other.max[j]);
        }
    }
};

/// The feature count n and the group count k for the weighted vertex attributes; throws for a weight whose name is
/// not a float vertex attribute of the mesh. A key "position" weighs the positions and adds no group.
std::pair<uint32_t, uint32_t> count_num_features_and_attributes(const SurfaceMesh<float, uint32_t>& mesh,
                                                                const std::map<std::string, double>& weights);

/// The range of every feature over the mesh's vertices, the positions first and then each weighted attribute in the
/// order of its name; empty for a mesh without vertices.
FeatureBox compute_feature_bounding_box(const SurfaceMesh<float, uint32_t>& mesh,
                                        const std::map<std::string, double>& weights);

} // namespace veltrix::decimation
