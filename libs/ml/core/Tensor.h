#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "libs/ml/core/DataType.h"
#include "libs/ml/core/Status.h"
#include "libs/ml/core/TensorShape.h"

namespace OrvelQuorra {

class Device;

/// The unit of data that crosses the ML stack, always held through `std::shared_ptr` and never copied. One thread
/// fills, binds and reads a tensor at a time.
class ITensor : public std::enable_shared_from_this<ITensor> {
public:
    /// A tensor of unknown size: shape (-1).
    explicit ITensor(DataType type);
    ITensor(DataType type, TensorShape shape);
    virtual ~ITensor() = default;
    ITensor(const ITensor&) = delete;
    ITensor& operator=(const ITensor&) = delete;

    virtual const TensorShape& shape() const { return m_shape; }
    virtual const DataType& dataType() const { return m_type; }
    /// The variable byte count for a variable tensor, otherwise the shape's size times the element size.
    virtual int64_t bytes() const;
    /// Reshapes a tensor that has memory to a shape of the same byte size, keeping its bytes; gives a tensor without
    /// memory a zero-filled buffer for the new shape.
    virtual QuorraStatus resize(const TensorShape& shape);
    virtual const uint8_t* buffer() const = 0;
    virtual uint8_t* buffer() = 0;
    /// Row-major strides, in elements.
    virtual TensorShape stride() const { return getStrideFromShape(shape()); }
    virtual bool hasVariableShape() const { return false; }
    /// Whether the last `allocateShape` altered the shape.
    virtual bool tensorChanged() const { return false; }
    virtual bool onDevice() const { return false; }
    /// Fixes the variable dimensions; only a `VariableTensor` accepts it.
    virtual QuorraStatus allocateShape(const TensorShape& shape);

    /// Row-major strides of `shape` in elements: the last is 1, each other the next one times the next dimension.
    static TensorShape getStrideFromShape(const TensorShape& shape);

protected:
    /// Gives the tensor a zero-filled buffer of `bytes`; whether it now has one.
    virtual bool allocateBufferOfSize(uint64_t bytes) = 0;

    int64_t m_variableBytes = 0;
    DataType m_type;
    TensorShape m_shape;
};

/// A tensor whose zero-filled host memory it owns.
class Tensor : public ITensor {
public:
    /// Shape (-1) and no buffer; the first successful `resize` allocates one.
    explicit Tensor(DataType type);
    /// A zero-filled buffer of the shape's byte size. Throws `InvalidArgumentsException` for a shape with a negative
    /// dimension or of more than `kMaxTensorBytes`, before anything is allocated.
    Tensor(DataType type, TensorShape shape);
    ~Tensor() override = default;

    const uint8_t* buffer() const override { return m_buffer.get(); }
    uint8_t* buffer() override { return m_buffer.get(); }

protected:
    bool allocateBufferOfSize(uint64_t bytes) override;

private:
    std::unique_ptr<uint8_t[]> m_buffer;
};

/// A tensor declared with variable (-1) dimensions that `allocateShape` fixes. Its buffer grows to the largest shape
/// allocated so far and never shrinks.
class VariableTensor : public ITensor {
public:
    VariableTensor(DataType type, const TensorShape& declared);
    ~VariableTensor() override = default;

    const TensorShape& shape() const override { return m_currentShape; }
    int64_t bytes() const override;
    /// Always refused: variable dimensions change through `allocateShape`.
    QuorraStatus resize(const TensorShape& shape) override;
    /// Null before the first `allocateShape` of the declared rank.
    const uint8_t* buffer() const override { return m_storage ? m_storage->data() : nullptr; }
    uint8_t* buffer() override { return m_storage ? m_storage->data() : nullptr; }
    bool hasVariableShape() const override { return true; }
    bool tensorChanged() const override { return m_changed; }
    /// Takes a concrete shape of the declared rank. Refuses, changing nothing, another rank or a negative dimension
    /// (17) and a shape of more than `kMaxTensorBytes` (18).
    QuorraStatus allocateShape(const TensorShape& shape) override;

protected:
    bool allocateBufferOfSize(uint64_t) override { return false; }

private:
    std::unique_ptr<std::vector<uint8_t>> m_storage;
    DataType m_elementType;
    TensorShape m_currentShape;
    bool m_changed = true;
};

/// A view on bytes that the caller owns and keeps alive for the tensor's lifetime; never frees them.
class BufferWrappedTensor : public ITensor {
public:
    /// Shape (-1) and no buffer.
    explicit BufferWrappedTensor(DataType type);
    /// With a pointer, throws `InvalidArgumentsException` for a rank-0 shape, a shape without a valid byte size, or
    /// fewer than its byte size in `length`. A null pointer is taken without checks.
    BufferWrappedTensor(DataType type, TensorShape shape, uint8_t* data, uint64_t length);
    ~BufferWrappedTensor() override = default;

    const uint8_t* buffer() const override { return m_data; }
    uint8_t* buffer() override { return m_data; }

protected:
    bool allocateBufferOfSize(uint64_t) override { return false; }

private:
    uint8_t* m_data = nullptr;
};

/// A tensor in the memory of a GPU device; the runtime implements it for its devices.
class DeviceTensor : public ITensor {
public:
    ~DeviceTensor() override = default;

    bool onDevice() const override { return true; }
    virtual bool isShared() const { return m_shared; }
    /// Copies host bytes into the device resource.
    virtual QuorraStatus updateResourceData(Device* device, void* data) = 0;
    /// Copies the device resource into host bytes.
    virtual QuorraStatus fetchResourceData(Device* device, void* data) = 0;
    /// The handle through which another device imports the memory.
    virtual std::pair<QuorraStatus, void*> getSharedResourceHandle() const = 0;

    /// A tensor in the memory of `device`, which must be a GPU device of the runtime; the runtime defines these.
    static std::shared_ptr<DeviceTensor> create(DataType type, TensorShape shape, Device* device, bool shared);
    /// The same on the device of a loaded model.
    static std::shared_ptr<DeviceTensor> create(DataType type, TensorShape shape, class QuorraModel* model,
                                                bool shared);

protected:
    DeviceTensor(DataType type, TensorShape shape, bool shared);
    /// Throws `InvalidOperationException`: device memory needs a device.
    bool allocateBufferOfSize(uint64_t bytes) override;

private:
    bool m_shared;
};

} // namespace OrvelQuorra
