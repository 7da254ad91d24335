#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>

#include "libs/ml/models/adapters/BatchHelpers.h"

namespace ml_engine::testing {

/// (Image channel, tensor plane) pairs written as plain numbers.
inline ChunkyToPlanarMap channels(std::initializer_list<std::pair<std::size_t, std::size_t>> pairs) {
    ChunkyToPlanarMap map;
    for (const auto& [chunky, planar] : pairs)
        map.emplace_back(chunky_index_t{chunky}, planar_index_t{planar});
    return map;
}

/// The same pairs swapped, as a copy from planes into an image takes them.
inline PlanarToChunkyMap swapped(const ChunkyToPlanarMap& map) {
    PlanarToChunkyMap pairs;
    for (const auto& [chunky, planar] : map)
        pairs.emplace_back(planar, chunky);
    return pairs;
}

} // namespace ml_engine::testing
