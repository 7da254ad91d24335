/*
 * Checks how an image is cut into tiles that fit a network tensor, how the results are put back,
 * and which message each bad size raises. A worklist entry holds two mappings: the first copies
 * from the image into the tensor, the second from the tensor's output into the result. Tiles are
 * flattened to four integers so that expected rectangles can stand in plain tables, and a thrown
 * AssertionError is turned into a string so that failures can be tabled as well. The last test
 * covers the exception helpers and a string conversion.
 */
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/adapters/TilingUtils.h"

using namespace ml_engine;
using nerisupport::MLPixelTile;

namespace {

using Box = std::array<int, 4>;

// The order is left, top, right, bottom. The maximum is one past the last pixel, so a tile that
// ends at 480 and its neighbour that starts at 480 touch without overlapping.
Box box(const MLPixelTile& tile) {
    const auto& r = tile.tile_rect();
    return {r.min().x(), r.min().y(), r.max().x(), r.max().y()};
}

// One expected entry, in the order the pixels travel: image, tensor, tensor output, result.
// inputTarget and outputSource both lie in tensor space, so comparing them shows the border that
// is computed and then dropped.
struct Row {
    Box inputSource, inputTarget, outputSource, outputTarget;
};

// ASSERT_EQ leaves only this helper, not the calling test, but it does keep the loop from indexing
// past a list that is too short. The streamed index names the failing row.
void expectRows(const TileWorklist& list, const std::vector<Row>& rows) {
    ASSERT_EQ(list.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(box(list[i].first.source_tile), rows[i].inputSource) << i;
        EXPECT_EQ(box(list[i].first.target_tile), rows[i].inputTarget) << i;
        EXPECT_EQ(box(list[i].second.source_tile), rows[i].outputSource) << i;
        EXPECT_EQ(box(list[i].second.target_tile), rows[i].outputTarget) << i;
    }
}

/// The `what()` of a failed check, or "no failure".
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const nerisupport::AssertionError& e) {
        return e.what();
    }
    return "no failure";
}

/// The condition text of a failed check.
std::string condition(const std::function<void()>& run) {
    try {
        run();
    } catch (const nerisupport::AssertionError& e) {
        return e.condition();
    }
    return "no failure";
}

} // namespace

// Tiles of 512 with 32 of padding on both sides advance by 512 - 2 * 32 = 448, so inputs start at
// 0, 448 and 896. The outputs drop the padding except at the image's border: 0 to 480, 480 to 928,
// 928 to 1000. Entries run down a column before moving right. A short tile sits at the far end of
// the tensor: the lower row is 600 - 448 = 152 high and starts at 512 - 152 = 360.
TEST(TileWorklist, PaddedTilesFollowTheTable) {
    const TileWorklist list = create_tile_worklist({1000, 600}, {512, 512}, 32);
    expectRows(list, {
                         {{0, 0, 512, 512}, {0, 0, 512, 512}, {0, 0, 480, 480}, {0, 0, 480, 480}},
                         {{0, 448, 512, 600}, {0, 360, 512, 512}, {0, 392, 480, 512}, {0, 480, 480, 600}},
                         {{448, 0, 960, 512}, {0, 0, 512, 512}, {32, 0, 480, 480}, {480, 0, 928, 480}},
                         {{448, 448, 960, 600}, {0, 360, 512, 512}, {32, 392, 480, 512}, {480, 480, 928, 600}},
                         {{896, 0, 1000, 512}, {408, 0, 512, 512}, {440, 0, 512, 480}, {928, 0, 1000, 480}},
                         {{896, 448, 1000, 600}, {408, 360, 512, 512}, {440, 392, 512, 512}, {928, 480, 1000, 600}},
                     });
    // Input tiles are the padded containers and output tiles the unpadded inner parts. The
    // allowance of 32 is kept on the output's target alone; the other three add up to zero.
    for (const auto& [input, output] : list) {
        EXPECT_TRUE(input.source_tile._padded && input.target_tile._padded);
        EXPECT_FALSE(output.source_tile._padded || output.target_tile._padded);
        EXPECT_EQ(input.source_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(1000, 600)));
        EXPECT_EQ(input.target_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(512, 512)));
        EXPECT_EQ(output.source_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(512, 512)));
        EXPECT_EQ(output.target_tile._padding_allowance, 32u);
        EXPECT_EQ(input.source_tile._padding_allowance + input.target_tile._padding_allowance +
                      output.source_tile._padding_allowance,
                  0u);
        // Equal sizes on both sides mean that a mapping moves pixels without resizing them.
        EXPECT_EQ(input.source_tile.tile_dimensions(), input.target_tile.tile_dimensions());
        EXPECT_EQ(output.source_tile.tile_dimensions(), output.target_tile.tile_dimensions());
    }
    // Entry 2 is the top of the second column, because the first column takes entries 0 and 1.
    EXPECT_EQ(tile_mapping_to_string(list[2].first),
              "[448, 0, 960, 512] size (512, 512) -> [0, 0, 512, 512] size (512, 512)");
}

// The longer overload takes image, tensor, largest tile, output scale and padding. The scale
// applies to the output mapping only: the inputs must equal those of the unscaled list.
TEST(TileWorklist, ScaledOutputsSingleTilesAndPlainGrids) {
    const TileWorklist scaled = create_tile_worklist({1000, 600}, {512, 512}, {512, 512}, 2, 32);
    const TileWorklist plain = create_tile_worklist({1000, 600}, {512, 512}, 32);
    ASSERT_EQ(scaled.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(box(scaled[i].first.source_tile), box(plain[i].first.source_tile));
        EXPECT_EQ(box(scaled[i].first.target_tile), box(plain[i].first.target_tile));
        // With no rounding anywhere, the scaled output mapping is the plain one doubled.
        const Box s = box(plain[i].second.source_tile), t = box(plain[i].second.target_tile);
        EXPECT_EQ(box(scaled[i].second.source_tile), (Box{2 * s[0], 2 * s[1], 2 * s[2], 2 * s[3]}));
        EXPECT_EQ(box(scaled[i].second.target_tile), (Box{2 * t[0], 2 * t[1], 2 * t[2], 2 * t[3]}));
        EXPECT_EQ(scaled[i].second.source_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(1024, 1024)));
        EXPECT_EQ(scaled[i].second.target_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(2000, 1200)));
    }
    // The same entry with its numbers written out: {32, 0, 480, 480} and {480, 0, 928, 480}
    // doubled. This holds even if the unscaled list that the loop compares with were to change.
    EXPECT_EQ(box(scaled[2].second.source_tile), (Box{64, 0, 960, 960}));
    EXPECT_EQ(box(scaled[2].second.target_tile), (Box{960, 0, 1856, 960}));

    // An image smaller than the tensor gives one tile that keeps its size and sits in the far
    // corner: 512 - 300 = 212 and 512 - 200 = 312. With no neighbours, no border is dropped.
    expectRows(create_tile_worklist({300, 200}, {512, 512}, 32),
               {{{0, 0, 300, 200}, {212, 312, 512, 512}, {212, 312, 512, 512}, {0, 0, 300, 200}}});
    // An exact fit must stay a single tile; the padding alone must not cause a split.
    expectRows(create_tile_worklist({512, 512}, {512, 512}, 32),
               {{{0, 0, 512, 512}, {0, 0, 512, 512}, {0, 0, 512, 512}, {0, 0, 512, 512}}});
    // One pixel more forces a second column. The first then gives up its right border and stops at
    // 512 - 32 = 480, which leaves 33 columns of output for the second.
    const TileWorklist wider = create_tile_worklist({513, 512}, {512, 512}, 32);
    ASSERT_EQ(wider.size(), 2u);
    EXPECT_EQ(box(wider[0].second.target_tile), (Box{0, 0, 480, 512}));
    EXPECT_EQ(box(wider[1].second.target_tile), (Box{480, 0, 513, 512}));

    // Without padding the tiles advance by the full 512, which gives two columns and two rows.
    // Nothing is dropped, so the part of the tensor that is filled is also the part that is read
    // back.
    const TileWorklist grid = create_tile_worklist({1000, 600}, {512, 512}, 0);
    ASSERT_EQ(grid.size(), 4u);
    for (const auto& [input, output] : grid)
        EXPECT_EQ(box(input.target_tile), box(output.source_tile));
    EXPECT_EQ(box(grid[2].first.source_tile), (Box{512, 0, 1000, 512}));
    // The second column is 1000 - 512 = 488 wide and so starts at 512 - 488 = 24 in the tensor.
    EXPECT_EQ(box(grid[2].first.target_tile), (Box{24, 0, 512, 512}));
    EXPECT_EQ(box(grid[3].first.source_tile), (Box{512, 512, 1000, 600}));
}

// Here the output is smaller than the tensor by a margin of (572 - 388) / 2 = 92 on each side.
// Outputs advance by 388, and each input is its output grown by 92, which yields negative
// coordinates at the image's border instead of a clipped tile.
TEST(TileWorklist, CentralTilesReachOutsideTheImage) {
    const TileWorklist list = create_central_tile_worklist({1000, 600}, {572, 572}, {388, 388});
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(box(list[0].first.source_tile), (Box{-92, -92, 480, 480}));
    EXPECT_EQ(box(list[0].first.target_tile), (Box{0, 0, 572, 572}));
    EXPECT_EQ(box(list[0].second.source_tile), (Box{0, 0, 388, 388}));
    EXPECT_EQ(box(list[0].second.target_tile), (Box{0, 0, 388, 388}));
    // The third column's output covers 776 to 1000, so its input runs from 776 - 92 = 684 to 1000
    // + 92 = 1092, beyond the image's width.
    EXPECT_EQ(box(list[4].first.source_tile), (Box{684, -92, 1092, 480}));
    EXPECT_EQ(list[5].second.target_tile.tile_dimensions().x(), 224);
    EXPECT_EQ(box(list[5].second.target_tile), (Box{776, 388, 1000, 600}));
    for (const auto& [input, output] : list) {
        EXPECT_TRUE(input.source_tile._padded && input.target_tile._padded);
        EXPECT_FALSE(output.source_tile._padded || output.target_tile._padded);
        EXPECT_EQ(input.target_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(572, 572)));
        EXPECT_EQ(output.source_tile.total_size(), (nerisupport::detail::MiniVec2d<int>(388, 388)));
    }
    // A small image is placed at the tensor's origin here, not at its far end as in the padded
    // list. The input measures 300 + 2 * 92 = 484 by 200 + 2 * 92 = 384.
    expectRows(create_central_tile_worklist({300, 200}, {572, 572}, {388, 388}),
               {{{-92, -92, 392, 292}, {0, 0, 484, 384}, {0, 0, 300, 200}, {0, 0, 300, 200}}});
}

// Pins the exact message of each refused size, and with it which check speaks first when several
// would fail.
TEST(TileWorklist, BadSizesFailBeforeAnySplit) {
    const std::string minimum = "Minimum tile width is <= 0, check tile/padding: tile_width = ";
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string text;
    };
    // The two splits differ on purpose: padding of 32 gives six tiles, none gives four, and lists
    // of unequal length cannot be paired.
    const auto split6 = create_image_tensor_tile_split({1000, 600}, {512, 512}, 32);
    const auto split4 = create_image_tensor_tile_split({1000, 600}, {512, 512}, 0);
    // Some numbers sit right at a limit. A tile of 64 loses 2 * 32 to padding and has no width
    // left. 1 << 31 is one more than the largest int. With a scale of 1 << 62 the products with
    // 1000, 600 and 512 are multiples of 2^64, so a 64-bit product would wrap to 0 and look small.
    // A tensor height of 400 cannot hold 388 plus twice the margin of 92 taken from the widths. A
    // container equal to its inner tile is accepted.
    const Case cases[] = {
        {"padding of 64", [] { create_tile_worklist({1000, 600}, {64, 64}, 32); }, minimum + "64 and padding = 32"},
        {"tile larger than tensor", [] { create_tile_worklist({1000, 600}, {256, 256}, {512, 512}, 1, 32); },
         "Overall image must contain the inner tile"},
        {"container larger than tensor", [] { create_tile_worklist({1000, 600}, {500, 500}, {512, 512}, 1, 32); },
         "Overall image must contain the container tile"},
        {"split lengths", [&] { create_tile_worklist_from_splits(split6, {512, 512}, split4, {512, 512}); },
         "To Create a tile worklist, input splits should have same number of tiles. 6 != 4"},
        {"image above int", [] { create_tile_worklist({size_t{1} << 31, 600}, {512, 512}, 32); }, "safe_cast failure"},
        {"padding 2^31", [] { create_tile_worklist({1000, 600}, {512, 512}, size_t{1} << 31); }, "safe_cast failure"},
        {"scaled past int", [] { create_tile_worklist({1000, 600}, {512, 512}, {512, 512}, size_t{1} << 21, 32); },
         "safe_cast failure"},
        {"scale wraps 64 bits", [] { create_tile_worklist({1000, 600}, {512, 512}, {512, 512}, size_t{1} << 62, 32); },
         "safe_cast failure"},
        {"output wider than tensor", [] { create_central_tile_worklist({1000, 600}, {388, 572}, {572, 388}); },
         "safe_cast failure"},
        {"tensor too short for margin", [] { create_central_tile_worklist({1000, 600}, {572, 400}, {388, 388}); },
         "Tensor height must hold the output height and the margin on both sides"},
        {"output taller than tensor", [] { create_central_tile_worklist({1000, 600}, {572, 300}, {572, 388}); },
         "Tensor height must hold the output height and the margin on both sides"},
        {"zero output", [] { create_central_tile_worklist({1000, 600}, {572, 572}, {0, 388}); },
         "Max Tile Size cannot be == 0"},
        {"output wider than tensor and no rows high",
         [] { create_central_tile_worklist({1000, 600}, {388, 572}, {572, 0}); }, "Max Tile Size cannot be == 0"},
        {"tile width 0", [] { check_tile_sizes(MLPixelTile({{0, 0}, {1, 1}}, {0, 5}, 0, false)); },
         "Tile Width must be > 0, but is 0"},
        {"container padded by nothing",
         [] { InnerContainerTilePair(MLPixelTile(4, 4), MLPixelTile::pad_tile(MLPixelTile(4, 4), 0, false)); },
         "no failure"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.run), c.text) << c.name;

    // The text of each condition, in the order of the arguments in the loop below; both must be
    // changed together.
    const char* zeros[] = {"ML_CONDITION(image_width > 0)",          "ML_CONDITION(image_height > 0)",
                           "ML_CONDITION(tensor_width > 0)",         "ML_CONDITION(tensor_height > 0)",
                           "ML_CONDITION(max_tile_width > 0)",       "ML_CONDITION(max_tile_height > 0)",
                           "ML_CONDITION(i_output_scale_factor > 0)"};
    // Each round zeroes one argument and keeps the rest valid, so only that argument's check can
    // be the one reported.
    for (int i = 0; i < 7; ++i) {
        size_t args[7] = {1000, 600, 512, 512, 512, 512, 1};
        args[i] = 0;
        EXPECT_EQ(condition([&] {
                      create_tile_worklist({args[0], args[1]}, {args[2], args[3]}, {args[4], args[5]}, args[6], 0);
                  }),
                  zeros[i]);
        // The central list shares the image and tensor checks. The output size of {0, 0} is bad as
        // well, which shows that those four checks come before the one on the output.
        if (i < 4) {
            EXPECT_EQ(condition([&] { create_central_tile_worklist({args[0], args[1]}, {args[2], args[3]}, {0, 0}); }),
                      zeros[i]);
        }
    }
}

// Builds pairs by hand, so that each rule between an inner tile and its container can be broken
// without going through a split.
TEST(TileWorklist, PairInvariants) {
    const MLPixelTile image(8, 8);
    const MLPixelTile inner({{2, 2}, {4, 4}}, {8, 8}, 2, false);
    const MLPixelTile container = MLPixelTile::pad_tile(inner, 2, false);
    // Starts two pixels left of the image, which a padded tile must not do within a pair.
    const MLPixelTile outside({{-2, 0}, {4, 4}}, {8, 8}, 0, true);
    struct Case {
        MLPixelTile inner, container;
        std::string text;
    };
    // The last case breaks more than one rule: the inner tile's image has height 0, differs in
    // size from the container's image, and the container lies outside. The size check has to win.
    const Case cases[] = {
        {inner, container, "no failure"},
        {container, container, "Inner tile should not be padded"},
        {inner, inner, "Contaier tile must be padded"},
        {inner, MLPixelTile({{0, 0}, {6, 6}}, {9, 8}, 0, true),
         "Container/inner tile must come from the same size image"},
        {inner, MLPixelTile({{3, 0}, {6, 6}}, {8, 8}, 0, true),
         "Container tile must be equal or contain the inner tile"},
        {MLPixelTile({{6, 6}, {9, 9}}, {8, 8}, 0, false), MLPixelTile({{6, 6}, {9, 9}}, {8, 8}, 0, true),
         "Overall image must contain the inner tile"},
        {MLPixelTile({{0, 0}, {4, 4}}, {8, 8}, 0, false), outside, "Overall image must contain the container tile"},
        {MLPixelTile({{0, 0}, {4, 4}}, {8, 0}, 0, false), outside, "Tile Height must be > 0, but is 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { InnerContainerTilePair(c.inner, c.container); }), c.text)
            << tile_rect_to_string(c.inner);
    // Containment includes equality. A rectangle that only touches the right edge, starting at x =
    // 4, is not contained.
    const nerisupport::detail::MiniRect2d<int> r({0, 0}, {4, 4});
    EXPECT_TRUE(r.contains(r));
    EXPECT_FALSE(r.contains(nerisupport::detail::MiniRect2d<int>({4, 0}, {6, 4})));
    (void)image;
}

TEST(ModelConditions, HelpersRaiseTheSupportExceptions) {
    try {
        throw_precondition_violated("ML_CONDITION(x)", "/src/a/File.cpp", 12, "");
        // Reached only if nothing was thrown; without it a helper that returned quietly would pass
        // the test.
        FAIL();
    } catch (const nerisupport::PreconditionViolated& e) {
        // An empty message is replaced by a text built from the condition, the file and the line,
        // with the directories cut from the path.
        EXPECT_STREQ(e.what(), "Precondition \"ML_CONDITION(x)\" failure, file: \"File.cpp\" line: 12");
        EXPECT_EQ(e.line(), 12);
    }
    // A message that is given becomes the whole text, with no condition or file added.
    try {
        throw_postcondition_violated("ML_CONDITION(valid())", "f.cpp", 3, "Operation results in an invalid rect");
        FAIL();
    } catch (const nerisupport::PostconditionViolated& e) {
        EXPECT_STREQ(e.what(), "Operation results in an invalid rect");
    }
    // The explicit length of 10 keeps the embedded null in the input; the result must end in front
    // of it.
    EXPECT_EQ(utf8_to_ascii(std::string("image\0tail", 10)), "image");
    // Bytes above 127 pass through unchanged.
    EXPECT_EQ(utf8_to_ascii("h\xC3\xA9"), "h\xC3\xA9");
}
