#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include <nanoflann.hpp>

#include "editor/shapesearch/NpyFile.h"

namespace zq::shape_search {

/// The dimension of the encodings that the trees index.
inline constexpr size_t kFeatureDimension = 1024;

/// nanoflann's squared Euclidean distance, with the whole row compared at once: the rows of the row-major matrix are
/// contiguous, so the difference is one vectorised pass instead of 1024 element reads that stop every four to look at
/// the worst distance. The split distances of the tree's descent are nanoflann's own.
template <class DataSource, typename Index>
struct RowL2Distance {
    using ElementType = float;
    using DistanceType = float;

    const DataSource& dataSource;

    explicit RowL2Distance(const DataSource& source) : dataSource(source) {}

    DistanceType evalMetric(const float* a, Index row, size_t size, DistanceType = -1) const {
        const auto query = Eigen::Map<const Eigen::VectorXf>(a, Eigen::Index(size));
        const auto stored =
            Eigen::Map<const Eigen::VectorXf>(dataSource.m_data_matrix.get().row(row).data(), Eigen::Index(size));
        return (query - stored).squaredNorm();
    }

    template <typename U, typename V>
    DistanceType accum_dist(const U a, const V b, size_t) const {
        return (a - b) * (a - b);
    }
};

struct RowL2Metric : nanoflann::Metric {
    template <class T, class DataSource, typename Index = uint32_t>
    struct traits {
        using distance_t = RowL2Distance<DataSource, Index>;
    };
};

using FeatureTreeAdaptor = nanoflann::KDTreeEigenMatrixAdaptor<RowMatrix, -1, RowL2Metric, true>;

/// A nanoflann result set that ranks every row of the tree: with k as large as the table nothing can be pruned, so
/// the rows are gathered as the tree visits them and sorted once, instead of being insertion-sorted one by one. Rows of
/// equal distance keep the order of the visit, as in nanoflann's own k-nearest set.
class RankAllResultSet {
public:
    explicit RankAllResultSet(size_t rows) { m_found.reserve(rows); }

    size_t size() const { return m_found.size(); }
    bool full() const { return m_found.size() == m_found.capacity(); }
    bool addPoint(float distance, Eigen::Index row) {
        m_found.push_back({distance, uint32_t(m_found.size()), row});
        return true;
    }
    float worstDist() const { return std::numeric_limits<float>::max(); }

    /// Writes the rows nearest first.
    void sorted(float* distances, Eigen::Index* rows) {
        std::sort(m_found.begin(), m_found.end(), [](const Found& a, const Found& b) {
            return a.distance < b.distance || (a.distance == b.distance && a.visit < b.visit);
        });
        for (size_t i = 0; i < m_found.size(); ++i) {
            distances[i] = m_found[i].distance;
            rows[i] = m_found[i].row;
        }
    }

private:
    struct Found {
        float distance;
        uint32_t visit;
        Eigen::Index row;
    };
    std::vector<Found> m_found;
};

class FeatureTree {
public:
    /// Throws "Error: 'dimensionality' must match column count in data matrix" for features of another width.
    explicit FeatureTree(const RowMatrix& features) : adaptor(kFeatureDimension, std::cref(features), 10) {}

    size_t rows() const { return size_t(adaptor.m_data_matrix.get().rows()); }

    FeatureTreeAdaptor adaptor;
};

} // namespace zq::shape_search
