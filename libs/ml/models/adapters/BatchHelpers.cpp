#include "libs/ml/models/adapters/BatchHelpers.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

template <typename Map>
Map make_index_sequence(std::size_t i_channel_count, std::size_t offset) {
    using Source = typename Map::value_type::first_type;
    using Target = typename Map::value_type::second_type;
    ML_CONDITION(i_channel_count > 0);
    Map map;
    map.reserve(i_channel_count);
    for (std::size_t i = 0; i < i_channel_count; ++i)
        map.emplace_back(Source{i}, Target{offset + i});
    return map;
}

template ChannelIndexMap make_index_sequence<ChannelIndexMap>(std::size_t, std::size_t);
template ChunkyToPlanarMap make_index_sequence<ChunkyToPlanarMap>(std::size_t, std::size_t);

std::shared_ptr<OrvelQuorra::QuorraFeatureTensor> make_feature_for_descriptor(
    const OrvelQuorra::ModelFeatureDescriptor& descriptor) {
    // Made in one allocation, which also links the feature's reference to itself.
    return std::make_shared<OrvelQuorra::QuorraFeatureTensor>(descriptor);
}

} // namespace ml_engine
