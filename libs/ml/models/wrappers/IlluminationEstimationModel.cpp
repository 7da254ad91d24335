/*
 * Passes one image through a model with a single input and output and writes the result into the
 * caller's image. The run has two timed phases: the first covers building the input, the model
 * call and the shape check, the second only the copy into the target.
 */
#include "libs/ml/models/wrappers/IlluminationEstimationModel.h"

#include "libs/ml/models/adapters/ImageFeatures.h"
#include "libs/ml/models/wrappers/OutputShapes.h"
#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

IlluminationEstimationModel::IlluminationEstimationModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

IlluminationEstimationModel::~IlluminationEstimationModel() = default;

MLTiming IlluminationEstimationModel::run(const ImageAccessorWritable& o_target_image,
                                          const ImageAccessor& i_source_image) const {
    MLTiming timing;
    // Declared outside both timed blocks, since the first produces it and the second reads it.
    std::shared_ptr<const OrvelQuorra::QuorraFeature> output_feature;
    {
        const MLScopedTimer inference(add_to(timing.inference_ms));
        auto input = make_feature_input_from_image(i_source_image, quorra_core().get_input_descriptor(0));
        output_feature = quorra_core().run_unary_model(input);
        ML_POSTCONDITION(output_feature != nullptr);
        const OrvelQuorra::TensorShape actual_output_image_shape = declared_shape(output_feature->featureDescriptor());
        const OrvelQuorra::TensorShape expected_output_image_shape =
            declared_shape(quorra_core().get_output_descriptor(0));
        ML_POSTCONDITION(actual_output_image_shape == expected_output_image_shape);
        // Drops this reference to the input before the output is copied, still within the
        // inference time.
        input.reset();
    }
    {
        const MLScopedTimer postprocessing(add_to(timing.postprocessing_ms));
        update_image_with_feature_output(o_target_image, *output_feature);
    }
    return timing;
}

} // namespace ml_engine
