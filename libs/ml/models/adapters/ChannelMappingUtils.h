#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ml_engine {

/// A channel inside one interleaved pixel, the first being 0.
enum class chunky_index_t : uint64_t {};
/// A plane of a planar tensor, the first being 0.
enum class planar_index_t : uint64_t {};

/// Pairs of (source channel, target channel) of a copy between two images of the same layout.
using ChannelIndexMap = std::vector<std::pair<std::size_t, std::size_t>>;
/// Pairs of (image channel, tensor plane): the map between an image and a planar tensor, in both directions of copy.
using ChunkyToPlanarMap = std::vector<std::pair<chunky_index_t, planar_index_t>>;
/// The same pairs with both members swapped, as a copy from planes into an image takes them.
using PlanarToChunkyMap = std::vector<std::pair<planar_index_t, chunky_index_t>>;

/// The number that a channel index holds.
constexpr uint64_t channel_number(std::size_t index) {
    return index;
}
constexpr uint64_t channel_number(chunky_index_t index) {
    return static_cast<uint64_t>(index);
}
constexpr uint64_t channel_number(planar_index_t index) {
    return static_cast<uint64_t>(index);
}

/// (i, offset + i) for the first `i_channel_count` channels: between images of one layout, or from image channels to
/// tensor planes.
template <typename Map = ChannelIndexMap>
Map make_index_sequence(std::size_t i_channel_count, std::size_t offset);

/// Pairs of (map channel, tensor plane) written as numbers, in the mapping's types; a negative index fails its
/// precondition.
ChunkyToPlanarMap channel_mapping_from_pairs(std::initializer_list<std::pair<int32_t, int32_t>> pairs);

} // namespace ml_engine
