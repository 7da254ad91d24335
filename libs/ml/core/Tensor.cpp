/*
 * Ties the shape of a tensor to the bytes behind it. ITensor::resize allocates through the virtual
 * allocateBufferOfSize, which Tensor meets with heap memory and DeviceTensor refuses.
 * VariableTensor turns resize away and changes shape through allocateShape, while
 * BufferWrappedTensor works on memory handed to it. A bad size makes a constructor that checks it
 * throw, whereas resize and allocateShape return a status.
 */
#include "libs/ml/core/Tensor.h"

#include <algorithm>
#include <new>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {
namespace {

const char* const kNoByteSize = "The tensor shape has a negative dimension or needs more than 4 GiB";

/// The status that refuses a shape without a byte size: 17 for a negative dimension, 18 for one too large.
QuorraStatus refusal(const CheckedByteSize& size) {
    return {size.fault == ByteSizeFault::NegativeDimension ? INVALID_TENSOR_SHAPE_ERROR : BUFFER_ALLOCATION_ERROR,
            kNoByteSize};
}

uint64_t allocatableBytes(const TensorShape& shape, DataType type) {
    const CheckedByteSize size = checkedByteSize(shape, type);
    if (!size) throw InvalidArgumentsException(kNoByteSize);
    return size.bytes;
}

} // namespace

ITensor::ITensor(DataType type) : m_type(type), m_shape{-1} {}

ITensor::ITensor(DataType type, TensorShape shape) : m_type(type), m_shape(std::move(shape)) {}

int64_t ITensor::bytes() const {
    if (hasVariableShape()) return m_variableBytes;
    return m_shape.size() * static_cast<int64_t>(SizeOfDataType(m_type));
}

// A tensor with a buffer may only take a shape of the same byte count: with four-byte elements {2,
// 3} can become {6}, both 24 bytes, while {2, 4} needs 32 and gives status 17.
QuorraStatus ITensor::resize(const TensorShape& shape) {
    if (buffer() && shape.size() * static_cast<int64_t>(SizeOfDataType(m_type)) != bytes()) {
        return {INVALID_TENSOR_SHAPE_ERROR,
                "Cannot resize a tensor because the new shape has different memory requirements than the old shape."};
    }
    const CheckedByteSize needed = checkedByteSize(shape, m_type);
    if (!needed) return refusal(needed);
    if (!buffer() && !allocateBufferOfSize(needed.bytes)) {
        return {BUFFER_ALLOCATION_ERROR, "Failed allocating a new buffer when resizing a tensor"};
    }
    // Stored last, so that a refused size or a failed allocation leaves the old shape.
    m_shape = shape;
    return {OK, ""};
}

QuorraStatus ITensor::allocateShape(const TensorShape&) {
    return {INVALID_OPERATION_FAILURE, "This tensor is not variable"};
}

// Strides count elements and are built from the last dimension back: {2, 3, 4} gives {12, 4, 1}.
// The unsigned product makes an overflow wrap, where a signed one would be undefined.
TensorShape ITensor::getStrideFromShape(const TensorShape& shape) {
    TensorShape strides;
    strides.dims.resize(shape.dimension());
    int64_t stride = 1;
    for (size_t i = shape.dimension(); i-- > 0;) {
        strides.dims[i] = stride;
        stride = static_cast<int64_t>(static_cast<uint64_t>(stride) * static_cast<uint64_t>(shape.dims[i]));
    }
    return strides;
}

Tensor::Tensor(DataType type) : ITensor(type) {}

Tensor::Tensor(DataType type, TensorShape shape) : ITensor(type, std::move(shape)) {
    allocateBufferOfSize(allocatableBytes(m_shape, m_type));
}

// A failed allocation throws std::bad_alloc and keeps the former buffer; a successful one frees
// it, so earlier pointers into it dangle.
bool Tensor::allocateBufferOfSize(uint64_t bytes) {
    // One byte at least, so that an empty tensor still has a buffer to point at.
    m_buffer = std::make_unique<uint8_t[]>(std::max<uint64_t>(bytes, 1));
    return m_buffer != nullptr;
}

VariableTensor::VariableTensor(DataType type, const TensorShape& declared)
    : ITensor(type), m_elementType(type), m_currentShape(declared) {}

int64_t VariableTensor::bytes() const {
    return m_currentShape.size() * static_cast<int64_t>(SizeOfDataType(m_elementType));
}

QuorraStatus VariableTensor::resize(const TensorShape&) {
    return {INVALID_TENSOR_SHAPE_ERROR, "Resizing is not allowed. Use allocateShape() to modify variable dimensions"};
}

QuorraStatus VariableTensor::allocateShape(const TensorShape& shape) {
    if (shape.dimension() != m_currentShape.dimension()) {
        return {INVALID_TENSOR_SHAPE_ERROR, "No. of dimensions should match the one in manifest"};
    }
    const CheckedByteSize needed = checkedByteSize(shape, m_elementType);
    if (!needed) return refusal(needed);
    if (!m_storage) m_storage = std::make_unique<std::vector<uint8_t>>(1);
    // The size test matters on the first call: the declared shape is already current but the
    // storage has one byte, so an equal shape needing 32 bytes must go on and grow it.
    if (shape == m_currentShape && m_storage->size() >= needed.bytes) {
        m_changed = false;
        return {OK, ""};
    }
    m_changed = shape != m_currentShape;
    m_variableBytes = static_cast<int64_t>(needed.bytes);
    // Storage only grows: going from 32 bytes to 8 keeps 32, so its size can exceed bytes().
    // Growing may move the data.
    if (m_storage->size() < needed.bytes) m_storage->resize(needed.bytes);
    m_currentShape = shape;
    return {OK, ""};
}

BufferWrappedTensor::BufferWrappedTensor(DataType type) : ITensor(type) {}

BufferWrappedTensor::BufferWrappedTensor(DataType type, TensorShape shape, uint8_t* data, uint64_t length)
    : ITensor(type, std::move(shape)) {
    if (data) {
        if (m_shape.dimension() == 0) {
            throw InvalidArgumentsException(
                "Tensor shape cannot be empty when constructing a new tensor with an exsiting buffer.");
        }
        if (length < allocatableBytes(m_shape, m_type)) {
            throw InvalidArgumentsException("The existing buffer is insufficient for the given shape.");
        }
    }
    m_data = data;
}

DeviceTensor::DeviceTensor(DataType type, TensorShape shape, bool shared)
    : ITensor(type, std::move(shape)), m_shared(shared) {}

// Reached from ITensor::resize on a tensor without a buffer, this leaves as an exception, not as
// status 18.
bool DeviceTensor::allocateBufferOfSize(uint64_t) {
    throw InvalidOperationException("allocateBufferOfSize without a specific device is not allowed for DeviceTensor");
}

} // namespace OrvelQuorra
