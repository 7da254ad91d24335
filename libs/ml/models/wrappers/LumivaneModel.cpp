/*
 * Feeds a list of float parameters and a set of images to a model and copies its two outputs into
 * the caller's images. Input 0 takes the parameters and the images follow in list order, so image
 * k becomes input k + 1. Counts and shapes are checked against the loaded model around the run,
 * and outputs are matched to target images by position.
 */
#include "libs/ml/models/wrappers/LumivaneModel.h"

#include <algorithm>

#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/ImageFeatures.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/wrappers/OutputShapes.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

LumivaneModel::LumivaneModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

LumivaneModel::~LumivaneModel() = default;

MLTiming LumivaneModel::run(std::vector<ImageAccessorWritable>& o_output_images, const std::vector<float>& i_parameters,
                            std::vector<ImageAccessor>& i_input_images) const {
    MLTiming timing;
    OutputFeatureList output_features;
    {
        const MLScopedTimer inference(add_to(timing.inference_ms));
        // Input 0 has no image, so a model with three inputs needs exactly two images.
        ML_POSTCONDITION(quorra_core().get_num_inputs() == i_input_images.size() + 1);
        const auto parameters = make_feature_for_descriptor(quorra_core().get_input_descriptor(0));
        OrvelQuorra::ITensor& parameter_tensor = *parameters->asTensor();
        const auto input_tensor_memory = nerisupport::safe_cast<std::size_t>(parameter_tensor.bytes());
        // Requires 2048 bytes, the size of 512 four-byte floats, before the tensor is viewed as a
        // float span.
        ML_CONDITION(input_tensor_memory == 512 * sizeof(float));
        // A longer list would run past the tensor.
        ML_CONDITION(i_parameters.size() <= kParameterCount, "At most 512 parameters fit the model's input");
        std::ranges::copy(i_parameters, tensor_data_span<float>(parameter_tensor).begin());

        InputFeatureList inputs{parameters};
        for (std::size_t k = 0; k < i_input_images.size(); ++k)
            inputs.push_back(
                make_feature_input_from_image(i_input_images[k], quorra_core().get_input_descriptor(k + 1)));
        output_features = quorra_core().run_model(std::move(inputs));
        ML_POSTCONDITION(output_features.size() == 2);
    }
    {
        const MLScopedTimer postprocessing(add_to(timing.postprocessing_ms));
        // Together with the check for two outputs, this requires two target images, so index i is
        // valid in both lists.
        ML_POSTCONDITION(quorra_core().get_num_outputs() == o_output_images.size());
        for (std::size_t i = 0; i < output_features.size(); ++i) {
            const std::shared_ptr<const OrvelQuorra::QuorraFeature>& output_feature = output_features[i];
            ML_POSTCONDITION(output_feature != nullptr);
            const OrvelQuorra::TensorShape actual_output_image_shape =
                declared_shape(output_feature->featureDescriptor());
            const OrvelQuorra::TensorShape expected_output_image_shape =
                declared_shape(quorra_core().get_output_descriptor(i));
            // Checked output by output: a mismatch in the second is found after the first image
            // has been written.
            ML_POSTCONDITION(actual_output_image_shape == expected_output_image_shape);
            update_image_with_feature_output(o_output_images[i], *output_feature);
        }
    }
    return timing;
}

} // namespace ml_engine
