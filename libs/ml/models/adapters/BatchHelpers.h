#pragma once

#include <memory>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/models/adapters/ChannelMappingUtils.h"

namespace ml_engine {

/// A new feature with a tensor of its own of the descriptor's type and shape: zero-filled when the shape is fixed,
/// variable otherwise.
std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> make_feature_for_descriptor(
    const OrvelQuorra::ModelFeatureDescriptor& descriptor);

} // namespace ml_engine
