#include "libs/ml/models/adapters/BatchHelpers.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

ChannelIndexMap make_index_sequence(std::size_t i_channel_count, std::size_t offset) {
    ML_CONDITION(i_channel_count > 0);
    ChannelIndexMap map;
    map.reserve(i_channel_count);
    for (std::size_t i = 0; i < i_channel_count; ++i)
        map.emplace_back(i, offset + i);
    return map;
}

std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> make_feature_for_descriptor(
    const OrvelQuorra::ModelFeatureDescriptor& descriptor) {
    // Made in one allocation, which also links the feature's reference to itself.
    return std::make_shared<OrvelQuorra::QuorraFeatureTensor>(descriptor);
}

} // namespace ml_engine
