#include <vector>

#include "bench/shapesearch/Tables.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/FeatureTree.h"
#include "engine/core/async/ProcessExecutors.h"

namespace zq::shape_search::bench {
namespace {

/// Every table row ranked for each of the 24 query rows, as the search does (k = N), through the k-d tree.
void nn_search(benchmark::State& state) {
    const morvane::RealtimePoolScope pool;
    const FeatureTree tree(tableRows());
    const RowMatrix& queries = queryRows();
    RowMatrix distances;
    Eigen::Matrix<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> neighbours;
    for (auto _ : state) {
        _searchForNearestNeighbors(std::span<const float>(queries.data(), size_t(queries.size())),
                                   std::vector<float>(kQueryRows, 0), size_t(kTableRows), tree, distances, neighbours,
                                   0.08f);
        benchmark::DoNotOptimize(distances.data());
    }
}
BENCHMARK(nn_search)->Name("nn_search/formwell")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zq::shape_search::bench
