/*
 * Moves pixels between a material, which is a set of named images, and one planar tensor that
 * holds the channels of all of them. A channel mapping with the same names says which image
 * channel belongs to which plane. Both directions first check the mapping, then settle the tiles,
 * then copy one image after another. The mapping checks differ by direction, because they protect
 * the side being written: planes when the tensor is filled, image channels when the images are.
 * Callers that give no tiles get the whole image, provided that its size equals the tensor's.
 */
#include "libs/ml/models/adapters/MaterialMaps.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLPixelTile.h"

namespace ml_engine {

namespace {

// A template because the read-only and the writable material keep their images in different
// container types.
template <typename Maps>
bool check_if_same_keys(const Maps& i_maps, const chunky_to_planar_mapping_t& i_channel_map) {
    std::unordered_set<std::string> material_keys;
    for (const auto& entry : i_maps)
        material_keys.insert(entry.first);
    std::unordered_set<std::string> mapping_keys;
    for (const auto& entry : i_channel_map)
        mapping_keys.insert(entry.first);
    // Equal sizes plus containment in one direction prove the two sets equal. Names {a, b} against
    // {a, c} agree in size but fail on b.
    return material_keys.size() == mapping_keys.size() &&
           std::all_of(material_keys.begin(), material_keys.end(),
                       [&](const std::string& key) { return mapping_keys.contains(key); });
}

// Tells whether no image channel is named twice within its own image.
bool check_if_texture_channels_are_unique(const chunky_to_planar_mapping_t& i_channel_map) {
    for (const auto& [name, pairs] : i_channel_map) {
        // Starts afresh for each image, since channel 0 of one image and channel 0 of another are
        // different targets. Pairs (0, 5) and (0, 6) in one image would both write its channel 0,
        // so they are refused.
        std::unordered_set<chunky_index_t> chunky_indices;
        for (const auto& pair : pairs)
            if (!chunky_indices.insert(pair.first).second) return false;
    }
    return true;
}

// Tells whether the mapping names exactly the channels that each target image has, so that none
// keeps its old contents.
bool check_if_texture_channels_are_complete(const MaterialAccessorWritable& i_material,
                                            const chunky_to_planar_mapping_t& i_textures_to_tensor_map) {
    for (const auto& [name, map] : i_material._maps) {
        // Three channels expect {0, 1, 2}. An image without channels fails the precondition of
        // make_index_set.
        const auto expected = make_index_set<chunky_index_t>(0, get_channel_count(map));
        const auto image_to_tensor_map_iter = i_textures_to_tensor_map.find(name);
        ML_CONDITION(image_to_tensor_map_iter != i_textures_to_tensor_map.end(),
                     "Cannot find " + name + "in the i_textures_to_tensor_map");
        std::unordered_set<chunky_index_t> named;
        for (const auto& pair : image_to_tensor_map_iter->second)
            named.insert(pair.first);
        // The size test catches a missing channel, and the containment test one that is out of
        // range: {0, 1, 3} has the right size for three channels, but 3 is not expected.
        if (named.size() != expected.size() ||
            !std::all_of(named.begin(), named.end(), [&](chunky_index_t index) { return expected.contains(index); }))
            return false;
    }
    return true;
}

bool check_if_tensor_channels_are_unique(const chunky_to_planar_mapping_t& i_channel_map) {
    // One set serves all images, because they all write into the same tensor. Two images that name
    // plane 3 would overwrite each other.
    std::unordered_set<planar_index_t> planar_indices;
    for (const auto& [name, pairs] : i_channel_map)
        for (const auto& pair : pairs)
            if (!planar_indices.insert(pair.second).second) return false;
    return true;
}

bool check_if_tensor_channels_are_complete(const chunky_to_planar_mapping_t& i_channel_map,
                                           std::size_t i_tensor_channel_count) {
    const auto expected = make_index_set<planar_index_t>(0, i_tensor_channel_count);
    std::unordered_set<planar_index_t> named;
    for (const auto& [name, pairs] : i_channel_map)
        for (const auto& pair : pairs)
            named.insert(pair.second);
    // Set equality refuses both a gap and an index past the end: for 4 planes, {0, 1, 2} leaves
    // plane 3 unfilled and {0, 1, 2, 4} names a plane that does not exist.
    return named == expected;
}

// Finds the one width and height that all images of the material share; differing sizes fail a
// postcondition.
template <typename Material>
std::pair<std::size_t, std::size_t> map_size(const Material& i_material) {
    ML_CONDITION(!i_material._maps.empty(), "Cannot extract map size from an empty material");
    // Stays empty until the first image has been seen, which tells that image from the later ones.
    std::optional<std::pair<std::size_t, std::size_t>> current_size;
    for (const auto& [name, map] : i_material._maps) {
        const std::size_t width = get_width(map);
        const std::size_t height = get_height(map);
        if (!current_size) {
            current_size = {width, height};
            continue;
        }
        // Comparing each later image with the first is enough to show that all of them are equal.
        ML_POSTCONDITION(current_size->first == width, "Material contains maps of different sizes (width mismatch)");
        ML_POSTCONDITION(current_size->second == height, "Material contains maps of different sizes (height mismatch)");
    }
    ML_POSTCONDITION(current_size.has_value());
    return *current_size;
}

// The plane count is not compared with any image, because a material spreads the tensor's planes
// over several images. The mapping checks deal with channels instead.
template <typename Material>
std::pair<std::size_t, std::size_t> image_tensor_size(const Material& i_material, const MLTensorReadable& i_tensor) {
    const auto [tensor_width, tensor_height, tensor_channel_count] = get_planar_tensor_dimensions(i_tensor);
    const auto [image_width, image_height] = map_size(i_material);
    ML_CONDITION(image_width == tensor_width, "Validation Failure: image width " + std::to_string(image_width) +
                                                  " must be same as tensor width " + std::to_string(tensor_width) +
                                                  ".");
    ML_CONDITION(image_height == tensor_height, "Validation Failure: image height " + std::to_string(image_height) +
                                                    " must be same as tensor height " + std::to_string(tensor_height) +
                                                    ".");
    return {image_width, image_height};
}

template <typename Material>
SourceTargetTileMapping tiles_in_effect(const std::optional<SourceTargetTileMapping>& i_tiles,
                                        const Material& i_material, const MLTensorReadable& i_tensor) {
    // Tiles from the caller are used as they are and the size comparison is skipped, so part of a
    // large image can be paired with a smaller tensor.
    if (i_tiles) return *i_tiles;
    const auto [width, height] = image_tensor_size(i_material, i_tensor);
    // The same tile for source and target pairs pixels at equal positions.
    const nerisupport::MLPixelTile whole(width, height);
    return {whole, whole};
}

// Fills the tensor from all images. The element type of the span, float or half, selects the kind
// of copy at compile time.
template <typename Target>
void gather_maps(std::span<Target> tensor_span, std::size_t tensor_channel_count,
                 const MaterialAccessor& i_input_image_set,
                 const chunky_to_planar_mapping_t& i_material_to_tensor_channel_map,
                 const SourceTargetTileMapping& tiles) {
    ML_CONDITION(!tensor_span.empty());
    for (const auto& [name, map] : i_input_image_set._maps) {
        // The caller has already compared the names of both sides, so each lookup is expected to
        // succeed.
        const auto map_to_tensor_iter = i_material_to_tensor_channel_map.find(name);
        ML_POSTCONDITION(map_to_tensor_iter != i_material_to_tensor_channel_map.end(),
                         "Cannot find chunky to tensor mapping for map " + name);
        // Each call writes the planes that its own pairs name. As no plane is named twice, the
        // order in which the images are visited does not affect the result.
        copy_chunky_span_to_planar_tensor(tensor_span, tensor_channel_count, map_to_tensor_iter->second, map, tiles,
                                          false);
    }
}

} // namespace

template <typename Index>
std::unordered_set<Index> make_index_set(std::size_t start_index, std::size_t end_index) {
    // The end is exclusive, so 0 and 3 give {0, 1, 2}. An empty range is refused, which also stops
    // a channel count of zero.
    ML_CONDITION(start_index < end_index, "Invalid boundaries for indices set");
    std::unordered_set<Index> result;
    for (std::size_t index = start_index; index < end_index; ++index)
        result.insert(Index{index});
    ML_POSTCONDITION(!result.empty());
    return result;
}

// The template is defined in this source, so each index type that others use must be instantiated
// here.
template std::unordered_set<chunky_index_t> make_index_set<chunky_index_t>(std::size_t, std::size_t);
template std::unordered_set<planar_index_t> make_index_set<planar_index_t>(std::size_t, std::size_t);

// These overloads give callers outside access to the template above, which is local to this file.
std::pair<std::size_t, std::size_t> material_map_size(const MaterialAccessor& i_material) {
    return map_size(i_material);
}
std::pair<std::size_t, std::size_t> material_map_size(const MaterialAccessorWritable& i_material) {
    return map_size(i_material);
}

std::pair<std::size_t, std::size_t> validate_image_tensor_size(const MaterialAccessor& i_material,
                                                               const MLTensorReadable& i_tensor) {
    return image_tensor_size(i_material, i_tensor);
}
std::pair<std::size_t, std::size_t> validate_image_tensor_size(const MaterialAccessorWritable& i_material,
                                                               const MLTensorReadable& i_tensor) {
    return image_tensor_size(i_material, i_tensor);
}

void update_tensor_from_material_maps(const MLTensorWritable& o_target_tensor,
                                      const MaterialAccessor& i_input_image_set,
                                      const chunky_to_planar_mapping_t& i_textures_to_tensor_maps,
                                      const std::optional<SourceTargetTileMapping>& i_tiles) {
    // Any other type is stopped here, so the else branch at the end can take the elements to be
    // halves.
    ML_CONDITION(o_target_tensor.tensor().dataType() == OrvelQuorra::DataType::Float ||
                     o_target_tensor.tensor().dataType() == OrvelQuorra::DataType::Float16,
                 "update_tensor_from_material_maps: Only float & half-float tensors are currently supported");
    // Shares the tensor and its checked shape; the helpers below take a read view.
    const MLTensorReadable tensor_view(o_target_tensor);
    const std::size_t tensor_channel_count = get_planar_tensor_channel_count(tensor_view);
    // Comes first, as the later lookups by name depend on it.
    ML_CONDITION(check_if_same_keys(i_input_image_set._maps, i_textures_to_tensor_maps),
                 "Image set and channel mapping have different set of map_keys!");
    // Together with the next check this makes sure that each plane is written by exactly one pair.
    // With 5 planes, an image covering planes 0 to 2 and another covering plane 3 pass this check,
    // but fail the next one because plane 4 has no source. An image channel may still feed two
    // planes, or none.
    ML_CONDITION(check_if_tensor_channels_are_unique(i_textures_to_tensor_maps),
                 "Target mapping to tensor channels is not unique(i.e. some source channels map to same target tensor "
                 "channel)");
    ML_CONDITION(check_if_tensor_channels_are_complete(i_textures_to_tensor_maps, tensor_channel_count),
                 "Target mapping to tensor channels is not complete (i.e. some result tensor channels are not mapped)");
    const SourceTargetTileMapping tiles = tiles_in_effect(i_tiles, i_input_image_set, tensor_view);
    if (o_target_tensor.tensor().dataType() == OrvelQuorra::DataType::Float)
        gather_maps(tensor_data_span<float>(o_target_tensor.tensor()), tensor_channel_count, i_input_image_set,
                    i_textures_to_tensor_maps, tiles);
    else
        gather_maps(tensor_data_span<half_float>(o_target_tensor.tensor()), tensor_channel_count, i_input_image_set,
                    i_textures_to_tensor_maps, tiles);
}

// The checks look at the image side, as that is what gets written. One plane may therefore feed
// several images, and planes that no pair names are ignored.
void update_material_maps_from_tensor(const MaterialAccessorWritable& o_result_maps, const MLTensorReadable& i_tensor,
                                      const chunky_to_planar_mapping_t& i_material_to_tensor_channel_map,
                                      const std::optional<SourceTargetTileMapping>& i_tiles) {
    ML_CONDITION(check_if_same_keys(o_result_maps._maps, i_material_to_tensor_channel_map),
                 "Material Spec and channel mapping have different set of map_keys!");
    // Uniqueness and completeness together mean that each channel of each image is written once.
    ML_CONDITION(check_if_texture_channels_are_unique(i_material_to_tensor_channel_map),
                 "Target mapping to image channels is not unique(i.e. some tensor channels map to same target image "
                 "channel)");
    ML_CONDITION(check_if_texture_channels_are_complete(o_result_maps, i_material_to_tensor_channel_map),
                 "Target mapping to image channels is not complete(i.e. some result image channels are not mapped)");
    const SourceTargetTileMapping tiles = tiles_in_effect(i_tiles, o_result_maps, i_tensor);
    // The accessor is reached through a const reference, but its spans still refer to writable
    // pixels.
    for (const auto& [name, map] : o_result_maps._maps) {
        const auto map_to_tensor_iter = i_material_to_tensor_channel_map.find(name);
        ML_POSTCONDITION(map_to_tensor_iter != i_material_to_tensor_channel_map.end(),
                         "Cannot find chunky to tensor mapping for map " + name);
        // The depth is looked up for each image, so one material may mix float and half images.
        // The tensor view is the same in both cases.
        switch (get_channel_depth(map)) {
            case 32:
                copy_planar_quorra_tensor_to_chunky_span(map.float_data, get_channel_count(map), i_tensor,
                                                         map_to_tensor_iter->second, tiles);
                break;
            case 16:
                copy_planar_quorra_tensor_to_chunky_span(map.half_data, get_channel_count(map), i_tensor,
                                                         map_to_tensor_iter->second, tiles);
                break;
            default:
                // Reached for 8-bit images too, as there is no copy to such targets here.
                ML_CONDITION(false, "Unsupported target material map's (" + name +
                                        ") bit depth: " + std::to_string(get_channel_depth(map)));
        }
    }
}

void clear_tensor(const MLTensorWritable& i_tensor) {
    const std::span<float> elements = tensor_data_span<float>(i_tensor.tensor());
    // All-zero bytes are the float value 0.0, so the memory can be cleared in one go. The count is
    // in bytes: 1000 elements take 4000.
    std::memset(elements.data(), 0, elements.size() * sizeof(float));
}

} // namespace ml_engine
