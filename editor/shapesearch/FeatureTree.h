#pragma once

#include <functional>

#include <nanoflann.hpp>

#include "editor/shapesearch/NpyFile.h"

namespace zq::shape_search {

/// The dimension of the encodings that the trees index.
inline constexpr size_t kFeatureDimension = 1024;

using FeatureTreeAdaptor = nanoflann::KDTreeEigenMatrixAdaptor<RowMatrix, -1, nanoflann::metric_L2, true>;

class FeatureTree {
public:
    /// Throws "Error: 'dimensionality' must match column count in data matrix" for features of another width.
    explicit FeatureTree(const RowMatrix& features) : adaptor(kFeatureDimension, std::cref(features), 10) {}

    FeatureTreeAdaptor adaptor;
};

} // namespace zq::shape_search
