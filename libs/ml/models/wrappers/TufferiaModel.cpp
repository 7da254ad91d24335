/*
 * Predicts a set of material maps from an RGB photo, tile by tile. A run first checks the photo
 * and the target maps, then builds the input tensors, the layout of the output planes and two tile
 * worklists, one for reading the photo and one for writing the result. The loop reuses the same
 * input tensors for each tile: fill, infer, write back. Tensors and descriptors are kept in two
 * parallel vectors that must stay in the same order, and the model's name decides which inputs
 * follow the photo.
 */
#include "libs/ml/models/wrappers/TufferiaModel.h"

#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/adapters/TilingUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"

namespace ml_engine {

namespace {

/// Writes one value into the first element of an Int32 or Float tensor.
void write_first(const MLTensorWritable& tensor, uint64_t value, const char* unknown_type) {
    switch (tensor.tensor().dataType()) {
        case OrvelQuorra::DataType::Int32:
            // Keeps the low 32 bits: 5 stays 5, and 4294967295 becomes -1.
            tensor_data_span<int32_t>(tensor.tensor())[0] = int32_t(uint32_t(value));
            break;
        case OrvelQuorra::DataType::Float: tensor_data_span<float>(tensor.tensor())[0] = float(value); break;
        default: ML_CONDITION(false, unknown_type);
    }
}

} // namespace

TufferiaModel::TufferiaModel(const QuorraModelSpec& spec) : QuorraModel(spec) {}

TufferiaModel::~TufferiaModel() = default;

// The order of `i_result_map_keys` decides which output planes go to which map, so it must follow
// the model's own output layout. `max_tile_size` matters only for a model of fixed input shape,
// and `label` is written only when the model's name contains "_label". The result maps may differ
// in channel count but must share one size.
MLTiming TufferiaModel::run(const MaterialAccessorWritable& result, const MaterialAccessor& i_source_rgb_photo_material,
                            const MaterialAccessor& i_lowres_material, std::pair<uint64_t, uint64_t> max_tile_size,
                            uint64_t tile_padding, const std::vector<std::string>& i_result_map_keys,
                            const std::vector<uint64_t>& i_result_map_channel_counts, const std::atomic<bool>& cancel,
                            uint64_t label) const {
    MLTiming timing;
    const auto image_iter = i_source_rgb_photo_material._maps.find("rgbphoto");
    ML_CONDITION(image_iter != i_source_rgb_photo_material._maps.end(),
                 "Cannot find `rgbphoto` key in the input image set");
    const std::size_t source_image_width = get_width(image_iter->second);
    const std::size_t source_image_height = get_height(image_iter->second);
    const std::size_t source_image_channels = get_channel_count(image_iter->second);
    ML_CONDITION(source_image_width > 0, "Width must be > 0");
    ML_CONDITION(source_image_height > 0, "Height must be > 0");
    ML_CONDITION(source_image_channels == 3, "Image channel count for this model is expected to be 3");

    ML_CONDITION(result._maps.size() == i_result_map_keys.size(),
                 "Incompatible number of outputs between output material and list of maps: " +
                     std::to_string(result._maps.size()) + " vs " + std::to_string(i_result_map_keys.size()));
    // One count per key, or the layout below would read past the counts.
    ML_CONDITION(
        i_result_map_channel_counts.size() == i_result_map_keys.size(),
        "Incompatible number of channel counts and result maps: " + std::to_string(i_result_map_channel_counts.size()) +
            " vs " + std::to_string(i_result_map_keys.size()));
    std::size_t result_channel_count = 0;
    std::size_t result_image_width = 0, result_image_height = 0;
    bool first = true;
    for (const auto& [result_map_key, result_map_accessor] : result._maps) {
        ML_CONDITION(result_map_key.length() > 0);
        // The first map visited sets the size that the others are compared with.
        if (first) {
            result_image_width = get_width(result_map_accessor);
            result_image_height = get_height(result_map_accessor);
            ML_CONDITION(result_image_width > 0);
            ML_CONDITION(result_image_height > 0);
            first = false;
        }
        ML_CONDITION(get_width(result_map_accessor) == result_image_width);
        ML_CONDITION(get_height(result_map_accessor) == result_image_height);
        const std::size_t result_map_channel_count = get_channel_count(result_map_accessor);
        ML_CONDITION(
            result_map_channel_count == 1 || result_map_channel_count == 3,
            "Unsupported target channel count : " + std::to_string(result_map_channel_count) + " (expected 1 or 3)");
        result_channel_count += result_map_channel_count;
    }

    std::vector<OrvelQuorra::ModelFeatureDescriptor> descriptors;
    std::vector<MLTensorWritable> input_tensors;
    const OrvelQuorra::ModelFeatureDescriptor first_input_descriptor = quorra_core().get_input_descriptor(0);
    descriptors.push_back(first_input_descriptor);
    ML_CONDITION(first_input_descriptor.mType == OrvelQuorra::QuorraFeatureType::Tensor,
                 "Model input is expected to be a Tensor");
    const OrvelQuorra::TensorDescriptor photo_descriptor = get_tensor_descriptor(first_input_descriptor);
    const bool variable = is_variable_shape(photo_descriptor.shape());
    // A model of variable shape gets a tensor of the photo's own size and sees the photo as one
    // tile, so the caller's tile limit is not used. Otherwise the tensor keeps the shape that the
    // model declares and the limit applies.
    const std::pair<std::size_t, std::size_t> largest_tile =
        variable ? std::pair<std::size_t, std::size_t>(source_image_width, source_image_height)
                 : std::pair<std::size_t, std::size_t>(max_tile_size.first, max_tile_size.second);
    input_tensors.push_back(
        variable ? create_2d_tensor(photo_descriptor, OrvelQuorra::TensorShape{1, 3, int64_t(source_image_height),
                                                                               int64_t(source_image_width)})
                 : create_2d_tensor(photo_descriptor, std::nullopt));

    const chunky_to_planar_mapping_t photo_mapping{{"rgbphoto", make_index_sequence<ChunkyToPlanarMap>(3, 0)}};
    chunky_to_planar_mapping_t result_mapping;
    std::size_t current_channel = 0;
    // Maps take consecutive planes in key order: channel counts 3, 1 and 3 get planes 0-2, 3 and
    // 4-6, and current_channel ends at 7.
    for (std::size_t k = 0; k < i_result_map_keys.size(); ++k) {
        result_mapping[i_result_map_keys[k]] =
            make_index_sequence<ChunkyToPlanarMap>(i_result_map_channel_counts[k], current_channel);
        current_channel += i_result_map_channel_counts[k];
    }
    // The total of the target maps must equal the total of the listed counts, because it also
    // becomes the channel count of the output shape.
    ML_CONDITION(result_channel_count == current_channel);

    const auto [tensor_width, tensor_height, channels] = get_planar_tensor_dimensions(input_tensors[0]);
    const TileWorklist tile_worklist_source = create_tile_worklist(
        {source_image_width, source_image_height}, {tensor_width, tensor_height}, largest_tile, 1, tile_padding);
    // Being larger in one direction is enough: a 512x512 photo with a 1024x512 result counts as
    // enlarged, and the result worklist then gets padding 0. When both sizes are equal, the two
    // worklists are built from the same arguments, so entry i covers the same area in both.
    const bool enlarged = result_image_width > source_image_width || result_image_height > source_image_height;
    const TileWorklist tile_worklist_result =
        create_tile_worklist({result_image_width, result_image_height}, {tensor_width, tensor_height}, largest_tile, 1,
                             enlarged ? 0 : tile_padding);
    if (variable)
        ML_POSTCONDITION(tile_worklist_source.size() == 1,
                         "For Variable Tensor cases tiling/splitting/stiching is not supported, so only 1 tile should "
                         "be generated in the worklist");
    // Each source tile writes the result tile of its position, which must exist.
    ML_CONDITION(tile_worklist_result.size() >= tile_worklist_source.size(),
                 "The result is split into fewer tiles than the photo");

    const std::string& model_name = quorra_core().model_info().model_name;
    // The name selects the input layout. With "_label" alone, input 0 is the photo and 1 the
    // label. With "_lowres" as well, 1 is the low-resolution maps, 2 the label and 3 the flag that
    // says whether such maps were given.
    const bool use_label_cat = model_name.find("_label") != std::string::npos;
    const bool use_lowres = model_name.find("_lowres") != std::string::npos;
    const bool has_lowres = !i_lowres_material._maps.empty();
    if (use_lowres) {
        // The four-input layout counts on the label standing at position 2, so "_lowres" without
        // "_label" is refused.
        ML_CONDITION(use_label_cat);
        ML_LOG_VERBOSE << "[TufferiaModel] Adding low resolution prediction as input";
        descriptors.push_back(quorra_core().get_input_descriptor(1));
        input_tensors.push_back(create_2d_tensor(get_tensor_descriptor(descriptors.back()), std::nullopt));
    }
    if (use_label_cat) {
        ML_LOG_VERBOSE << "[TufferiaModel] Adding label integer as input: " << label;
        descriptors.push_back(quorra_core().get_input_descriptor(use_lowres ? 2 : 1));
        input_tensors.push_back(create_2d_tensor(get_tensor_descriptor(descriptors.back()), std::nullopt));
        write_first(input_tensors.back(), label,
                    "Unknown data type for input_label tensor, only Int32 and Float are supported");
    }
    // Comes after the label so that the flag's place in the vectors is 3, like its descriptor
    // index. The flag is 0 when no low-resolution maps were passed, and the loop then leaves their
    // tensor alone.
    if (use_lowres) {
        descriptors.push_back(quorra_core().get_input_descriptor(3));
        input_tensors.push_back(create_2d_tensor(get_tensor_descriptor(descriptors.back()), std::nullopt));
        write_first(input_tensors.back(), has_lowres ? 1 : 0,
                    "Unknown data type for lowres_label tensor, only Int32 and Float are supported");
    }

    ML_LOG_VERBOSE << "[TufferiaModel] Running model on " << tile_worklist_source.size() << " tile(s)";
    // Batch, channels, height, width. The output has the same height and width as the photo
    // tensor; only the channel count differs.
    const OrvelQuorra::TensorShape output_shape{1, int64_t(result_channel_count), int64_t(tensor_height),
                                                int64_t(tensor_width)};
    for (std::size_t i = 0; i < tile_worklist_source.size(); ++i) {
        ML_LOG_VERBOSE << "[TufferiaModel] Tile " << i + 1 << " reads "
                       << tile_mapping_to_string(tile_worklist_source[i].first) << " and writes "
                       << tile_mapping_to_string(tile_worklist_result[i].second);
        {
            const MLScopedTimer preprocessing(add_to(timing.preprocessing_ms));
            // The tensor is reused and a tile need not cover all of it, so without clearing,
            // pixels of the previous tile could remain around the new one.
            clear_tensor(input_tensors[0]);
            update_tensor_from_material_maps(input_tensors[0], i_source_rgb_photo_material, photo_mapping,
                                             tile_worklist_source[i].first);
            if (use_lowres && has_lowres) {
                const SourceTargetTileMapping& tiles = tile_worklist_source[i].first;
                // The low-resolution maps use the same keys and planes as the result. Both tiles
                // are halved, so an extent of 512 pixels in the photo is addressed as 256 here.
                update_tensor_from_material_maps(
                    input_tensors[1], i_lowres_material, result_mapping,
                    SourceTargetTileMapping{tiles.source_tile * 0.5f, tiles.target_tile * 0.5f});
            }
        }
        ML_CONDITION(get_planar_tensor_channel_count(input_tensors[0]) == 3);
        // The optional lets the tensor be created inside the timed inference block and still be
        // there for postprocessing.
        std::optional<MLTensorReadable> output_tensor;
        {
            const MLScopedTimer inference(add_to(timing.inference_ms));
            output_tensor.emplace(quorra_core().run_tensor_model(input_tensors, descriptors, output_shape));
        }
        ML_POSTCONDITION(get_planar_tensor_channel_count(*output_tensor) == result_channel_count);
        {
            const MLScopedTimer postprocessing(add_to(timing.postprocessing_ms));
            // Reading used the first mapping of the photo's entry, image to tensor; writing uses
            // the second mapping of the result's entry at the same index.
            update_material_maps_from_tensor(result, *output_tensor, result_mapping, tile_worklist_result[i].second);
        }
        ML_LOG_VERBOSE << "[TufferiaModel] Tile Time: ";
        ML_LOG_VERBOSE << "[TufferiaModel] Prep Time (MS): " << timing.preprocessing_ms;
        ML_LOG_VERBOSE << "[TufferiaModel] Inference Time (MS): " << timing.inference_ms;
        ML_LOG_VERBOSE << "[TufferiaModel] Post Time (MS): " << timing.postprocessing_ms;
        // The flag is looked at after a tile is written, so the first tile is completed even if
        // the flag was set before the call. A cancelled run leaves the finished tiles in the
        // result maps and still returns its timing.
        if (cancel.load()) break;
    }
    return timing;
}

} // namespace ml_engine
