#pragma once

#include <cstdint>
#include <span>

#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/HalfConversion.h"
#include "libs/ml/models/adapters/ImageAccessor.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TilingUtils.h"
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

} // namespace ml_engine
