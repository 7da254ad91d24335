#include <algorithm>
#include <numeric>
#include <vector>

#include "bench/shapesearch/Tables.h"

namespace zq::shape_search::bench {
namespace {

/// The same ranking by brute force: one matrix product for all squared distances, then a sort of each row. It is
/// built like the rest of the program: Eigen code compiled for another instruction set in the same program would
/// allocate and free its matrices with different alignments.
void nn_search_peer(benchmark::State& state) {
    const RowMatrix& table = tableRows();
    const RowMatrix& queries = queryRows();
    std::vector<int64_t> order(static_cast<size_t>(kTableRows));
    for (auto _ : state) {
        const RowMatrix products = queries * table.transpose();
        const Eigen::VectorXf tableNorms = table.rowwise().squaredNorm();
        const Eigen::VectorXf queryNorms = queries.rowwise().squaredNorm();
        for (int q = 0; q < kQueryRows; ++q) {
            const Eigen::VectorXf distances =
                (tableNorms.array() + queryNorms(q) - 2 * products.row(q).transpose().array()).matrix();
            std::iota(order.begin(), order.end(), int64_t{0});
            std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return distances(a) < distances(b); });
            benchmark::DoNotOptimize(order.data());
        }
    }
}
BENCHMARK(nn_search_peer)->Name("nn_search/peer")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zq::shape_search::bench
