#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace nerisupport {

namespace detail {

/// A size (width, height) or a point.
template <typename T>
class MiniVec2d {
public:
    constexpr MiniVec2d() = default;
    constexpr MiniVec2d(T x, T y) : m_x(x), m_y(y) {}

    constexpr T x() const { return m_x; }
    constexpr T y() const { return m_y; }
    /// The product, formed in 64 bits so that a large image does not wrap.
    constexpr int64_t prod() const { return int64_t{m_x} * int64_t{m_y}; }

    friend constexpr bool operator==(const MiniVec2d&, const MiniVec2d&) = default;

private:
    T m_x{};
    T m_y{};
};

/// A half-open rectangle from its minimum corner up to, not including, its maximum corner. Never empty: building or
/// changing one into an empty rectangle throws `PostconditionViolated`.
template <typename T>
class MiniRect2d {
public:
    MiniRect2d(MiniVec2d<T> min, MiniVec2d<T> max) : m_min(min), m_max(max) { check(); }

    const MiniVec2d<T>& min() const { return m_min; }
    const MiniVec2d<T>& max() const { return m_max; }
    void set_min(MiniVec2d<T> min) {
        m_min = min;
        check();
    }
    void set_max(MiniVec2d<T> max) {
        m_max = max;
        check();
    }

    bool valid() const { return int64_t{m_max.x()} - m_min.x() > 0 && int64_t{m_max.y()} - m_min.y() > 0; }
    /// Formed in 64 bits: a size that `T` cannot hold fails as `safe_cast` does rather than wrapping.
    MiniVec2d<T> sizes() const {
        return {safe_cast<T>(int64_t{m_max.x()} - m_min.x()), safe_cast<T>(int64_t{m_max.y()} - m_min.y())};
    }
    bool contains(const MiniRect2d& other) const {
        return other.m_min.x() >= m_min.x() && other.m_min.y() >= m_min.y() && other.m_max.x() <= m_max.x() &&
               other.m_max.y() <= m_max.y();
    }

    friend bool operator==(const MiniRect2d&, const MiniRect2d&) = default;

private:
    void check() const { ML_POSTCONDITION(valid(), "Operation results in an invalid rect"); }

    MiniVec2d<T> m_min;
    MiniVec2d<T> m_max;
};

/// The boundaries of the tiles along one axis: 0, then each tile's end, up to `total_width`. Every tile, grown by
/// `internal_padding` on both sides and clipped to the axis, is at most `limit_tile_width` long.
std::vector<uint32_t> split_boundaries(uint32_t total_width, uint32_t limit_tile_width, uint32_t internal_padding);

} // namespace detail

struct MLPixelTileSplit;

/// A rectangle of an image of known size, which remembers whether it was padded and by how much it still may be.
class MLPixelTile {
public:
    /// A tile covering a whole image of the given size.
    template <std::integral W, std::integral H>
    MLPixelTile(W width, H height) : MLPixelTile(whole(safe_cast<int>(width), safe_cast<int>(height))) {}

    MLPixelTile(detail::MiniRect2d<int> tile_rect, detail::MiniVec2d<int> total_size, uint32_t padding_allowance,
                bool padded)
        : _tile_rect(tile_rect), _total_size(total_size), _padding_allowance(padding_allowance), _padded(padded) {}

    const detail::MiniRect2d<int>& tile_rect() const { return _tile_rect; }
    const detail::MiniVec2d<int>& total_size() const { return _total_size; }
    uint32_t padding_allowance() const { return _padding_allowance; }
    bool padded() const { return _padded; }

    /// Whether the tile covers its whole image.
    bool full_single_tile() const;
    detail::MiniVec2d<int> tile_dimensions() const;

    /// The tile grown by the padding on every side, clipped to the image, or with `extend` to the image grown by
    /// the padding. The tile must not be padded yet, and the padding must be within its allowance.
    static MLPixelTile pad_tile(const MLPixelTile& i_tile_to_pad, uint32_t i_padding_pixel_thickness, bool extend);
    /// The tile moved to the origin of an image of `new_total_size`, with no allowance left.
    static MLPixelTile shift_tile_to_origin(const MLPixelTile& tile, const detail::MiniVec2d<int>& new_total_size);
    /// The grid of tiles that, padded by `padding` on each side, fit `max_tile_size`.
    static MLPixelTileSplit split_into_tiles(const detail::MiniVec2d<int>& total_size,
                                             const detail::MiniVec2d<int>& max_tile_size, uint32_t padding);

    detail::MiniRect2d<int> _tile_rect;
    detail::MiniVec2d<int> _total_size;
    /// How many pixels the tile may still be padded by on each side.
    uint32_t _padding_allowance;
    /// Whether the tile came from `pad_tile`.
    bool _padded;

private:
    static MLPixelTile whole(int new_width, int new_height);
};

bool operator==(const MLPixelTile& a, const MLPixelTile& b);
bool operator!=(const MLPixelTile& a, const MLPixelTile& b);
/// Every coordinate and the total size scaled, truncated toward zero; no allowance, not padded.
MLPixelTile operator*(const MLPixelTile& tile, const float& scale);

/// The tiles of an image, column by column: column c, row r is at c × rows + r.
struct MLPixelTileSplit {
    /// x the number of columns, y the number of rows.
    detail::MiniVec2d<int> _tile_counts;
    std::vector<MLPixelTile> _tiles;
};

} // namespace nerisupport
