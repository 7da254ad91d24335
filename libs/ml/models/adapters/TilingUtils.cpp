#include "libs/ml/models/adapters/TilingUtils.h"

#include <limits>

#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

using nerisupport::MLPixelTile;
using nerisupport::MLPixelTileSplit;
using nerisupport::safe_cast;
using Rect = nerisupport::detail::MiniRect2d<int>;
using Vec = nerisupport::detail::MiniVec2d<int>;

namespace {

/// A size times the output scale, refused with the safe-cast failure rather than wrapped.
std::size_t scaled(std::size_t size, std::size_t scale) {
    ML_CONDITION(scale == 0 || size <= std::numeric_limits<std::size_t>::max() / scale,
                 nerisupport::GetSafeCastFailMsg());
    return size * scale;
}

Rect whole_rect(const MLPixelTile& tile) {
    return Rect({0, 0}, tile.total_size());
}

} // namespace

void check_tile_sizes(const MLPixelTile& i_tile) {
    ML_CONDITION(i_tile.total_size().x() > 0,
                 "Tile Width must be > 0, but is " + std::to_string(i_tile.total_size().x()));
    ML_CONDITION(i_tile.total_size().y() > 0,
                 "Tile Height must be > 0, but is " + std::to_string(i_tile.total_size().y()));
    ML_CONDITION(i_tile.tile_rect().sizes().x() > 0,
                 "Tile Rect Width must be > 0, but is " + std::to_string(i_tile.tile_rect().sizes().x()));
    ML_CONDITION(i_tile.tile_rect().sizes().y() > 0,
                 "Tile Rect Height must be > 0, but is " + std::to_string(i_tile.tile_rect().sizes().y()));
}

InnerContainerTilePair::InnerContainerTilePair(const MLPixelTile& inner, const MLPixelTile& container)
    : _inner_tile(inner), _container_tile(container) {
    check_tile_sizes(_inner_tile);
    check_tile_sizes(_container_tile);
    ML_CONDITION(!_inner_tile._padded, "Inner tile should not be padded");
    ML_CONDITION(_container_tile._padded, "Contaier tile must be padded");
    ML_CONDITION(_inner_tile.total_size() == _container_tile.total_size(),
                 "Container/inner tile must come from the same size image");
    ML_CONDITION(_container_tile.tile_rect().contains(_inner_tile.tile_rect()),
                 "Container tile must be equal or contain the inner tile");
    const Rect total_size_rect = whole_rect(_inner_tile);
    ML_CONDITION(total_size_rect.contains(_inner_tile.tile_rect()), "Overall image must contain the inner tile");
    ML_CONDITION(total_size_rect.contains(_container_tile.tile_rect()),
                 "Overall image must contain the container tile");
}

MLPixelTileSplit create_image_tensor_tile_split(const TileSize& image_size, const TileSize& tile_size,
                                                std::size_t padding) {
    const Vec image(safe_cast<int>(image_size.first), safe_cast<int>(image_size.second));
    const Vec tile(safe_cast<int>(tile_size.first), safe_cast<int>(tile_size.second));
    MLPixelTileSplit batch_split = MLPixelTile::split_into_tiles(image, tile, safe_cast<uint32_t>(padding));
    ML_POSTCONDITION(batch_split._tile_counts.x() > 0);
    ML_POSTCONDITION(batch_split._tile_counts.y() > 0);
    return batch_split;
}

TileWorklist create_tile_worklist(const TileSize& image_size, const TileSize& tensor_size,
                                  const TileSize& max_tile_size, std::size_t i_output_scale_factor,
                                  std::size_t padding) {
    const auto [image_width, image_height] = image_size;
    const auto [tensor_width, tensor_height] = tensor_size;
    const auto [max_tile_width, max_tile_height] = max_tile_size;
    ML_CONDITION(image_width > 0);
    ML_CONDITION(image_height > 0);
    ML_CONDITION(tensor_width > 0);
    ML_CONDITION(tensor_height > 0);
    ML_CONDITION(max_tile_width > 0);
    ML_CONDITION(max_tile_height > 0);
    ML_CONDITION(i_output_scale_factor > 0);
    const std::size_t s = i_output_scale_factor;
    const MLPixelTileSplit input = create_image_tensor_tile_split(image_size, max_tile_size, padding);
    const MLPixelTileSplit output =
        create_image_tensor_tile_split({scaled(image_width, s), scaled(image_height, s)},
                                       {scaled(max_tile_width, s), scaled(max_tile_height, s)}, scaled(padding, s));
    return create_tile_worklist_from_splits(input, tensor_size, output,
                                            {scaled(tensor_width, s), scaled(tensor_height, s)});
}

TileWorklist create_tile_worklist(const TileSize& image_size, const TileSize& tensor_size, std::size_t padding) {
    return create_tile_worklist(image_size, tensor_size, tensor_size, 1, padding);
}

TileWorklist create_tile_worklist_from_splits(const MLPixelTileSplit& i_input_split, const TileSize& input_tensor_size,
                                              const MLPixelTileSplit& i_output_split,
                                              const TileSize& output_tensor_size) {
    ML_POSTCONDITION(i_input_split._tiles.size() == i_output_split._tiles.size(),
                     "To Create a tile worklist, input splits should have same number of tiles. " +
                         std::to_string(i_input_split._tiles.size()) +
                         " != " + std::to_string(i_output_split._tiles.size()));
    TileWorklist worklist;
    worklist.reserve(i_input_split._tiles.size());
    for (std::size_t i = 0; i < i_input_split._tiles.size(); ++i) {
        const MLPixelTile& a = i_input_split._tiles[i];
        const MLPixelTile& b = i_output_split._tiles[i];
        const InnerContainerTilePair input(a, MLPixelTile::pad_tile(a, a._padding_allowance, false));
        const InnerContainerTilePair output(b, MLPixelTile::pad_tile(b, b._padding_allowance, false));
        const InnerContainerTilePair input_placed = place_tile_pair_in_tensor(input, input_tensor_size);
        const InnerContainerTilePair output_placed = place_tile_pair_in_tensor(output, output_tensor_size);
        worklist.emplace_back(SourceTargetTileMapping{input._container_tile, input_placed._container_tile},
                              SourceTargetTileMapping{output_placed._inner_tile, output._inner_tile});
    }
    return worklist;
}

InnerContainerTilePair place_tile_pair_in_tensor(const InnerContainerTilePair& pair, const TileSize& tensor_size) {
    const int tensor_width = safe_cast<int>(tensor_size.first);
    const int tensor_height = safe_cast<int>(tensor_size.second);
    const Rect& container = pair._container_tile.tile_rect();
    const Rect& inner = pair._inner_tile.tile_rect();
    const Vec container_size = container.sizes();
    const Vec total = pair._inner_tile.total_size();
    const int dx = inner.max().x() == total.x() ? tensor_width - container_size.x() : 0;
    const int dy = inner.max().y() == total.y() ? tensor_height - container_size.y() : 0;
    const Rect placed_container({dx, dy}, {dx + container_size.x(), dy + container_size.y()});
    const Rect placed_inner({inner.min().x() - container.min().x() + dx, inner.min().y() - container.min().y() + dy},
                            {inner.max().x() - container.min().x() + dx, inner.max().y() - container.min().y() + dy});
    const Vec tensor(tensor_width, tensor_height);
    return {MLPixelTile(placed_inner, tensor, 0, false), MLPixelTile(placed_container, tensor, 0, true)};
}

TileWorklist create_central_tile_worklist(const TileSize& image_size, const TileSize& tensor_size,
                                          const TileSize& output_size) {
    const auto [image_width, image_height] = image_size;
    const auto [tensor_width, tensor_height] = tensor_size;
    const auto [output_width, output_height] = output_size;
    ML_CONDITION(image_width > 0);
    ML_CONDITION(image_height > 0);
    ML_CONDITION(tensor_width > 0);
    ML_CONDITION(tensor_height > 0);
    // The margin comes from the widths; a tensor too short for it on both sides would be written past its end. An
    // output wider than the tensor leaves no margin, which the padding refuses once the image is split.
    const std::size_t margin = (tensor_width - output_width) / 2;
    const MLPixelTileSplit split = create_image_tensor_tile_split(image_size, output_size, 0);
    const auto margin_pixels = safe_cast<uint32_t>(margin);
    ML_CONDITION(output_height <= tensor_height && tensor_height - output_height >= 2 * std::size_t{margin_pixels},
                 "Tensor height must hold the output height and the margin on both sides");
    const Vec tensor(safe_cast<int>(tensor_width), safe_cast<int>(tensor_height));
    const Vec output(safe_cast<int>(output_width), safe_cast<int>(output_height));

    TileWorklist worklist;
    worklist.reserve(split._tiles.size());
    for (const MLPixelTile& tile : split._tiles) {
        MLPixelTile allowed = tile;
        allowed._padding_allowance = margin_pixels;
        const MLPixelTile a = MLPixelTile::pad_tile(allowed, margin_pixels, true);
        const MLPixelTile b = MLPixelTile::shift_tile_to_origin(a, tensor);
        const MLPixelTile c = MLPixelTile::shift_tile_to_origin(tile, output);
        worklist.emplace_back(SourceTargetTileMapping{a, b}, SourceTargetTileMapping{c, tile});
    }
    return worklist;
}

std::string tile_rect_to_string(const MLPixelTile& tile) {
    const Rect& r = tile.tile_rect();
    return "[" + std::to_string(r.min().x()) + ", " + std::to_string(r.min().y()) + ", " + std::to_string(r.max().x()) +
           ", " + std::to_string(r.max().y()) + "] size (" + std::to_string(r.sizes().x()) + ", " +
           std::to_string(r.sizes().y()) + ")";
}

std::string tile_mapping_to_string(const SourceTargetTileMapping& mapping) {
    return tile_rect_to_string(mapping.source_tile) + " -> " + tile_rect_to_string(mapping.target_tile);
}

} // namespace ml_engine
