/*
 * Converts the source image to the feature that the model's first input describes and runs the
 * model once.
 */
#include "libs/ml/models/wrappers/SuperResolutionModel.h"

#include "libs/ml/models/adapters/ImageFeatures.h"

namespace ml_engine {

SuperResolutionModel::SuperResolutionModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

SuperResolutionModel::~SuperResolutionModel() = default;

void SuperResolutionModel::run(const ImageAccessorWritable& o_target_image, const ImageAccessor& i_source_image) const {
    const auto input = make_feature_input_from_image(i_source_image, quorra_core().get_input_descriptor(0));
    const auto output = quorra_core().run_unary_model(input);
    // The output feature lives only until this method returns, so its content is written to the
    // target here.
    update_image_with_feature_output(o_target_image, *output);
}

} // namespace ml_engine
