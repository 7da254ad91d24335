#pragma once

#include <memory>
#include <optional>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/Tensor.h"
#include "libs/ml/core/TensorDescriptor.h"
#include "libs/ml/core/TensorShape.h"

namespace ml_engine {

class MLTensorWritable;

/// A read view of a runtime tensor with its actual shape: the tensor's own shape with every variable dimension
/// fixed. Construction checks the shape against the tensor's declared one and the tensor's byte size against one
/// planar image of that shape; later readers trust both. A view never copies tensor data.
class MLTensorReadable {
public:
    /// Refuses a null tensor. Without a shape the tensor's own shape is taken, which must then be concrete.
    explicit MLTensorReadable(std::shared_ptr<const OrvelQuorra::ITensor> tensor,
                              const std::optional<const OrvelQuorra::TensorShape>& actual_shape = std::nullopt);
    /// The same tensor and actual shape, unchecked: the writable view's checks carry over.
    MLTensorReadable(const MLTensorWritable& writable);

    const OrvelQuorra::TensorShape& actual_shape() const { return _actual_shape; }
    const OrvelQuorra::ITensor& tensor() const { return *_tensor; }
    std::shared_ptr<const OrvelQuorra::ITensor> readable_tensor_ptr() const { return _tensor; }

private:
    std::shared_ptr<const OrvelQuorra::ITensor> _tensor;
    OrvelQuorra::TensorShape _actual_shape;
};

/// The writable view: a tensor that the caller fills, shared with every feature made from it.
class MLTensorWritable {
public:
    explicit MLTensorWritable(std::shared_ptr<OrvelQuorra::ITensor> tensor,
                              const std::optional<const OrvelQuorra::TensorShape>& actual_shape = std::nullopt);

    const OrvelQuorra::TensorShape& actual_shape() const { return _actual_shape; }
    /// Mutable even through a const view.
    OrvelQuorra::ITensor& tensor() const { return *_tensor; }
    std::shared_ptr<OrvelQuorra::ITensor> writable_tensor_ptr() const { return _tensor; }

private:
    std::shared_ptr<OrvelQuorra::ITensor> _tensor;
    OrvelQuorra::TensorShape _actual_shape;
};

/// A new tensor for a fixed-shape descriptor, or for a variable-shape one with the expected shape, which a fixed
/// shape must equal.
MLTensorWritable create_2d_tensor(const OrvelQuorra::TensorDescriptor& i_tensor_descriptor,
                                  const std::optional<const OrvelQuorra::TensorShape>& i_expected_result_shape);

/// A new zero-filled host tensor of the descriptor's fixed shape (Float, Float16 or Int32).
MLTensorWritable create_fixed_shape_2d_tensor(const OrvelQuorra::TensorDescriptor& i_tensor_descriptor);

/// A new variable-shape tensor whose dimensions are set from `i_shape`; its contents are left for the caller.
MLTensorWritable create_variable_shape_2d_tensor(const OrvelQuorra::TensorDescriptor& i_tensor_descriptor,
                                                 const OrvelQuorra::TensorShape& i_shape);

/// A tensor feature sharing the view's tensor, whose actual shape must fit the descriptor's declared one.
std::shared_ptr<OrvelQuorra::QuorraFeature> make_input_feature_from_tensor(
    const MLTensorWritable& i_tensor, const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor);

/// A view of the tensor held by a model output feature; refuses a null feature and one without a tensor.
MLTensorReadable make_tensor_from_output_feature(
    const std::shared_ptr<const OrvelQuorra::QuorraFeature>& i_feature,
    const std::optional<const OrvelQuorra::TensorShape>& i_expected_result_shape);

} // namespace ml_engine
