#pragma once

#include <benchmark/benchmark.h>

#include "editor/shapesearch/NpyFile.h"

namespace zq::shape_search::bench {

inline constexpr int kQueryRows = 24;
inline constexpr int kTableRows = 10'000;

/// Unit rows of 1024 random floats, the same in every run: `kTableRows` of a table and `kQueryRows` of a query.
const RowMatrix& tableRows();
const RowMatrix& queryRows();

} // namespace zq::shape_search::bench
