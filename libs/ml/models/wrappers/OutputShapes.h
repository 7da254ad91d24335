#pragma once

#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/TensorShape.h"

namespace ml_engine {

/// The shape that a feature descriptor declares: a tensor's shape, or an image's height and width.
inline OrvelQuorra::TensorShape declared_shape(const OrvelQuorra::ModelFeatureDescriptor& descriptor) {
    if (descriptor.type() == OrvelQuorra::QuorraFeatureType::Image)
        return {descriptor.imageDescriptor().GetHeight(), descriptor.imageDescriptor().GetWidth()};
    return descriptor.tensorDescriptor().shape();
}

} // namespace ml_engine
