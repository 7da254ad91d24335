#pragma once

#include <cstdint>
#include <span>

#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/HalfConversion.h"
#include "libs/ml/models/adapters/ImageAccessor.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TileWorklist.h"
#include "libs/ml/support/MLPixelTile.h"

namespace ml_engine {

/// Interleaved (each pixel's channels side by side) or channel-major (one plane per channel).
enum class PixelLayout { Chunky, Planar };
/// How source pixels outside the image are read: the nearest edge pixel, or the image reflected with its edge
/// pixel repeated.
enum class TilePadding { Clamp, Mirror };

/// The channel pairs of a tile copy between two layouts: (image channel, tensor plane) from an image into planes,
/// (tensor plane, image channel) back, and plain indices between two images.
template <PixelLayout SourceLayout, PixelLayout TargetLayout>
struct TileChannelMap {
    using type = ChannelIndexMap;
};
template <>
struct TileChannelMap<PixelLayout::Chunky, PixelLayout::Planar> {
    using type = ChunkyToPlanarMap;
};
template <>
struct TileChannelMap<PixelLayout::Planar, PixelLayout::Chunky> {
    using type = PlanarToChunkyMap;
};
template <PixelLayout SourceLayout, PixelLayout TargetLayout>
using tile_channel_map_t = typename TileChannelMap<SourceLayout, TargetLayout>::type;

/// Copies the rectangle of the source tile into the equally sized rectangle of the target tile, channel pair by
/// channel pair, reading source pixels outside the source image by the padding rule and converting each element.
/// Every size is checked before anything is written; a bad channel index stops the copy at its pair.
template <PixelLayout SourceLayout, PixelLayout TargetLayout, TilePadding Padding, typename Source, typename Target>
void copy_tile_between_spans(std::span<Target> i_target_buffer, uint64_t i_target_channel_count,
                             const nerisupport::MLPixelTile& i_target_pixel_tile,
                             std::span<const Source> i_source_buffer, uint64_t i_source_channel_count,
                             const nerisupport::MLPixelTile& i_source_pixel_tile,
                             const tile_channel_map_t<SourceLayout, TargetLayout>& i_source_to_target_channel_map);

/// Whether no target channel occurs twice.
bool check_if_mapping_is_unique(const ChannelIndexMap& map);
bool check_if_mapping_is_unique(const ChunkyToPlanarMap& map);
bool check_if_mapping_is_unique(const PlanarToChunkyMap& map);

/// Copies the source tile of an interleaved float32 or float16 image into the target tile of a planar span through
/// the channel map (image channel, tensor plane), converting each sample; any other depth is refused. Source pixels
/// outside the image are read mirrored when `mirror` is set, else clamped to the edge. Instances: float, double and
/// half targets.
template <typename Target>
void copy_chunky_span_to_planar_tensor(std::span<Target> o_target, uint64_t i_target_channel_count,
                                       const ChunkyToPlanarMap& i_channel_map, const ImageAccessor& i_image,
                                       const SourceTargetTileMapping& i_target_source_tiles, bool mirror);

/// Copies the source tile of a planar Float, Double or Float16 tensor into the target tile of an interleaved span
/// through the channel map (image channel, tensor plane), clamping at the tensor's edges. Another element type
/// throws `std::runtime_error`. Instances: float and half targets.
template <typename Target>
void copy_planar_quorra_tensor_to_chunky_span(std::span<Target> o_pixel_span, uint64_t i_pixel_channel_count,
                                              const MLTensorReadable& i_input, const ChunkyToPlanarMap& i_channel_map,
                                              const SourceTargetTileMapping& i_target_source_tiles);

/// The same for a tensor whose element type must be `Element` (float, double or half).
template <typename Element, typename Target>
void copy_typed_planar_tensor_to_chunky_span(std::span<Target> o_pixel_span, uint64_t i_pixel_channel_count,
                                             const MLTensorReadable& i_input, const ChunkyToPlanarMap& i_channel_map,
                                             const SourceTargetTileMapping& i_target_source_tiles);

} // namespace ml_engine
