/*
 * Makes the table and query matrices once each, on first use, and hands out references that stay
 * valid until the program ends.
 */
#include "bench/shapesearch/Tables.h"

#include <random>

namespace zq::shape_search::bench {

namespace {

RowMatrix unitRows(int rows, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    RowMatrix matrix(rows, 1024);
    for (Eigen::Index i = 0; i < matrix.size(); ++i)
        matrix.data()[i] = normal(random);
    matrix.rowwise().normalize();
    return matrix;
}

} // namespace

const RowMatrix& tableRows() {
    static const RowMatrix rows = unitRows(kTableRows, 1);
    return rows;
}

const RowMatrix& queryRows() {
    // A different seed from the table's, so that the queries do not repeat its rows.
    static const RowMatrix rows = unitRows(kQueryRows, 2);
    return rows;
}

} // namespace zq::shape_search::bench
