#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/FeatureDescriptor.h"

namespace ml_engine {

/// Pairs of (source channel, target channel) of a copy between two images of the same layout.
using ChannelIndexMap = std::vector<std::pair<std::size_t, std::size_t>>;

/// (i, offset + i) for the first `i_channel_count` channels.
ChannelIndexMap make_index_sequence(std::size_t i_channel_count, std::size_t offset);

/// A new feature with a tensor of its own of the descriptor's type and shape: zero-filled when the shape is fixed,
/// variable otherwise.
std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> make_feature_for_descriptor(
    const OrvelQuorra::ModelFeatureDescriptor& descriptor);

} // namespace ml_engine
