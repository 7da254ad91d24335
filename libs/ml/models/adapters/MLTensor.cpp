/*
 * Pairs runtime tensors with checked concrete shapes, creates tensors from descriptors, and passes
 * them into and out of features. A view made from a tensor goes through one shared check of shape
 * and then memory, while a read view made from a writable one takes over its result. Creation
 * splits on whether the descriptor's shape is variable, and both branches end in a writable view.
 * Tensors are shared by pointer throughout, so views and features refer to the same data.
 */
#include "libs/ml/models/adapters/MLTensor.h"

#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

namespace {

/// The shape that a view of `tensor` holds once it is checked.
OrvelQuorra::TensorShape checked_actual_shape(const OrvelQuorra::ITensor& tensor,
                                              const std::optional<const OrvelQuorra::TensorShape>& actual_shape) {
    // Without an expected shape the tensor's own shape stands on both sides of the comparison
    // below.
    const OrvelQuorra::TensorShape expected = actual_shape ? *actual_shape : tensor.shape();
    OrvelQuorra::TensorShape verified = verify_actual_shape(tensor.shape(), expected);
    // Comes second because the bytes needed are worked out from the verified shape.
    check_tensor_memory(tensor, verified);
    return verified;
}

} // namespace

MLTensorReadable::MLTensorReadable(std::shared_ptr<const OrvelQuorra::ITensor> tensor,
                                   const std::optional<const OrvelQuorra::TensorShape>& actual_shape)
    : _tensor(std::move(tensor)) {
    // Must precede the dereference below, which is why the shape is assigned in the body and not
    // in the initialiser list.
    ML_CONDITION(_tensor != nullptr);
    _actual_shape = checked_actual_shape(*_tensor, actual_shape);
}

// Both views then share ownership of the tensor, and writes made through the writable one show in
// this one.
MLTensorReadable::MLTensorReadable(const MLTensorWritable& writable)
    : _tensor(writable.writable_tensor_ptr()), _actual_shape(writable.actual_shape()) {}

MLTensorWritable::MLTensorWritable(std::shared_ptr<OrvelQuorra::ITensor> tensor,
                                   const std::optional<const OrvelQuorra::TensorShape>& actual_shape)
    : _tensor(std::move(tensor)) {
    ML_CONDITION(_tensor != nullptr);
    _actual_shape = checked_actual_shape(*_tensor, actual_shape);
}

// Each factory writes its type check out whole, so that a refused type records the expression itself.
MLTensorWritable create_2d_tensor(const OrvelQuorra::TensorDescriptor& i_tensor_descriptor,
                                  const std::optional<const OrvelQuorra::TensorShape>& i_expected_result_shape) {
    ML_CONDITION(i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float ||
                     i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float16 ||
                     i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Int32,
                 "create_2d_tensor: Only float, half-float & int32 tensors are currently supported");
    if (i_tensor_descriptor.variableShape()) {
        // A variable dimension gives no size to allocate, so the caller has to supply the numbers.
        ML_CONDITION(i_expected_result_shape.has_value(), "For variable tensors, expected shape must be provided");
        return create_variable_shape_2d_tensor(i_tensor_descriptor, *i_expected_result_shape);
    }
    // The result is dropped on purpose: the new tensor takes the descriptor's shape, and this call
    // only refuses an expectation that differs from it.
    if (i_expected_result_shape) verify_actual_shape(i_tensor_descriptor.shape(), *i_expected_result_shape);
    return create_fixed_shape_2d_tensor(i_tensor_descriptor);
}

MLTensorWritable create_fixed_shape_2d_tensor(const OrvelQuorra::TensorDescriptor& i_tensor_descriptor) {
    // Repeated here because this factory can also be called directly, without the dispatch in
    // create_2d_tensor.
    ML_CONDITION(!i_tensor_descriptor.variableShape(), "Tensor Descriptor has to describe fixed-shape tensor here");
    ML_CONDITION(i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float ||
                     i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float16 ||
                     i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Int32,
                 "create_fixed_shape_2d_tensor: Only float, half-float & int32 tensors are currently supported");
    const OrvelQuorra::TensorShape tensor_shape = i_tensor_descriptor.shape();
    // An invalid shape is stopped before it is used to size an allocation.
    ML_CONDITION(tensor_shape.valid());
    const auto fixed_shape_tensor =
        std::make_shared<OrvelQuorra::Tensor>(i_tensor_descriptor.tensorType(), tensor_shape);
    ML_POSTCONDITION(fixed_shape_tensor != nullptr);
    check_tensor_memory(*fixed_shape_tensor, tensor_shape);
    return MLTensorWritable(fixed_shape_tensor);
}

MLTensorWritable create_variable_shape_2d_tensor(const OrvelQuorra::TensorDescriptor& i_tensor_descriptor,
                                                 const OrvelQuorra::TensorShape& i_shape) {
    ML_CONDITION(i_tensor_descriptor.variableShape(), "Tensor Descriptor has to describe variable-shape tensor here");
    ML_CONDITION(i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float ||
                     i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Float16 ||
                     i_tensor_descriptor.tensorType() == OrvelQuorra::DataType::Int32,
                 "create_variable_shape_2d_tensor: Only float, half-float & int32 tensors are currently supported");
    // The tensor starts with the declared shape, variable dimensions included, and gets its
    // concrete one from allocateShape below.
    const auto variable_shape_tensor =
        std::make_shared<OrvelQuorra::VariableTensor>(i_tensor_descriptor.tensorType(), i_tensor_descriptor.shape());
    ML_POSTCONDITION(variable_shape_tensor != nullptr);
    // Runs before allocateShape, so a shape that does not fit is never allocated. A declared 1 x 3
    // x variable x variable accepts 1 x 3 x 480 x 640 but not 1 x 4 x 480 x 640.
    verify_actual_shape(i_tensor_descriptor.shape(), i_shape);
    const OrvelQuorra::QuorraStatus set_shape_status = variable_shape_tensor->allocateShape(i_shape);
    ML_POSTCONDITION(set_shape_status.ok());
    check_tensor_memory(*variable_shape_tensor, i_shape);
    // No shape is passed on, so the view relies on the tensor reporting the shape that was just
    // set.
    return MLTensorWritable(variable_shape_tensor);
}

std::shared_ptr<OrvelQuorra::QuorraFeature> make_input_feature_from_tensor(
    const MLTensorWritable& i_tensor, const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor) {
    const OrvelQuorra::TensorDescriptor descriptor = get_tensor_descriptor(i_feature_descriptor);
    // The tensor may have been created from a different descriptor, so its shape is compared with
    // the one that this feature declares.
    verify_actual_shape(descriptor.shape(), i_tensor.actual_shape());
    // Data written through the view after this call reaches the feature too.
    return std::make_shared<OrvelQuorra::QuorraFeatureTensor>(i_feature_descriptor, i_tensor.writable_tensor_ptr());
}

MLTensorReadable make_tensor_from_output_feature(
    const std::shared_ptr<const OrvelQuorra::QuorraFeature>& i_feature,
    const std::optional<const OrvelQuorra::TensorShape>& i_expected_result_shape) {
    ML_CONDITION(i_feature != nullptr, "Output feature cannot be null");
    const std::shared_ptr<const OrvelQuorra::ITensor> quorra_tensor = i_feature->asTensor();
    ML_CONDITION(quorra_tensor != nullptr, "Feature does not contain a tensor!");
    // The view keeps its own shared pointer to the tensor, and checks the tensor against the
    // expected shape if there is one.
    return MLTensorReadable(quorra_tensor, i_expected_result_shape);
}

} // namespace ml_engine
