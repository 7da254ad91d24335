/*
 * Works out the numbers behind tensor shapes: element sizes, products of dimensions, fixed-rank
 * layouts and byte sizes held to a limit. The layout getters share one helper that pads or trims
 * at the outer end, and `checkedByteSize` combines element size and dimensions, reporting a fault
 * in place of a wrapped product.
 */
#include "libs/ml/core/TensorShape.h"

#include <algorithm>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/TensorDescriptor.h"

namespace OrvelQuorra {
namespace {

const char* const kIndexOutOfRange = "Index was out-of-range when accessing TensorShape's dimensions";

/// `rank` entries: ones, then the shape's innermost `rank` dimensions at the end.
std::vector<int64_t> innermost(const std::vector<int64_t>& dims, size_t rank) {
    std::vector<int64_t> layout(rank, 1);
    // The smaller rank bounds the copy: (3, 224, 200) at rank 4 gives {1, 3, 224, 200}, while (2,
    // 3, 4) at rank 2 gives {3, 4}.
    const size_t kept = std::min(rank, dims.size());
    std::copy(dims.end() - static_cast<ptrdiff_t>(kept), dims.end(), layout.end() - static_cast<ptrdiff_t>(kept));
    return layout;
}

} // namespace

uint32_t SizeOfDataType(DataType type) {
    switch (type) {
        case DataType::Bool:
        case DataType::Int8:
        case DataType::UInt8: return 1;
        case DataType::Int16:
        case DataType::UInt16:
        case DataType::Float16: return 2;
        case DataType::Int32:
        case DataType::UInt32:
        case DataType::Float: return 4;
        case DataType::Int64:
        case DataType::UInt64:
        case DataType::Double: return 8;
        // With 0 here, `checkedByteSize` gives 0 bytes for any shape without a negative dimension,
        // however large.
        case DataType::Undefined: return 0;
    }
    return 0;
}

int64_t& TensorShape::operator[](size_t index) {
    if (index >= dims.size()) throw RangeException(kIndexOutOfRange);
    return dims[index];
}

const int64_t& TensorShape::operator[](size_t index) const {
    if (index >= dims.size()) throw RangeException(kIndexOutOfRange);
    return dims[index];
}

bool TensorShape::operator==(TensorShape& other) {
    for (size_t i = 0; i < dims.size(); ++i) {
        if (dims[i] != other[i]) return false;
    }
    return true;
}

int64_t TensorShape::size() const {
    // Unsigned arithmetic wraps where a signed product would be undefined; shapes that small callers ask about
    // come out as their plain product.
    uint64_t product = 1;
    for (const int64_t d : dims)
        product *= static_cast<uint64_t>(d);
    return static_cast<int64_t>(product);
}

std::vector<int64_t> TensorShape::getHW() const {
    return innermost(dims, 2);
}
std::vector<int64_t> TensorShape::getCHW() const {
    return innermost(dims, 3);
}
std::vector<int64_t> TensorShape::getNCHW() const {
    return innermost(dims, 4);
}
std::vector<int64_t> TensorShape::getNDCHW() const {
    return innermost(dims, 5);
}

std::vector<int64_t> TensorShape::getNHWC() const {
    const std::vector<int64_t> nchw = getNCHW();
    return {nchw[0], nchw[2], nchw[3], nchw[1]};
}

CheckedByteSize checkedByteSize(const TensorShape& shape, DataType type) {
    // This test comes first because the cast below would turn -1 into 2^64 - 1, and a zero
    // dimension would hide the fault.
    if (std::any_of(shape.dims.begin(), shape.dims.end(), [](int64_t d) { return d < 0; })) {
        return {.fault = ByteSizeFault::NegativeDimension};
    }
    uint64_t bytes = SizeOfDataType(type);
    bool zero = bytes == 0;
    bool tooLarge = false;
    for (const int64_t d : shape.dims) {
        // The loop runs on after an overflow because a later zero still wins: (2^40, 2^40, 0)
        // takes 0 bytes and is not too large.
        zero = zero || d == 0;
        tooLarge = tooLarge || __builtin_mul_overflow(bytes, static_cast<uint64_t>(d), &bytes);
    }
    if (zero) return {.bytes = 0};
    // The limit itself passes: (1024, 1024, 1024) of `Float` is exactly 2^32 bytes.
    if (tooLarge || bytes > kMaxTensorBytes) return {.fault = ByteSizeFault::TooLarge};
    return {.bytes = bytes};
}

bool TensorDescriptor::variableShape() const {
    return std::find(m_shape.dims.begin(), m_shape.dims.end(), -1) != m_shape.dims.end();
}

} // namespace OrvelQuorra
