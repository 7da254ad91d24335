#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libs/ml/models/MLTiming.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/MaterialMaps.h"

namespace ml_engine {

/// Turns a photo into the maps of a material, tile by tile. A model named with "_label" also reads a category label,
/// and one named with "_lowres" (and "_label") a prediction of the maps at half the photo's resolution.
class TufferiaModel : public QuorraModel {
public:
    explicit TufferiaModel(const QuorraModelSpec& spec);
    ~TufferiaModel() override;

    /// `i_source_rgb_photo_material` holds one map, "rgbphoto", of three channels. The result maps, named by
    /// `i_result_map_keys` with one channel count each, take the output's channels in that order. `cancel` is read
    /// after each tile.
    MLTiming run(const MaterialAccessorWritable& result, const MaterialAccessor& i_source_rgb_photo_material,
                 const MaterialAccessor& i_lowres_material, std::pair<uint64_t, uint64_t> max_tile_size,
                 uint64_t tile_padding, const std::vector<std::string>& i_result_map_keys,
                 const std::vector<uint64_t>& i_result_map_channel_counts, const std::atomic<bool>& cancel,
                 uint64_t label) const;
};

} // namespace ml_engine
