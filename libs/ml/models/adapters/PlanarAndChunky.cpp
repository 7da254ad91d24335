/*
 * Copies a rectangle of pixels between interleaved and planar buffers, one channel pair at a time.
 * The copy first checks buffer sizes, rectangles and the channel map, then gathers what the rows
 * share in one struct and lets TBB spread the rows of each pair over threads. Each row is split
 * into a left padded part, a middle part read directly and a right padded part. Element conversion
 * is chosen at compile time, while the choice between the processor's half instructions and the
 * software routines is made once per copy at run time.
 */
#include "libs/ml/models/adapters/PlanarAndChunky.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <tbb/parallel_for.h>

#include "libs/ml/models/adapters/TilingUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

using nerisupport::safe_cast;

namespace {

// Inserts each target into a set and stops at the first one already there. The target type
// therefore needs a hash and equality. An empty map counts as unique, and a copy given one writes
// nothing.
template <typename Map>
bool target_channels_are_unique(const Map& map) {
    std::unordered_set<typename Map::value_type::second_type> targets;
    for (const auto& pair : map) {
        if (!targets.insert(pair.second).second) return false;
    }
    return true;
}

} // namespace

bool check_if_mapping_is_unique(const ChannelIndexMap& map) {
    return target_channels_are_unique(map);
}
bool check_if_mapping_is_unique(const ChunkyToPlanarMap& map) {
    return target_channels_are_unique(map);
}
bool check_if_mapping_is_unique(const PlanarToChunkyMap& map) {
    return target_channels_are_unique(map);
}

namespace {

/// The element conversions of a copy, with the processor's half instructions or without them.
struct SoftwareHalves {
    static float widen(half_float value) { return half_to_float_in_software(value); }
    static half_float narrow(float value) { return float_to_half_in_software(value); }
};
// These carry the f16c target attribute, so they may run only on a processor with those
// instructions; the copy picks them only after processor_converts_halves() has returned true.
struct F16cHalves {
    __attribute__((target("f16c"))) static float widen(half_float value) { return half_to_float_with_f16c(value); }
    __attribute__((target("f16c"))) static half_float narrow(float value) { return float_to_half_with_f16c(value); }
};

// Picks the conversion from the two types at compile time. Equal types are returned untouched, so
// a half to half copy keeps its bits and never reaches Halves.
template <typename Target, typename Source, typename Halves>
[[gnu::always_inline]] inline Target convert(Source value) {
    if constexpr (std::is_same_v<Target, Source>) {
        return value;
    } else if constexpr (std::is_same_v<Source, half_float>) {
        // Widening yields a float, which the cast then turns into a double where the target is
        // one.
        return static_cast<Target>(Halves::widen(value));
    } else if constexpr (std::is_same_v<Target, half_float>) {
        // narrow takes a float, so a double passes through float on its way to half.
        return Halves::narrow(static_cast<float>(value));
    } else {
        return static_cast<Target>(value);
    }
}

// Maps a coordinate p on an axis of n pixels into 0 .. n - 1; n must be positive. With n = 4,
// Clamp turns -2 into 0 and 6 into 3, while Mirror turns -1 into 0, -2 into 1, 4 into 3 and 5 into
// 2.
template <TilePadding Padding>
[[gnu::always_inline]] inline int64_t pad(int64_t p, int64_t n) {
    if constexpr (Padding == TilePadding::Clamp) {
        return p < 0 ? 0 : (p > n - 1 ? n - 1 : p);
    } else {
        // The reflected image repeats every 2 * n pixels, so coordinates several image widths away
        // also land inside. For n = 4 and p = 9, m is 1 and pixel 1 is read.
        int64_t m = p % (2 * n);
        // The C++ remainder takes the sign of p: for n = 4, p = -1 gives -1, which becomes 7 here
        // and then 8 - 1 - 7 = 0 below.
        if (m < 0) m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
}

/// The rows of one channel pair: what every row of the pair shares, checked before the first row.
template <PixelLayout SourceLayout, PixelLayout TargetLayout, TilePadding Padding, typename Source, typename Target>
struct PairRows {
    const Source* source;
    Target* target;
    // Signed, because the source rectangle may start left of or above the image. source_plane and
    // target_plane are the element counts of one whole plane, used only on a planar side.
    int64_t sx0, sy0, source_width, source_height, source_channels, source_offset, source_plane;
    std::size_t tx0, ty0, tw, target_width, target_channels, target_offset, target_plane;

    template <typename Halves>
    [[gnu::always_inline]] inline void copy(std::size_t first_row, std::size_t end_row) const {
        // The step is the distance between horizontal neighbours of one channel, and the start is
        // that channel's first element. With 4 channels in a 5 by 3 image, channel 1 starts at 1
        // with step 4 when interleaved, and at 15 with step 1 when planar.
        const int64_t source_step = SourceLayout == PixelLayout::Chunky ? source_channels : 1;
        const int64_t source_start = SourceLayout == PixelLayout::Chunky ? source_offset : source_offset * source_plane;
        const auto target_step = static_cast<int64_t>(TargetLayout == PixelLayout::Chunky ? target_channels : 1);
        const std::size_t target_start =
            TargetLayout == PixelLayout::Chunky ? target_offset : target_offset * target_plane;
        // The columns whose source lies inside the image, which need no padding.
        const auto columns = static_cast<int64_t>(tw);
        // For sx0 = -2, a source width of 5 and 10 columns, this gives 2 and the end below gives
        // 7: columns 0 and 1 are padded, 2 to 6 read pixels 0 to 4, and 7 to 9 are padded. A
        // rectangle wholly beside the image leaves the middle range empty.
        const int64_t inside_first = std::clamp<int64_t>(-sx0, 0, columns);
        const int64_t inside_end = std::max(inside_first, std::clamp<int64_t>(source_width - sx0, 0, columns));
        for (std::size_t r = first_row; r != end_row; ++r) {
            // Only the source row is padded; the target rectangle was checked to lie inside its
            // image.
            const int64_t ys = pad<Padding>(sy0 + static_cast<int64_t>(r), source_height);
            const Source* source_row = source + ys * source_width * source_step + source_start;
            Target* target_row =
                target + static_cast<int64_t>((ty0 + r) * target_width + tx0) * target_step + int64_t(target_start);
            // Takes a column relative to the rectangle, not to the image, and works out its source
            // pixel separately, which the middle loop avoids by stepping pointers.
            const auto padded = [&](int64_t k) {
                const int64_t xs = pad<Padding>(sx0 + k, source_width);
                target_row[k * target_step] = convert<Target, Source, Halves>(source_row[xs * source_step]);
            };
            for (int64_t k = 0; k < inside_first; ++k)
                padded(k);
            const Source* from = source_row + (sx0 + inside_first) * source_step;
            Target* to = target_row + inside_first * target_step;
            for (int64_t k = inside_first; k < inside_end; ++k, from += source_step, to += target_step)
                *to = convert<Target, Source, Halves>(*from);
            for (int64_t k = inside_end; k < columns; ++k)
                padded(k);
        }
    }
};

template <typename Rows>
void copy_rows_in_software(const Rows& rows, std::size_t first_row, std::size_t end_row) {
    rows.template copy<SoftwareHalves>(first_row, end_row);
}

// Since copy is forced inline, its whole loop is compiled inside this function, under the f16c
// attribute, and the half conversions can be part of the loop. The software twin above has no such
// attribute and runs on any processor.
template <typename Rows>
__attribute__((target("f16c"))) void copy_rows_with_f16c(const Rows& rows, std::size_t first_row, std::size_t end_row) {
    rows.template copy<F16cHalves>(first_row, end_row);
}

} // namespace

template <PixelLayout SourceLayout, PixelLayout TargetLayout, TilePadding Padding, typename Source, typename Target>
void copy_tile_between_spans(std::span<Target> i_target_buffer, uint64_t i_target_channel_count,
                             const nerisupport::MLPixelTile& i_target_pixel_tile,
                             std::span<const Source> i_source_buffer, uint64_t i_source_channel_count,
                             const nerisupport::MLPixelTile& i_source_pixel_tile,
                             const tile_channel_map_t<SourceLayout, TargetLayout>& i_source_to_target_channel_map) {
    check_tile_sizes(i_target_pixel_tile);
    ML_CONDITION(!i_target_buffer.empty());
    ML_CONDITION(i_target_buffer.data() != nullptr);
    // Tested before the remainder and division below, which would otherwise divide by zero.
    ML_CONDITION(i_target_channel_count > 0);
    check_tile_sizes(i_source_pixel_tile);
    ML_CONDITION(!i_source_buffer.empty());
    ML_CONDITION(i_source_buffer.data() != nullptr);
    ML_CONDITION(i_source_channel_count > 0);
    ML_CONDITION(i_source_buffer.size() % i_source_channel_count == 0,
                 "Unexpected source span size (" + std::to_string(i_source_buffer.size()) +
                     "): should be divisible by i_source_channel_count (" + std::to_string(i_source_channel_count) +
                     ")!");
    const uint64_t source_total_pixel_count = i_source_buffer.size() / i_source_channel_count;
    ML_CONDITION(source_total_pixel_count > 0);
    // Ties the tile's image size to the buffer, since row offsets are computed from the tile's
    // width alone. A span of 60 elements with 4 channels holds 15 pixels and fits a 5 by 3 image.
    ML_CONDITION(safe_cast<std::size_t>(i_source_pixel_tile.total_size().prod()) == source_total_pixel_count,
                 "Source tile's total size " + std::to_string(i_source_pixel_tile.total_size().prod()) +
                     " should agree with a total source buffer pixel count, " +
                     std::to_string(source_total_pixel_count));
    ML_CONDITION(i_target_buffer.size() % i_target_channel_count == 0,
                 "Unexpected target span size (" + std::to_string(i_target_buffer.size()) +
                     "): should be divisible by i_target_channel_count (" + std::to_string(i_target_channel_count) +
                     ")!");
    const uint64_t target_total_pixel_count = i_target_buffer.size() / i_target_channel_count;
    ML_CONDITION(target_total_pixel_count > 0);
    ML_CONDITION(safe_cast<std::size_t>(i_target_pixel_tile.total_size().prod()) == target_total_pixel_count,
                 "Target tile's total size should agree with a total target buffer pixel count");
    // With equal sizes, the width and height taken from the source rectangle below also count the
    // target's columns and rows.
    ML_CONDITION(i_source_pixel_tile.tile_rect().sizes().x() == i_target_pixel_tile.tile_rect().sizes().x(),
                 "Source tiles width must match the target tile width");
    ML_CONDITION(i_source_pixel_tile.tile_rect().sizes().y() == i_target_pixel_tile.tile_rect().sizes().y(),
                 "Source tiles height must match the target tile height");

    const auto& source_rect = i_source_pixel_tile.tile_rect();
    const auto& target_rect = i_target_pixel_tile.tile_rect();
    // Kept signed and not compared with the image size, because padding answers for source pixels
    // outside it. The target rectangle has no such rule, hence its unsigned coordinates and the
    // bounds check.
    const int64_t sx0 = source_rect.min().x(), sx1 = source_rect.max().x();
    const int64_t sy0 = source_rect.min().y(), sy1 = source_rect.max().y();
    const int64_t source_width = i_source_pixel_tile.total_size().x();
    const int64_t source_height = i_source_pixel_tile.total_size().y();
    const auto tx0 = safe_cast<std::size_t>(target_rect.min().x());
    const auto tx1 = safe_cast<std::size_t>(target_rect.max().x());
    const auto ty0 = safe_cast<std::size_t>(target_rect.min().y());
    const auto ty1 = safe_cast<std::size_t>(target_rect.max().y());
    const auto target_width = safe_cast<std::size_t>(i_target_pixel_tile.total_size().x());
    const auto target_height = safe_cast<std::size_t>(i_target_pixel_tile.total_size().y());
    ML_CONDITION(sx1 > sx0);
    ML_CONDITION(sy1 > sy0);
    ML_CONDITION(tx1 > tx0);
    ML_CONDITION(ty1 > ty0);
    // A target rectangle past the image would be written outside the buffer.
    ML_CONDITION(tx1 <= target_width && ty1 <= target_height, "Target tile must lie inside the target image");
    const auto tw = safe_cast<std::size_t>(sx1 - sx0);
    const auto th = safe_cast<std::size_t>(sy1 - sy0);
    // With a repeated target channel, a later pair would overwrite an earlier one and the result
    // would depend on the map's order. Repeated source channels are allowed.
    ML_CONDITION(check_if_mapping_is_unique(i_source_to_target_channel_map), "Channel mapping is not unique");

    using Rows = PairRows<SourceLayout, TargetLayout, Padding, Source, Target>;
    // Both channel offsets start at 0 as placeholders and are set for each pair in the loop below.
    Rows rows{.source = i_source_buffer.data(),
              .target = i_target_buffer.data(),
              .sx0 = sx0,
              .sy0 = sy0,
              .source_width = source_width,
              .source_height = source_height,
              .source_channels = static_cast<int64_t>(i_source_channel_count),
              .source_offset = 0,
              .source_plane = static_cast<int64_t>(source_total_pixel_count),
              .tx0 = tx0,
              .ty0 = ty0,
              .tw = tw,
              .target_width = target_width,
              .target_channels = i_target_channel_count,
              .target_offset = 0,
              .target_plane = target_total_pixel_count};
    // True only when exactly one side is half. Otherwise the processor is not queried and the
    // software path runs, though no half conversion takes place in it.
    constexpr bool converts_halves =
        !std::is_same_v<Source, Target> && (std::is_same_v<Source, half_float> || std::is_same_v<Target, half_float>);
    const bool with_f16c = converts_halves && processor_converts_halves();
    for (const auto& [source_index, target_index] : i_source_to_target_channel_map) {
        const uint64_t source_channel = channel_number(source_index);
        const uint64_t target_channel = channel_number(target_index);
        ML_CONDITION(source_channel < i_source_channel_count,
                     "Unexpected source channel index in the channel map: " + std::to_string(source_channel));
        ML_CONDITION(target_channel < i_target_channel_count,
                     "Unexpected target channel index in the channel map: " + std::to_string(target_channel));
        // The threads read rows by reference. Changing it here is sound because parallel_for
        // returns only after every row of the previous pair is done, and within a pair each row
        // writes its own target elements.
        rows.source_offset = static_cast<int64_t>(source_channel);
        rows.target_offset = target_channel;
        // One row is the smallest piece handed to a thread; the partitioner groups rows per thread.
        tbb::parallel_for(std::size_t(0), th, [&](std::size_t r) {
            if (with_f16c)
                copy_rows_with_f16c(rows, r, r + 1);
            else
                copy_rows_in_software(rows, r, r + 1);
        });
    }
}

// The template's body is visible only in this source file, so other files can link only to the
// combinations listed below. A new combination of layouts, padding and element types needs its own
// line. Mirror is listed only for copies from interleaved to planar.
#define ML_TILE_COPY(SOURCE_LAYOUT, TARGET_LAYOUT, PADDING, SOURCE, TARGET)                              \
    template void copy_tile_between_spans<PixelLayout::SOURCE_LAYOUT, PixelLayout::TARGET_LAYOUT,        \
                                          TilePadding::PADDING, SOURCE, TARGET>(                         \
        std::span<TARGET>, uint64_t, const nerisupport::MLPixelTile&, std::span<const SOURCE>, uint64_t, \
        const nerisupport::MLPixelTile&,                                                                 \
        const tile_channel_map_t<PixelLayout::SOURCE_LAYOUT, PixelLayout::TARGET_LAYOUT>&);

ML_TILE_COPY(Chunky, Planar, Clamp, float, float)
ML_TILE_COPY(Chunky, Planar, Clamp, half_float, float)
ML_TILE_COPY(Chunky, Planar, Clamp, float, double)
ML_TILE_COPY(Chunky, Planar, Clamp, half_float, double)
ML_TILE_COPY(Chunky, Planar, Clamp, float, half_float)
ML_TILE_COPY(Chunky, Planar, Clamp, half_float, half_float)
ML_TILE_COPY(Chunky, Planar, Mirror, float, float)
ML_TILE_COPY(Chunky, Planar, Mirror, half_float, float)
ML_TILE_COPY(Chunky, Planar, Mirror, float, double)
ML_TILE_COPY(Chunky, Planar, Mirror, half_float, double)
ML_TILE_COPY(Chunky, Planar, Mirror, float, half_float)
ML_TILE_COPY(Chunky, Planar, Mirror, half_float, half_float)
ML_TILE_COPY(Planar, Chunky, Clamp, float, float)
ML_TILE_COPY(Planar, Chunky, Clamp, double, float)
ML_TILE_COPY(Planar, Chunky, Clamp, half_float, float)
ML_TILE_COPY(Planar, Chunky, Clamp, float, half_float)
ML_TILE_COPY(Planar, Chunky, Clamp, double, half_float)
ML_TILE_COPY(Planar, Chunky, Clamp, half_float, half_float)
ML_TILE_COPY(Chunky, Chunky, Clamp, float, float)
ML_TILE_COPY(Chunky, Chunky, Clamp, half_float, float)
ML_TILE_COPY(Chunky, Chunky, Clamp, float, half_float)

#undef ML_TILE_COPY

} // namespace ml_engine
