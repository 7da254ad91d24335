#include "libs/ml/models/adapters/MLTensor.h"

#include "libs/ml/core/Exception.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

MLTensorReadable::MLTensorReadable(std::shared_ptr<const OrvelQuorra::ITensor> tensor,
                                   std::optional<OrvelQuorra::TensorShape> actual_shape)
    : _tensor(std::move(tensor)), _actual_shape(std::move(actual_shape)) {
    ML_CONDITION(_tensor != nullptr);
}

MLTensorWritable create_fixed_shape_2d_tensor(const OrvelQuorra::TensorDescriptor& descriptor) {
    return MLTensorWritable(std::make_shared<OrvelQuorra::Tensor>(descriptor.tensorType(), descriptor.shape()));
}

std::shared_ptr<const OrvelQuorra::QuorraFeature> make_input_feature_from_tensor(
    const MLTensorWritable& tensor, const OrvelQuorra::ModelFeatureDescriptor& descriptor) {
    ML_CONDITION(tensor.tensor() != nullptr, "Input tensor should not be NULL!");
    verify_actual_shape(descriptor.tensorDescriptor().shape(), tensor.shape());
    return std::make_shared<OrvelQuorra::QuorraFeatureTensor>(descriptor, tensor.tensor());
}

MLTensorReadable make_tensor_from_output_feature(const std::shared_ptr<const OrvelQuorra::QuorraFeature>& feature,
                                                 const std::optional<OrvelQuorra::TensorShape>& actual_shape) {
    std::shared_ptr<const OrvelQuorra::ITensor> tensor;
    if (feature) {
        try {
            tensor = feature->asTensor();
        } catch (const OrvelQuorra::InvalidTypeException&) {
            // Reported below as a feature without a tensor.
        }
    }
    ML_CONDITION(tensor != nullptr, "Feature does not contain a tensor!");
    return MLTensorReadable(std::move(tensor), actual_shape);
}

} // namespace ml_engine
