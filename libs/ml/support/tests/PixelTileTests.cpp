/*
 * Checks how an image is cut into tiles that fit a model's input limit once padding is added, and
 * how those tiles are then padded, shifted and scaled. The tests run from the one-dimensional cut
 * in split_boundaries, through the two-dimensional grid built on it, to the operations on a single
 * tile. Worked values fix the exact results, and a sweep over many sizes checks the general rule.
 * Bad input goes through the failure helper, which turns a thrown check into its text and a
 * letter, so that both can be compared as plain values.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/support/MLPixelTile.h"

using namespace nerisupport;
using detail::MiniRect2d;
using detail::MiniVec2d;

namespace {

using Rect = MiniRect2d<int>;
using Vec = MiniVec2d<int>;

/// The text of the failed check of `run`, with its kind: 'P' for a precondition, 'Q' for a postcondition.
template <typename F>
std::string failure(F&& run, char& kind, std::string* condition = nullptr) {
    // An exception of another type is not caught here and fails the test that called. The kind is
    // written on each path that returns, '-' when nothing was thrown, so a value left from an
    // earlier call cannot pass for a result.
    try {
        run();
    } catch (const PostconditionViolated& e) {
        kind = 'Q';
        if (condition) *condition = e.condition();
        return e.what();
    } catch (const PreconditionViolated& e) {
        kind = 'P';
        if (condition) *condition = e.condition();
        return e.what();
    }
    kind = '-';
    return "no failure";
}

} // namespace

// A padded tile spends its padding on inner sides only. With limit 512 and padding 32 the first
// tile has one such side and covers 512 - 32 = 480; a middle tile has two and covers 512 - 64 =
// 448, which gives 480 and 928. A last tile may again reach 480, so 960 needs two tiles while 969
// needs a third.
TEST(PixelTiles, BoundariesFollowTheWorkedExamples) {
    struct Case {
        uint32_t total, limit, padding;
        std::vector<uint32_t> boundaries;
    };
    const Case cases[] = {
        {1000, 512, 32, {0, 480, 928, 1000}},
        {960, 512, 32, {0, 480, 960}},
        {969, 512, 32, {0, 480, 928, 969}},
        {400, 512, 32, {0, 400}},
        {512, 256, 0, {0, 256, 512}},
        {20, 512, 32, {0, 20}},
        {1, 3, 1, {0, 1}},
        {4, 3, 1, {0, 2, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::split_boundaries(c.total, c.limit, c.padding), c.boundaries) << c.total << " " << c.limit;
}

TEST(PixelTiles, EveryPaddedTileFitsTheLimit) {
    for (uint32_t limit : {3u, 7u, 64u, 512u}) {
        // The condition keeps limit - 2 * padding above zero, which the split demands. The step
        // grows with the limit: 1 for limit 3, 57 for limit 512.
        for (uint32_t padding = 0; padding * 2 < limit; padding += 1 + limit / 9) {
            for (uint32_t total = 1; total < 1300; total += 37) {
                const std::vector<uint32_t> b = detail::split_boundaries(total, limit, padding);
                ASSERT_EQ(b.front(), 0u);
                ASSERT_EQ(b.back(), total);
                for (size_t i = 1; i < b.size(); ++i) {
                    // Strictly rising boundaries mean that no tile is empty and none overlaps the
                    // next before padding.
                    ASSERT_LT(b[i - 1], b[i]);
                    // The subtraction is done in signed 64 bits. In uint32_t, boundary 0 minus
                    // padding 32 would wrap to a huge number instead of being clamped to 0.
                    const int64_t low = std::max<int64_t>(0, int64_t{b[i - 1]} - padding);
                    const int64_t high = std::min<int64_t>(total, int64_t{b[i]} + padding);
                    ASSERT_LE(high - low, limit) << total << " " << limit << " " << padding;
                }
            }
        }
    }
}

// The index of a tile is column * rows + row. Code that walks the list beside _tile_counts depends
// on this order.
TEST(PixelTiles, SplitListsTilesColumnByColumn) {
    const MLPixelTileSplit split = MLPixelTile::split_into_tiles({1000, 400}, {512, 512}, 32);
    EXPECT_EQ(split._tile_counts, Vec(3, 1));
    ASSERT_EQ(split._tiles.size(), 3u);
    const int xs[] = {0, 480, 928, 1000};
    for (int c = 0; c < 3; ++c) {
        const MLPixelTile& tile = split._tiles[c];
        // Tiles from a split still have their bare rectangle. The padding of the split is kept as
        // an allowance for pad_tile, and the padded flag is false.
        EXPECT_EQ(tile, MLPixelTile(Rect({xs[c], 0}, {xs[c + 1], 400}), {1000, 400}, 32, false));
        EXPECT_FALSE(tile.full_single_tile());
    }

    const MLPixelTileSplit grid = MLPixelTile::split_into_tiles({1000, 600}, {512, 512}, 32);
    EXPECT_EQ(grid._tile_counts, Vec(3, 2));
    // Column 2, row 1 of a grid with two rows is index 2 * 2 + 1 = 5. Index 1 is the second row of
    // the first column, not the second column.
    EXPECT_EQ(grid._tiles[2 * 2 + 1].tile_rect(), Rect({928, 480}, {1000, 600}));
    EXPECT_EQ(grid._tiles[1].tile_rect(), Rect({0, 480}, {480, 600}));

    // An image within the limit in both directions becomes one tile that knows it covers the whole
    // image, as does a tile built from a width and a height alone.
    const MLPixelTileSplit single = MLPixelTile::split_into_tiles({300, 200}, {512, 512}, 32);
    EXPECT_EQ(single._tile_counts, Vec(1, 1));
    EXPECT_TRUE(single._tiles[0].full_single_tile());
    EXPECT_EQ(MLPixelTile(300, 200).tile_dimensions(), Vec(300, 200));
    EXPECT_TRUE(MLPixelTile(size_t{300}, 200u).full_single_tile());
}

// Each entry pairs a call with the full text and kind of its failure. An inner width of 512 - 2 *
// 256 = 0 is already refused. Padding 2^31 does not fit an int by itself, while 2^30 does and
// fails once doubled. Sizes are refused as preconditions, but an empty rectangle is a
// postcondition of the operation that made it.
TEST(PixelTiles, BadSizesFailWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<void()> run;
        char kind;
        std::string text;
    };
    const std::string minimum = "Minimum tile width is <= 0, check tile/padding: tile_width = ";
    const Case cases[] = {
        {"inner width 0", [] { MLPixelTile::split_into_tiles({1000, 600}, {512, 512}, 256); }, 'P',
         minimum + "512 and padding = 256"},
        {"padding 32 of 64", [] { MLPixelTile::split_into_tiles({1000, 600}, {64, 64}, 32); }, 'P',
         minimum + "64 and padding = 32"},
        {"zero width", [] { MLPixelTile::split_into_tiles({0, 600}, {512, 512}, 32); }, 'P',
         "Total Size for a tile split cannot be == 0"},
        {"zero height", [] { MLPixelTile::split_into_tiles({10, 0}, {512, 512}, 32); }, 'P',
         "Total Size for a tile split cannot be == 0"},
        {"zero limit", [] { MLPixelTile::split_into_tiles({10, 10}, {512, 0}, 32); }, 'P',
         "Max Tile Size cannot be == 0"},
        {"negative size", [] { MLPixelTile::split_into_tiles({-1, 10}, {512, 512}, 32); }, 'P', "safe_cast failure"},
        {"negative limit", [] { MLPixelTile::split_into_tiles({10, 10}, {-512, 512}, 32); }, 'P', "safe_cast failure"},
        {"padding 2^31", [] { MLPixelTile::split_into_tiles({10, 10}, {512, 512}, 1u << 31); }, 'P',
         "safe_cast failure"},
        {"padding 2^30 doubled", [] { MLPixelTile::split_into_tiles({10, 10}, {512, 512}, 1u << 30); }, 'P',
         "safe_cast failure"},
        {"limit above int", [] { detail::split_boundaries(10, 1u << 31, 0); }, 'P', "safe_cast failure"},
        {"tile width 0", [] { MLPixelTile(0, 5); }, 'P', "Incorrect tile width"},
        {"tile height -3", [] { MLPixelTile(5, -3); }, 'P', "Incorrect tile height"},
        {"tile width 2^31", [] { MLPixelTile(size_t{1} << 31, 5); }, 'P', "safe_cast failure"},
        {"empty rect", [] { Rect({3, 0}, {3, 4}); }, 'Q', "Operation results in an invalid rect"},
        {"set_max empties", [] { Rect({0, 0}, {3, 4}).set_max({3, 0}); }, 'Q', "Operation results in an invalid rect"},
    };
    // The texts are compared whole, so rewording a message in the library has to be matched in
    // this table.
    for (const Case& c : cases) {
        char kind = 0;
        EXPECT_EQ(failure(c.run, kind), c.text) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

// The condition text holds the check as written, macro name and arguments included. Renaming a
// variable inside such a check changes the text and fails this test even though the behaviour
// stays the same.
TEST(PixelTiles, ConditionTextsQuoteTheSource) {
    char kind = 0;
    std::string condition;
    failure([] { MLPixelTile::split_into_tiles({1000, 600}, {512, 512}, 256); }, kind, &condition);
    EXPECT_EQ(condition,
              "ML_CONDITION(minimum_tile_width_i > 0, \"Minimum tile width is <= 0, check tile/padding: "
              "tile_width = \" + std::to_string(limit_tile_width) + \" and padding = \" + "
              "std::to_string(internal_padding))");
    failure([] { Rect({3, 0}, {3, 4}); }, kind, &condition);
    EXPECT_EQ(condition, "ML_CONDITION(valid(), \"Operation results in an invalid rect\")");
    const MLPixelTile padded = MLPixelTile::pad_tile(MLPixelTile(Rect({0, 0}, {4, 4}), {8, 8}, 2, false), 1, false);
    failure([&] { MLPixelTile::pad_tile(padded, 0, false); }, kind, &condition);
    EXPECT_EQ(condition,
              "ML_CONDITION(i_tile_to_pad._padded == false, \"You should not pad tile that's already been padded\")");
}

// The last argument of pad_tile chooses between clipping the grown tile to the image (false) and
// letting it reach outside (true). For the corner tile (0,0)-(480,480) and padding 32 that is
// (0,0)-(512,512) against (-32,-32)-(512,512).
TEST(PixelTiles, PaddingClipsOrExtends) {
    const MLPixelTileSplit split = MLPixelTile::split_into_tiles({1000, 600}, {512, 512}, 32);
    const MLPixelTile& corner = split._tiles[0];
    EXPECT_EQ(MLPixelTile::pad_tile(corner, 32, false), MLPixelTile(Rect({0, 0}, {512, 512}), {1000, 600}, 0, true));
    EXPECT_EQ(MLPixelTile::pad_tile(corner, 32, true), MLPixelTile(Rect({-32, -32}, {512, 512}), {1000, 600}, 0, true));
    const MLPixelTile& last = split._tiles[5];
    EXPECT_EQ(MLPixelTile::pad_tile(last, 32, false).tile_rect(), Rect({896, 448}, {1000, 600}));
    EXPECT_EQ(MLPixelTile::pad_tile(last, 32, true).tile_rect(), Rect({896, 448}, {1032, 632}));
    // Padding by 0 leaves the rectangle as it is but still marks the tile as padded and uses up
    // its allowance, so a second call is refused.
    EXPECT_EQ(MLPixelTile::pad_tile(last, 0, false), MLPixelTile(last.tile_rect(), {1000, 600}, 0, true));

    char kind = 0;
    EXPECT_EQ(failure([&] { MLPixelTile::pad_tile(MLPixelTile::pad_tile(last, 0, false), 0, false); }, kind),
              "You should not pad tile that's already been padded");
    // The split allowed 32, so 33 is one too many.
    EXPECT_EQ(failure([&] { MLPixelTile::pad_tile(last, 33, false); }, kind),
              "You should not pad the tile more than it's allowed to, by splitting algorithm");
    EXPECT_EQ(kind, 'P');
    // A tile lying outside its image has nothing in common with it.
    const MLPixelTile outside(Rect({20, 0}, {30, 5}), {10, 10}, 4, false);
    // Grown by 2 the tile spans x from 18 to 32, still clear of an image that ends at 10, so
    // clipping would leave nothing.
    EXPECT_EQ(failure([&] { MLPixelTile::pad_tile(outside, 2, false); }, kind),
              "Padded tile should intersect with the total rect");
    // Coordinates near the 32-bit limit are refused rather than wrapped.
    const MLPixelTile far(Rect({0, 0}, {2147483600, 5}), {2147483600, 5}, 100, false);
    // 2147483600 + 100 passes the largest int, 2147483647.
    EXPECT_EQ(failure([&] { MLPixelTile::pad_tile(far, 100, true); }, kind), "safe_cast failure");
    // Padding outside the image may leave a tile whose width no 32-bit coordinate holds: asking for it fails.
    const MLPixelTile wide(Rect({0, 0}, {(1 << 30) - 1, 5}), {(1 << 30) - 1, 5}, 1 << 30, false);
    // The right edge is (2^30 - 1) + 2^30 = 2147483647, the largest int, so each coordinate fits.
    // The width from -2^30 to there is 3221225471, which does not.
    const MLPixelTile extended = MLPixelTile::pad_tile(wide, 1 << 30, true);
    EXPECT_EQ(extended.tile_rect(), Rect({-(1 << 30), -(1 << 30)}, {2147483647, (1 << 30) + 5}));
    EXPECT_EQ(failure([&] { (void)extended.tile_dimensions(); }, kind), "safe_cast failure");
    EXPECT_EQ(failure([&] { MLPixelTile::shift_tile_to_origin(extended, {1, 1}); }, kind), "safe_cast failure");
}

TEST(PixelTiles, ShiftAndScale) {
    const MLPixelTile tile(Rect({480, 0}, {928, 480}), {1000, 600}, 32, false);
    const MLPixelTile padded = MLPixelTile::pad_tile(tile, 32, false);
    // Clipped padding gives (448,0)-(960,512), a 512 by 512 tile that moves to the origin. The
    // second argument becomes the new total size, and the padded flag is kept.
    const MLPixelTile shifted = MLPixelTile::shift_tile_to_origin(padded, {512, 512});
    EXPECT_EQ(shifted, MLPixelTile(Rect({0, 0}, {512, 512}), {512, 512}, 0, true));
    EXPECT_EQ(MLPixelTile::shift_tile_to_origin(tile, {1, 1}).padding_allowance(), 0u);

    // Scaling multiplies the rectangle and the image size alike, and clears both the allowance and
    // the padded flag.
    EXPECT_EQ(tile * 2.0f, MLPixelTile(Rect({960, 0}, {1856, 960}), {2000, 1200}, 0, false));
    // Fractions are cut off, not rounded: 7 * 0.5 = 3.5 becomes 3 and 11 * 0.5 = 5.5 becomes 5.
    EXPECT_EQ(MLPixelTile(Rect({3, 3}, {7, 9}), {11, 11}, 5, true) * 0.5f,
              MLPixelTile(Rect({1, 1}, {3, 4}), {5, 5}, 0, false));
    char kind = 0;
    // The edges 1 and 2 become 0.4 and 0.8, both cut to 0, so the scaled tile has no width left.
    EXPECT_EQ(failure([&] { (void)(MLPixelTile(Rect({1, 0}, {2, 4}), {4, 4}, 0, false) * 0.4f); }, kind),
              "Operation results in an invalid rect");
    EXPECT_EQ(kind, 'Q');
    EXPECT_EQ(failure([&] { (void)(tile * 1.0e7f); }, kind), "safe_cast failure");

    // Equality covers the flag and the allowance as well as the rectangle, so tiles over the same
    // pixels can differ.
    EXPECT_NE(tile, MLPixelTile(tile.tile_rect(), tile.total_size(), 32, true));
    EXPECT_NE(tile, MLPixelTile(tile.tile_rect(), tile.total_size(), 31, false));
    EXPECT_FALSE(tile != MLPixelTile(tile.tile_rect(), tile.total_size(), 32, false));
    // The product passes the range of a 32-bit int, so it has to be computed in 64 bits.
    EXPECT_EQ((MiniVec2d<int>(50000, 50000).prod()), int64_t{2500000000});
}
