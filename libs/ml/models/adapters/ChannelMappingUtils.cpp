/*
 * Builds the pair lists that tell the copy routines which channel goes where, either as a run of
 * consecutive indices or from literal number pairs.
 */
#include "libs/ml/models/adapters/ChannelMappingUtils.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

template <typename Map>
Map make_index_sequence(std::size_t i_channel_count, std::size_t offset) {
    using Source = typename Map::value_type::first_type;
    using Target = typename Map::value_type::second_type;
    // With a count of 3 and an offset of 4 the result is (0, 4), (1, 5), (2, 6).
    ML_CONDITION(i_channel_count > 0);
    Map map;
    map.reserve(i_channel_count);
    for (std::size_t i = 0; i < i_channel_count; ++i)
        map.emplace_back(Source{i}, Target{offset + i});
    return map;
}

// The body is visible in this source alone, so another map type needs its own instantiation here.
template ChannelIndexMap make_index_sequence<ChannelIndexMap>(std::size_t, std::size_t);
template ChunkyToPlanarMap make_index_sequence<ChunkyToPlanarMap>(std::size_t, std::size_t);

ChunkyToPlanarMap channel_mapping_from_pairs(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    ChunkyToPlanarMap map;
    for (const std::pair<int32_t, int32_t>& channel_mapping_pair : pairs) {
        // Tested before the conversion, since -1 would become a huge unsigned index.
        ML_CONDITION(channel_mapping_pair.first >= 0, "No negative source indices allowed");
        ML_CONDITION(channel_mapping_pair.second >= 0, "No negative target indices allowed");
        map.emplace_back(chunky_index_t(channel_mapping_pair.first), planar_index_t(channel_mapping_pair.second));
    }
    return map;
}

} // namespace ml_engine
