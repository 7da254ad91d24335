#pragma once

#include <memory>
#include <optional>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/core/TensorShape.h"

namespace ml_engine {

/// A read view of a runtime tensor, with the shape that it actually has when its declared one is variable.
class MLTensorReadable {
public:
    /// Refuses a null tensor.
    explicit MLTensorReadable(std::shared_ptr<const OrvelQuorra::ITensor> tensor,
                              std::optional<OrvelQuorra::TensorShape> actual_shape = std::nullopt);

    const std::shared_ptr<const OrvelQuorra::ITensor>& tensor() const { return _tensor; }
    /// The actual shape, or the tensor's own.
    OrvelQuorra::TensorShape shape() const { return _actual_shape ? *_actual_shape : _tensor->shape(); }

private:
    std::shared_ptr<const OrvelQuorra::ITensor> _tensor;
    std::optional<OrvelQuorra::TensorShape> _actual_shape;
};

/// The writable view: a tensor that a model input shares.
class MLTensorWritable {
public:
    explicit MLTensorWritable(std::shared_ptr<OrvelQuorra::ITensor> tensor,
                              std::optional<OrvelQuorra::TensorShape> actual_shape = std::nullopt)
        : _tensor(std::move(tensor)), _actual_shape(std::move(actual_shape)) {}

    const std::shared_ptr<OrvelQuorra::ITensor>& tensor() const { return _tensor; }
    OrvelQuorra::TensorShape shape() const { return _actual_shape ? *_actual_shape : _tensor->shape(); }

private:
    std::shared_ptr<OrvelQuorra::ITensor> _tensor;
    std::optional<OrvelQuorra::TensorShape> _actual_shape;
};

/// A new host tensor of the descriptor's fixed shape and element type.
MLTensorWritable create_fixed_shape_2d_tensor(const OrvelQuorra::TensorDescriptor& descriptor);

/// An input feature that carries a copy of the descriptor and shares the tensor, whose actual shape must fit the
/// descriptor's.
std::shared_ptr<const OrvelQuorra::QuorraFeature> make_input_feature_from_tensor(
    const MLTensorWritable& tensor, const OrvelQuorra::ModelFeatureDescriptor& descriptor);

/// A view of an output feature's tensor with the given actual shape; refuses a feature without a tensor.
MLTensorReadable make_tensor_from_output_feature(const std::shared_ptr<const OrvelQuorra::QuorraFeature>& feature,
                                                 const std::optional<OrvelQuorra::TensorShape>& actual_shape);

} // namespace ml_engine
