#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <Eigen/Core>

#include "engine/core/Path.h"

namespace zq::shape_search {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// Reads a NumPy array of little-endian float32 or float64 in C order, versions 1 to 3, into a matrix: the first
/// dimension gives the rows, the product of the others the columns (1 for a vector). The header is checked against the
/// file's size before anything is allocated. Throws `std::runtime_error`: "npy_load: Unable to open file " and the
/// path, or a text that names what is wrong with the header or the data.
void loadNpyMatrix(const morvane::Path& path, RowMatrix& matrix);

/// The same for an array held in memory; `name` is used in the messages.
void parseNpyMatrix(std::string_view bytes, const std::string& name, RowMatrix& matrix);

/// A version 1 NumPy array of little-endian float32 in C order with the given shape: `rows` x `columns`, or `rows` x
/// `columns` / 16 ... as `shape` says.
std::string npyBytes(std::span<const float> values, std::span<const uint64_t> shape);

} // namespace zq::shape_search
