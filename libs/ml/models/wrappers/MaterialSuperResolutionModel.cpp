/*
 * Upscales a set of material maps by a whole factor, tile by tile, through a model whose input and
 * output are planar tensors. prepare checks the sizes, allocates one input and one output tensor,
 * binds them and lists the tiles; run then reuses that pair for each tile: fill the input,
 * evaluate the binding, copy the output to the target. run_arbitrary_size does both steps in one
 * call, while run_single_512x512_batch skips the tiling and evaluates once. One channel mapping
 * serves both directions, so maps are read and written in the same plane order.
 */
#include "libs/ml/models/wrappers/MaterialSuperResolutionModel.h"

#include "libs/ml/models/adapters/ChannelMappingUtils.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/adapters/TilingUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"
#include "libs/ml/support/MLPixelTile.h"

namespace ml_engine {

MaterialSuperResolutionModel::MaterialSuperResolutionModel(const QuorraModelSpec& spec) : QuorraModel(spec) {
    _use_binding = true;
}

MaterialSuperResolutionModel::~MaterialSuperResolutionModel() = default;

// Each pair gives a map's own channel first and its tensor plane second: channel 1 of "normal"
// sits in plane 6. The five maps fill planes 0 to 8 without gaps or overlap, matching the 9
// channels that the run methods check for; a new map needs planes of its own and a change to those
// checks.
chunky_to_planar_mapping_t MaterialSuperResolutionModel::chunky_to_planar_mapping_for_material_superres() {
    chunky_to_planar_mapping_t mapping;
    mapping.emplace("basecolor", channel_mapping_from_pairs({{0, 0}, {1, 1}, {2, 2}}));
    mapping.emplace("roughness", channel_mapping_from_pairs({{0, 3}}));
    mapping.emplace("metallic", channel_mapping_from_pairs({{0, 4}}));
    mapping.emplace("normal", channel_mapping_from_pairs({{0, 5}, {1, 6}, {2, 7}}));
    mapping.emplace("height", channel_mapping_from_pairs({{0, 8}}));
    return mapping;
}

// Allocates the output tensor from the description of output 0 and binds it with the caller's
// input tensor. The binding is reused while the input's contents change: run refills the same
// tensor, evaluates the binding again and reads the new result from the returned tensor.
std::pair<Binding, std::unique_ptr<MLTensorReadable>>
MaterialSuperResolutionModel::make_unary_model_tensor_output_and_bind(
    const MLTensorWritable& i_input_tensor, const OrvelQuorra::ModelFeatureDescriptor& i_descriptor) const {
    const OrvelQuorra::ModelFeatureDescriptor output_descriptor = quorra_core().get_output_descriptor(0);
    const MLTensorWritable output = create_fixed_shape_2d_tensor(get_tensor_descriptor(output_descriptor));
    const auto output_feature = make_input_feature_from_tensor(output, output_descriptor);
    const auto input_feature = make_input_feature_from_tensor(i_input_tensor, i_descriptor);
    Binding binding = quorra_core().bind_unary_model(input_feature, output_feature);
    return {std::move(binding), std::make_unique<MLTensorReadable>(output)};
}

PreparedModelRunState MaterialSuperResolutionModel::prepare(
    const MaterialAccessorWritable& target, const MaterialAccessor& source,
    const std::optional<std::pair<uint64_t, uint64_t>>& max_tile_size, uint64_t tile_padding,
    const std::atomic<bool>& cancel) const {
    PreparedModelRunState state(cancel);
    state._source = source;
    state._target = target;
    state._input_descriptor = quorra_core().get_input_descriptor(0);
    state._material_tensor_map = chunky_to_planar_mapping_for_material_superres();
    state._single_batch_input_tensor = std::make_unique<MLTensorWritable>(
        create_fixed_shape_2d_tensor(get_tensor_descriptor(state._input_descriptor)));
    const auto [tensor_width, tensor_height, channels] =
        get_planar_tensor_dimensions(MLTensorReadable(*state._single_batch_input_tensor));

    const auto [image_width, image_height] = material_map_size(source);
    const auto [target_image_width, target_image_height] = material_map_size(target);
    // A source without pixels has no factor to it.
    ML_CONDITION(image_width > 0 && image_height > 0, "The source material has no pixels");
    // The remainder check alone would accept a target width of 0, since 0 % 256 is 0, and lead to
    // a scale of 0.
    ML_CONDITION(target_image_width >= image_width);
    ML_CONDITION(target_image_width % image_width == 0);
    ML_CONDITION(target_image_height >= image_height);
    ML_CONDITION(target_image_height % image_height == 0);
    // One scale serves both axes: 256x128 to 1024x512 gives 4 and 4 and passes, while 256x128 to
    // 1024x256 gives 4 and 2 and is refused.
    ML_CONDITION(target_image_width / image_width == target_image_height / image_height,
                 "Width/height superresolution coefficients do not match!");
    const std::size_t scale = target_image_width / image_width;

    const std::pair<std::size_t, std::size_t> largest_tile =
        max_tile_size ? std::pair<std::size_t, std::size_t>(max_tile_size->first, max_tile_size->second)
                      : std::pair<std::size_t, std::size_t>(tensor_width, tensor_height);
    // When the image exactly fills the tensor and the tile limit is that same size, the caller's
    // padding is replaced by 0. With a 512x512 tensor, a 512x512 image without a limit qualifies,
    // but a limit of 256x256 keeps the padding.
    const bool one_input = image_width == tensor_width && image_height == tensor_height &&
                           largest_tile == std::pair<std::size_t, std::size_t>(image_width, image_height);
    const std::size_t padding = one_input ? 0 : tile_padding;
    state._tile_worklist =
        create_tile_worklist({image_width, image_height}, {tensor_width, tensor_height}, largest_tile, scale, padding);

    auto [binding, output] =
        make_unary_model_tensor_output_and_bind(*state._single_batch_input_tensor, state._input_descriptor);
    // The two names refer to parts of the returned pair, so the tensor's unique_ptr has to be
    // moved explicitly into the state.
    state._binding = std::move(binding);
    state._output_tensor = std::move(output);
    // Evaluates before any source pixels are in the input; this result is not copied to the
    // target, and run evaluates again for each tile.
    quorra_core().evaluate_unary_model(state._binding);
    return state;
}

// The state is const, yet the tensors it points to are rewritten for each tile, so two runs must
// not use one state at the same time.
MLTiming MaterialSuperResolutionModel::run(const PreparedModelRunState& i_state) const {
    ML_CONDITION(!i_state._tile_worklist.empty(), "Tile worklist is empty, has prepare() been called?");
    ML_CONDITION(!i_state._material_tensor_map.empty(), "_material_tensor_map is empty, has prepare() been called?");
    ML_CONDITION(i_state._single_batch_input_tensor != nullptr,
                 "_single_batch_input_tensor is empty, has prepare() been called?");
    MLTiming timing;
    const std::size_t count = i_state._tile_worklist.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Cancellation takes effect between tiles: a started tile is finished and written, and the
        // tiles already written stay in the target.
        if (i_state._cancel.load()) break;
        const auto& [to_tensor, to_image] = i_state._tile_worklist[i];
        const auto sizes = to_tensor.target_tile.tile_rect().sizes();
        ML_LOG_VERBOSE << "superres: running tile " << i + 1 << "/" << count << " : " << sizes.x() << "x" << sizes.y();
        ML_LOG_VERBOSE << "superres: tile " << i + 1 << " reads " << tile_mapping_to_string(to_tensor) << " and writes "
                       << tile_mapping_to_string(to_image);
        {
            const MLScopedTimer preprocessing(add_to(timing.preprocessing_ms));
            update_tensor_from_material_maps(*i_state._single_batch_input_tensor, i_state._source,
                                             i_state._material_tensor_map, to_tensor);
        }
        ML_CONDITION(i_state._binding != nullptr,
                     "Output binding _binding is not prepared correctly, has prepare() been called?");
        ML_CONDITION(i_state._output_tensor != nullptr,
                     "Output binding _output_tensor is not prepared correctly, has prepare() been called?");
        {
            const MLScopedTimer inference(add_to(timing.inference_ms));
            quorra_core().evaluate_unary_model(i_state._binding);
        }
        ML_POSTCONDITION(get_planar_tensor_channel_count(*(i_state._output_tensor)) == 9);
        {
            const MLScopedTimer postprocessing(add_to(timing.postprocessing_ms));
            update_material_maps_from_tensor(i_state._target, *i_state._output_tensor, i_state._material_tensor_map,
                                             to_image);
        }
    }
    // Reads the flag again, so a request made during the last tile is reported too.
    timing.cancelled = i_state._cancel.load();
    return timing;
}

MLTiming MaterialSuperResolutionModel::run_arbitrary_size(
    const MaterialAccessorWritable& target, const MaterialAccessor& source,
    const std::optional<std::pair<uint64_t, uint64_t>>& max_tile_size, uint64_t tile_padding,
    const std::atomic<bool>& cancel) const {
    const PreparedModelRunState state = prepare(target, source, max_tile_size, tile_padding, cancel);
    return run(state);
}

void MaterialSuperResolutionModel::run_single_512x512_batch(const MaterialAccessorWritable& target,
                                                            const MaterialAccessor& source) const {
    const OrvelQuorra::ModelFeatureDescriptor descriptor = quorra_core().get_input_descriptor(0);
    const chunky_to_planar_mapping_t mapping = chunky_to_planar_mapping_for_material_superres();
    const MLTensorWritable input_tensor = create_fixed_shape_2d_tensor(get_tensor_descriptor(descriptor));
    update_tensor_from_material_maps(input_tensor, source, mapping, std::nullopt);
    ML_CONDITION(get_planar_tensor_channel_count(input_tensor) == 9);
    const auto [binding, single512_output_tensor] = make_unary_model_tensor_output_and_bind(input_tensor, descriptor);
    quorra_core().evaluate_unary_model(binding);
    ML_POSTCONDITION(get_planar_tensor_channel_count(*single512_output_tensor) == 9);
    const auto [width, height] = validate_image_tensor_size(target, *single512_output_tensor);
    // The same full-size rectangle serves as source and target, so the output tensor is copied
    // without a shift or scaling.
    const nerisupport::MLPixelTile whole(width, height);
    update_material_maps_from_tensor(target, *single512_output_tensor, mapping, SourceTargetTileMapping{whole, whole});
}

} // namespace ml_engine
