#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "libs/ml/support/MLPixelTile.h"

namespace ml_engine {

/// One rectangular copy between two pixel buffers; each tile's total size is the size of its buffer.
struct SourceTargetTileMapping {
    nerisupport::MLPixelTile source_tile;
    nerisupport::MLPixelTile target_tile;
};

/// Per tile: `first` copies from the input image into the input tensor, `second` from the output tensor into the
/// output image. In the input split's order, column by column.
using TileWorklist = std::vector<std::pair<SourceTargetTileMapping, SourceTargetTileMapping>>;

/// An unpadded tile and the padded tile around it, both inside the same image or tensor.
struct InnerContainerTilePair {
    InnerContainerTilePair(const nerisupport::MLPixelTile& inner, const nerisupport::MLPixelTile& container);

    nerisupport::MLPixelTile _inner_tile;
    nerisupport::MLPixelTile _container_tile;
};

/// Refuses a tile whose image or rectangle has no width or height.
void check_tile_sizes(const nerisupport::MLPixelTile& i_tile);

/// A width and a height.
using TileSize = std::pair<std::size_t, std::size_t>;

/// The split of an image into tiles that, padded on all sides, fit the tile size.
nerisupport::MLPixelTileSplit create_image_tensor_tile_split(const TileSize& image_size, const TileSize& tile_size,
                                                             std::size_t padding);

/// The work list of a model that reads tensors of `tensor_size` and writes ones `i_output_scale_factor` times
/// larger: tiles of at most `max_tile_size` are each read with `padding` pixels of context, and only their own pixels
/// are written back into the output image.
TileWorklist create_tile_worklist(const TileSize& image_size, const TileSize& tensor_size,
                                  const TileSize& max_tile_size, std::size_t i_output_scale_factor,
                                  std::size_t padding);
/// The same with tiles as large as the tensor and an output of the input's size.
TileWorklist create_tile_worklist(const TileSize& image_size, const TileSize& tensor_size, std::size_t padding);

/// The work list of a model whose output of `output_size` covers the centre of its input tensor: each output-sized
/// tile is read with a margin of half the width difference on every side, reaching outside the image where it must.
TileWorklist create_central_tile_worklist(const TileSize& image_size, const TileSize& tensor_size,
                                          const TileSize& output_size);

/// The work list pairing the tiles of two splits of equal length.
TileWorklist create_tile_worklist_from_splits(const nerisupport::MLPixelTileSplit& i_input_split,
                                              const TileSize& input_tensor_size,
                                              const nerisupport::MLPixelTileSplit& i_output_split,
                                              const TileSize& output_tensor_size);

/// The pair moved into a tensor: the container at the origin, or flush with the tensor's right or bottom edge for a
/// tile at the image's right or bottom edge.
InnerContainerTilePair place_tile_pair_in_tensor(const InnerContainerTilePair& pair, const TileSize& tensor_size);

/// "[x0, y0, x1, y1] size (w, h)".
std::string tile_rect_to_string(const nerisupport::MLPixelTile& tile);
/// The source tile's text, " -> ", the target tile's text.
std::string tile_mapping_to_string(const SourceTargetTileMapping& mapping);

} // namespace ml_engine
