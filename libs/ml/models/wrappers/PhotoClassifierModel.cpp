/*
 * Checks that the image has three channels, converts it to the model's input feature, runs the
 * model once and returns one score. The output's shape and element type are verified before a
 * value is read. The asynchronous form calls the same code through std::async.
 */
#include "libs/ml/models/wrappers/PhotoClassifierModel.h"

#include "libs/ml/models/adapters/ImageFeatures.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

PhotoClassifierModel::PhotoClassifierModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

PhotoClassifierModel::~PhotoClassifierModel() = default;

float PhotoClassifierModel::predict(const ImageAccessor& i_image) const {
    const std::size_t source_image_channels = get_channel_count(i_image);
    ML_CONDITION(source_image_channels == 3, "Image channel count for this model is expected to be 3");
    const auto input = make_feature_input_from_image(i_image, quorra_core().get_input_descriptor(0));
    const auto output = quorra_core().run_unary_model(input);
    const std::shared_ptr<const OrvelQuorra::ITensor> output_tensor = output->asTensor();
    ML_POSTCONDITION(output_tensor != nullptr);
    const OrvelQuorra::TensorShape& output_shape = output_tensor->shape();
    ML_POSTCONDITION(output_shape.dimension() == 2);
    // Two dimensions holding two elements in total means a shape such as {1, 2}, so index 0 below
    // exists.
    ML_POSTCONDITION(output_shape.size() == 2);
    // The scores are read as what they are, so another element type is refused rather than reinterpreted.
    ML_POSTCONDITION(output_tensor->dataType() == OrvelQuorra::DataType::Float);
    return tensor_data_span<float>(*output_tensor)[0];
}

std::future<float> PhotoClassifierModel::predict_async(const ImageAccessor& i_image) const {
    // The model is captured as a pointer, so it too must live until the task ends.
    return std::async(std::launch::async, [this, image = i_image] { return predict(image); });
}

} // namespace ml_engine
