#pragma once

#include <memory>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// The input feature that the descriptor asks for: an image feature over the caller's 8-bit pixels (not copied, so
/// they must outlive the feature), or a new planar Float tensor holding a copy of a 1- or 3-channel float image.
/// Other feature types throw `std::invalid_argument`.
std::shared_ptr<const OrvelQuorra::QuorraFeature> make_feature_input_from_image(
    const ImageAccessor& i_input_image, const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor);

/// Writes a model's output feature into the target's memory: an image output byte for byte into its 8-bit pixels,
/// which must hold exactly the output image, a planar tensor output into its float pixels.
void update_image_with_feature_output(const ImageAccessorWritable& target_image,
                                      const OrvelQuorra::QuorraFeature& i_feature);

} // namespace ml_engine
