/*
 * Cuts an image into a grid of tiles that still fit a size limit once padded, and pads, moves and
 * scales such tiles. split_into_tiles cuts both axes with split_boundaries and hands each tile the
 * padding as its allowance. pad_tile may then use that allowance once, and shift_tile_to_origin
 * places the result in an image of another size. Sums and scaled coordinates are range-checked, so
 * an overflow throws instead of wrapping.
 */
#include "libs/ml/support/MLPixelTile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace nerisupport {

using detail::MiniRect2d;
using detail::MiniVec2d;

namespace {

/// A sum or difference of coordinates, which must stay a 32-bit coordinate.
int coordinate(int64_t value) {
    return safe_cast<int>(value);
}

/// A coordinate scaled in single precision and truncated toward zero.
int scaled(int value, float scale) {
    const float product = static_cast<float>(value) * scale;
    // The check must precede the cast, which is undefined for a value outside int. -2147483904 is
    // the nearest float below -2^31, so -2^31 itself passes while 2^31 does not. NaN fails the
    // comparisons and throws too.
    ML_CONDITION(product > -2147483904.0f && product < 2147483648.0f, GetSafeCastFailMsg());
    return static_cast<int>(product);
}

} // namespace

namespace detail {

std::vector<uint32_t> split_boundaries(uint32_t total_width, uint32_t limit_tile_width, uint32_t internal_padding) {
    ML_CONDITION(total_width > 0, "Total Size for a tile split cannot be == 0");
    ML_CONDITION(limit_tile_width > 0, "Max Tile Size cannot be == 0");
    // What remains of the limit once both sides are padded: 512 with a padding of 16 leaves 480.
    // Doubling in 64 bits makes a huge padding fail in safe_cast rather than wrap.
    const int minimum_tile_width_i = safe_cast<int>(limit_tile_width) - safe_cast<int>(uint64_t{internal_padding} * 2);
    ML_CONDITION(minimum_tile_width_i > 0,
                 "Minimum tile width is <= 0, check tile/padding: tile_width = " + std::to_string(limit_tile_width) +
                     " and padding = " + std::to_string(internal_padding));
    const uint64_t inner = static_cast<uint64_t>(minimum_tile_width_i);

    std::vector<uint32_t> column_boundaries{0};
    uint64_t position = 0;
    while (position != total_width) {
        // The first tile has no neighbour before it, so its padding there is clipped away and it
        // may be longer by that much. The last tile gains the same at its far end. A total of 992
        // with limit 512 and padding 16 gives 0, 496, 992, and both tiles measure 512 when padded
        // and clipped.
        uint64_t step = inner + (position == 0 ? internal_padding : 0);
        // The first test keeps the unsigned subtraction from wrapping. A padding above the total
        // needs no extension, since the first step already passes the end.
        if (internal_padding <= total_width && position + step >= uint64_t{total_width} - internal_padding)
            step += internal_padding;
        // The clamp makes the position land exactly on the total, which the loop's inequality test
        // needs to stop. A step is at least 1, so the loop always advances.
        position = std::min<uint64_t>(position + step, total_width);
        column_boundaries.push_back(static_cast<uint32_t>(position));
    }
    ML_POSTCONDITION(column_boundaries.size() >= 2, "A minimal split should containt at least two indices");
    return column_boundaries;
}

} // namespace detail

MLPixelTile MLPixelTile::whole(int new_width, int new_height) {
    ML_CONDITION(new_width > 0, "Incorrect tile width");
    ML_CONDITION(new_height > 0, "Incorrect tile height");
    return {MiniRect2d<int>({0, 0}, {new_width, new_height}), {new_width, new_height}, 0, false};
}

bool MLPixelTile::full_single_tile() const {
    return _tile_rect.min() == MiniVec2d<int>(0, 0) && _tile_rect.max() == _total_size;
}

MiniVec2d<int> MLPixelTile::tile_dimensions() const {
    return _tile_rect.sizes();
}

MLPixelTile MLPixelTile::pad_tile(const MLPixelTile& i_tile_to_pad, uint32_t i_padding_pixel_thickness, bool extend) {
    ML_CONDITION(i_tile_to_pad._padded == false, "You should not pad tile that's already been padded");
    // A tile without allowance, such as a scaled one, passes only with a padding of 0.
    ML_CONDITION(i_padding_pixel_thickness <= i_tile_to_pad._padding_allowance,
                 "You should not pad the tile more than it's allowed to, by splitting algorithm");
    MiniRect2d<int> bounds({0, 0}, i_tile_to_pad._total_size);
    const int64_t p = safe_cast<int>(i_padding_pixel_thickness);

    MiniRect2d<int> grown = i_tile_to_pad._tile_rect;
    // p is 64 bits wide, so these sums cannot wrap before they are checked. Each setter also
    // checks the rectangle, and moving the corners outward keeps it non-empty in between.
    grown.set_min({coordinate(grown.min().x() - p), coordinate(grown.min().y() - p)});
    grown.set_max({coordinate(grown.max().x() + p), coordinate(grown.max().y() + p)});
    // With padding 16, a tile from 496 to 992 in an image 992 wide grows to 480..1008 and is
    // clipped to 480..992. With extend the bounds become -16..1008 and the grown tile stays whole.
    if (extend) {
        bounds.set_min({coordinate(bounds.min().x() - p), coordinate(bounds.min().y() - p)});
        bounds.set_max({coordinate(bounds.max().x() + p), coordinate(bounds.max().y() + p)});
    }

    // The overlap is tested before a rectangle is built from it, because the constructor would
    // throw PostconditionViolated for an empty one, whereas the check below reports a
    // PreconditionViolated.
    std::optional<MiniRect2d<int>> intersected_tile;
    const MiniVec2d<int> low(std::max(grown.min().x(), bounds.min().x()), std::max(grown.min().y(), bounds.min().y()));
    const MiniVec2d<int> high(std::min(grown.max().x(), bounds.max().x()), std::min(grown.max().y(), bounds.max().y()));
    if (low.x() < high.x() && low.y() < high.y()) intersected_tile.emplace(low, high);
    ML_CONDITION(intersected_tile.has_value(), "Padded tile should intersect with the total rect");
    return {*intersected_tile, i_tile_to_pad._total_size, 0, true};
}

MLPixelTile MLPixelTile::shift_tile_to_origin(const MLPixelTile& tile, const MiniVec2d<int>& new_total_size) {
    // The padded flag is carried over, so moving a padded tile does not make it paddable again.
    return {MiniRect2d<int>({0, 0}, tile.tile_dimensions()), new_total_size, 0, tile._padded};
}

MLPixelTileSplit MLPixelTile::split_into_tiles(const MiniVec2d<int>& total_size, const MiniVec2d<int>& max_tile_size,
                                               uint32_t padding) {
    // Negative sizes fail in these casts; zero passes them and is rejected by split_boundaries.
    const auto total_width = safe_cast<uint32_t>(total_size.x());
    const auto total_height = safe_cast<uint32_t>(total_size.y());
    const auto max_width = safe_cast<uint32_t>(max_tile_size.x());
    const auto max_height = safe_cast<uint32_t>(max_tile_size.y());
    const std::vector<uint32_t> columns_at = detail::split_boundaries(total_width, max_width, padding);
    const std::vector<uint32_t> rows_at = detail::split_boundaries(total_height, max_height, padding);
    const auto columns = safe_cast<uint32_t>(columns_at.size() - 1);
    const auto rows = safe_cast<uint32_t>(rows_at.size() - 1);

    std::vector<MLPixelTile> tiles;
    tiles.reserve(size_t{columns} * rows);
    for (uint32_t c = 0; c < columns; ++c) {
        // Rows form the inner loop to give the promised order: with 3 rows, column 1, row 2 lands
        // at index 5.
        for (uint32_t r = 0; r < rows; ++r) {
            const MiniRect2d<int> rect({safe_cast<int>(columns_at[c]), safe_cast<int>(rows_at[r])},
                                       {safe_cast<int>(columns_at[c + 1]), safe_cast<int>(rows_at[r + 1])});
            tiles.emplace_back(rect, total_size, padding, false);
        }
    }
    return {{safe_cast<int>(columns), safe_cast<int>(rows)}, std::move(tiles)};
}

bool operator==(const MLPixelTile& a, const MLPixelTile& b) {
    return a._total_size == b._total_size && a._tile_rect == b._tile_rect &&
           a._padding_allowance == b._padding_allowance && a._padded == b._padded;
}

bool operator!=(const MLPixelTile& a, const MLPixelTile& b) {
    return !(a == b);
}

// Corners are scaled rather than sizes, so tiles that share a boundary still share it afterwards.
// A tile that shrinks to nothing throws PostconditionViolated: 1..3 scaled by 0.25 truncates to
// 0..0.
MLPixelTile operator*(const MLPixelTile& tile, const float& scale) {
    const MiniRect2d<int>& rect = tile.tile_rect();
    const MiniVec2d<int> max(scaled(rect.max().x(), scale), scaled(rect.max().y(), scale));
    const MiniVec2d<int> min(scaled(rect.min().x(), scale), scaled(rect.min().y(), scale));
    const MiniVec2d<int> total(scaled(tile.total_size().x(), scale), scaled(tile.total_size().y(), scale));
    return {MiniRect2d<int>(min, max), total, 0, false};
}

} // namespace nerisupport
