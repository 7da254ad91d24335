#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/ImageAccessor.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TilingUtils.h"

namespace ml_engine {

/// Per map name (compared byte for byte), the (image channel, tensor plane) pairs that move between that map and a
/// planar tensor.
using chunky_to_planar_mapping_t = std::unordered_map<std::string, ChunkyToPlanarMap>;

/// The named maps of one material, each viewing pixels that the caller owns.
class MaterialAccessor {
public:
    std::unordered_map<std::string, ImageAccessor> _maps;
};

/// The same for maps whose pixels are written.
class MaterialAccessorWritable {
public:
    std::unordered_map<std::string, ImageAccessorWritable> _maps;
};

/// The indices `start_index` .. `end_index` - 1, of image channels or of tensor planes; an empty range is refused.
template <typename Index>
std::unordered_set<Index> make_index_set(std::size_t start_index, std::size_t end_index);

/// The (width, height) that every map of the material shares; an empty material and maps of different sizes are
/// refused.
std::pair<std::size_t, std::size_t> material_map_size(const MaterialAccessor& i_material);
std::pair<std::size_t, std::size_t> material_map_size(const MaterialAccessorWritable& i_material);

/// The material's (width, height), refused unless the tensor's planes have the same size.
std::pair<std::size_t, std::size_t> validate_image_tensor_size(const MaterialAccessor& i_material,
                                                               const MLTensorReadable& i_tensor);
std::pair<std::size_t, std::size_t> validate_image_tensor_size(const MaterialAccessorWritable& i_material,
                                                               const MLTensorReadable& i_tensor);

/// Gathers the maps' channels into the planes of a Float or Float16 tensor. Every plane must be named exactly once
/// and the map names must be the channel map's keys; without a tile mapping the maps cover the whole tensor.
/// Elements outside the target tile keep their values.
void update_tensor_from_material_maps(const MLTensorWritable& o_target_tensor,
                                      const MaterialAccessor& i_input_image_set,
                                      const chunky_to_planar_mapping_t& i_textures_to_tensor_maps,
                                      const std::optional<SourceTargetTileMapping>& i_tiles);

/// Scatters tensor planes into the maps of a result material (float or half pixels). Every channel of every map
/// must be named exactly once; planes may be read more than once.
void update_material_maps_from_tensor(const MaterialAccessorWritable& o_result_maps, const MLTensorReadable& i_tensor,
                                      const chunky_to_planar_mapping_t& i_material_to_tensor_channel_map,
                                      const std::optional<SourceTargetTileMapping>& i_tiles);

/// Sets every byte of a tensor of 4-byte elements to zero.
void clear_tensor(const MLTensorWritable& i_tensor);

} // namespace ml_engine
