#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "libs/ml/core/DataType.h"

namespace OrvelQuorra {

/// The dimensions of a tensor, outermost first. -1 marks a variable dimension; nothing inspects the values, so 0 and
/// negative dimensions are stored as given.
struct TensorShape {
    TensorShape() = default;
    TensorShape(const TensorShape&) = default;
    TensorShape(TensorShape&&) = default;
    TensorShape& operator=(const TensorShape&) = default;
    TensorShape& operator=(TensorShape&&) = default;
    TensorShape(std::initializer_list<int64_t> dimensions) : dims(dimensions) {}
    explicit TensorShape(const std::vector<int64_t>& dimensions) : dims(dimensions) {}
    explicit TensorShape(int64_t d0) : dims{d0} {}
    TensorShape(int64_t d0, int64_t d1) : dims{d0, d1} {}
    TensorShape(int64_t d0, int64_t d1, int64_t d2) : dims{d0, d1, d2} {}
    TensorShape(int64_t d0, int64_t d1, int64_t d2, int64_t d3) : dims{d0, d1, d2, d3} {}
    TensorShape(int64_t d0, int64_t d1, int64_t d2, int64_t d3, int64_t d4) : dims{d0, d1, d2, d3, d4} {}

    /// Throws `RangeException` for an index not below the rank.
    int64_t& operator[](size_t index);
    const int64_t& operator[](size_t index) const;

    /// Same rank and equal dimensions.
    bool operator==(const TensorShape& other) const { return dims == other.dims; }
    /// Walks this shape's dimensions only, reading the other's through the checked `operator[]`: a prefix of the
    /// other shape compares equal, and a longer shape whose leading dimensions all match throws `RangeException`.
    /// Compare ranks with `dimension` first.
    bool operator==(TensorShape& other);
    bool operator!=(TensorShape& other) { return !(*this == other); }
    bool compare(const TensorShape& other) const { return dims == other.dims; }

    int64_t* data() { return dims.data(); }
    size_t dimension() const { return dims.size(); }
    /// The product of the dimensions as they are (variable ones included, so (2, -1, 3) gives -6); 1 for rank 0. For
    /// the byte size of an allocation use `checkedByteSize`.
    int64_t size() const;
    bool valid() const { return true; }
    std::vector<int64_t> shapeVector() const { return dims; }

    /// The innermost dimensions in a layout of fixed rank, padded with leading ones.
    std::vector<int64_t> getHW() const;
    std::vector<int64_t> getCHW() const;
    std::vector<int64_t> getNCHW() const;
    std::vector<int64_t> getNDCHW() const;
    /// `getNCHW` reordered as N, H, W, C.
    std::vector<int64_t> getNHWC() const;

    std::vector<int64_t> dims;
};

/// The largest tensor that the SDK allocates or wraps, in bytes.
inline constexpr uint64_t kMaxTensorBytes = uint64_t{1} << 32;

/// Why a shape has no byte size that may be allocated.
enum class ByteSizeFault {
    NegativeDimension, ///< a variable (-1) or other negative dimension
    TooLarge,          ///< the product overflows or passes `kMaxTensorBytes`
};

/// The bytes that a tensor of `shape` and `type` takes, checked: every allocation and every length test of a tensor
/// goes through it. Either the size or the fault.
struct CheckedByteSize {
    uint64_t bytes = 0;
    std::optional<ByteSizeFault> fault;
    explicit operator bool() const { return !fault; }
};
CheckedByteSize checkedByteSize(const TensorShape& shape, DataType type);

} // namespace OrvelQuorra
