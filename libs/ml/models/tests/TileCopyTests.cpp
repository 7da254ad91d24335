#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include "libs/ml/models/adapters/PlanarAndChunky.h"
#include "libs/ml/models/adapters/TilingUtils.h"
#include "libs/ml/models/tests/ChannelMaps.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using ml_engine::testing::channels;
using ml_engine::testing::swapped;
using nerisupport::MLPixelTile;
using Rect = nerisupport::detail::MiniRect2d<int>;

namespace {

// Catches the common base of the library's check failures and returns the text. An exception of
// another type passes through and fails the test, so it cannot be mistaken for an expected
// refusal.
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const nerisupport::AssertionError& e) {
        return e.what();
    }
    return "no failure";
}

/// The element at `index` of a plain reference copy, written without the library's helpers.
int64_t referenceColumn(int64_t p, int64_t n, bool mirror) {
    // Clamping repeats the edge element: with n = 4, position -2 gives 0 and position 6 gives 3.
    if (!mirror) return std::min(std::max<int64_t>(p, 0), n - 1);
    // Mirroring repeats every 2n positions, with the edge element appearing twice in a row. The
    // remainder of a negative number is negative in C++, hence the added period and second
    // remainder: for p = -3 and n = 4, -3 becomes 5, and 7 - 5 gives element 2.
    int64_t period = 2 * n, m = ((p % period) + period) % period;
    return m < n ? m : period - 1 - m;
}

} // namespace

TEST(TileCopy, HalfConversionsRoundToNearestEven) {
    // The worked values, through the conversion that copies use and through the software one.
    const struct {
        float value;
        uint16_t half;
    } worked[] = {{65519.0f, 0x7bff},       {65520.0f, 0x7c00},
                  {-65520.0f, 0xfc00},      {1.0e-8f, 0},
                  {-0.0f, 0x8000},          {1.0f + 0x1p-11f + 0x1p-22f, 0x3c01},
                  {1.0f + 0x1p-11f, 0x3c00}};
    for (const auto& [value, half] : worked) {
        EXPECT_EQ(float_to_half(value).bits, half) << value;
        EXPECT_EQ(float_to_half_in_software(value).bits, half) << value;
    }
    EXPECT_EQ(half_to_float(float_to_half(65519.0f)), 65504.0f);
    EXPECT_TRUE(std::isnan(half_to_float(float_to_half(std::nanf("")))));
    // The expected bits are those of rounding to float first: 2^-40 is too small to survive next
    // to 1 in a float, which leaves an exact tie that goes to the even 0x3c00. Rounding once,
    // straight from double, would give 0x3c01.
    EXPECT_EQ(double_to_half(1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -40)).bits, 0x3c00u);

    // Every half fits a float exactly, so widening and narrowing must return the same bits. NaN
    // patterns are left out of this round trip.
    for (uint32_t bits = 0; bits < 65536; ++bits) {
        const half_float h{static_cast<uint16_t>(bits)};
        const float wide = half_to_float_in_software(h);
        if (!std::isnan(wide)) ASSERT_EQ(float_to_half_in_software(wide).bits, bits) << bits;
    }
    // The processor's instructions, where it has them, give the software's bits: on every half, and on ten million
    // random floats of every class.
    EXPECT_EQ(processor_converts_halves(), __builtin_cpu_supports("f16c") != 0);
    // The comparisons below execute the processor's conversion instructions, which would crash on
    // a machine without them.
    if (!processor_converts_halves()) return;
    // Bit patterns are compared because a NaN is unequal to itself as a float, and because the
    // sign of zero and the payload of a NaN have to agree too.
    for (uint32_t bits = 0; bits < 65536; ++bits)
        ASSERT_EQ(std::bit_cast<uint32_t>(half_to_float_in_software({static_cast<uint16_t>(bits)})),
                  std::bit_cast<uint32_t>(half_to_float_with_f16c({static_cast<uint16_t>(bits)})))
            << bits;
    std::mt19937 random(7);
    for (int i = 0; i < 10'000'000; ++i) {
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        ASSERT_EQ(float_to_half_in_software(value).bits, float_to_half_with_f16c(value).bits)
            << std::bit_cast<uint32_t>(value);
    }
}

TEST(TileCopy, PaddingReadsTheWorkedColumns) {
    // One row of width 4 holding 0, 1, 2, 3, read through a tile reaching outside it.
    const std::vector<float> row = {0, 1, 2, 3};
    // Reads columns `from` up to but not including `to` of the row into a buffer of just that
    // width. The source tile may reach outside its image, which is what calls for padding; the
    // target tile fills its image exactly. The buffer starts at -1, a value absent from the row,
    // so an element left unwritten would show.
    auto read = [&](bool mirror, int from, int to) {
        std::vector<float> out(to - from, -1.0f);
        const MLPixelTile target(Rect({0, 0}, {to - from, 1}), {to - from, 1}, 0, false);
        const MLPixelTile source(Rect({from, 0}, {to, 1}), {4, 1}, 0, false);
        if (mirror)
            copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Mirror, float, float>(
                out, 1, target, row, 1, source, channels({{0, 0}}));
        else
            copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Clamp, float, float>(
                out, 1, target, row, 1, source, channels({{0, 0}}));
        return out;
    };
    EXPECT_EQ(read(false, -2, 6), (std::vector<float>{0, 0, 0, 1, 2, 3, 3, 3}));
    EXPECT_EQ(read(true, -3, 8), (std::vector<float>{2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}));
    // Far positions wrap by the whole period of 8: column 8 falls on 0, and column -9 on 7, which
    // mirrors back to 0.
    EXPECT_EQ(read(true, 8, 9), (std::vector<float>{0}));
    EXPECT_EQ(read(true, -9, -8), (std::vector<float>{0}));
}

TEST(TileCopy, BadInputFailsBeforeWriting) {
    // Sixteen pixels of three channels. The target holds -1 and the source 5, so a single element
    // written by a refused copy is visible.
    std::vector<float> target(16 * 3, -1.0f);
    std::vector<float> source(16 * 3, 5.0f);
    const MLPixelTile whole(4, 4);
    auto copy = [&](std::span<const float> from, uint64_t channels, const MLPixelTile& sourceTile,
                    const MLPixelTile& targetTile, const ChunkyToPlanarMap& map) {
        copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Clamp, float, float>(
            target, 3, targetTile, from, channels, sourceTile, map);
    };
    const ChunkyToPlanarMap identity = channels({{0, 0}, {1, 1}, {2, 2}});
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string text;
    };
    // The sizes are picked so that one check fails at a time: 10 elements do not divide by 3,
    // while 45 do but make 15 pixels instead of 16. The map that is not unique sends two source
    // channels to target channel 0. A target tile starting at -1 fails in the conversion to an
    // unsigned number, one ending at 5 in an image of 4 in the bounds check.
    const Case cases[] = {
        {"ten elements", [&] { copy(std::span(source).first(10), 3, whole, whole, identity); },
         "Unexpected source span size (10): should be divisible by i_source_channel_count (3)!"},
        {"fifteen pixels", [&] { copy(std::span(source).first(45), 3, whole, whole, identity); },
         "Source tile's total size 16 should agree with a total source buffer pixel count, 15"},
        {"not unique", [&] { copy(source, 3, whole, whole, channels({{0, 0}, {1, 0}})); },
         "Channel mapping is not unique"},
        {"widths", [&] { copy(source, 3, MLPixelTile(Rect({0, 0}, {3, 4}), {4, 4}, 0, false), whole, identity); },
         "Source tiles width must match the target tile width"},
        {"heights", [&] { copy(source, 3, MLPixelTile(Rect({0, 0}, {4, 3}), {4, 4}, 0, false), whole, identity); },
         "Source tiles height must match the target tile height"},
        {"target left of image",
         [&] {
             copy(source, 3, MLPixelTile(Rect({0, 0}, {2, 2}), {4, 4}, 0, false),
                  MLPixelTile(Rect({-1, 0}, {1, 2}), {4, 4}, 0, false), identity);
         },
         "safe_cast failure"},
        {"target past image",
         [&] {
             copy(source, 3, MLPixelTile(Rect({0, 0}, {2, 2}), {4, 4}, 0, false),
                  MLPixelTile(Rect({3, 3}, {5, 5}), {4, 4}, 0, false), identity);
         },
         "Target tile must lie inside the target image"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.run), c.text) << c.name;
        // All cases share this buffer, so each also relies on the earlier ones having left it
        // untouched.
        EXPECT_EQ(target, std::vector<float>(48, -1.0f)) << c.name;
    }
    // A target span one element short or long of its image, or one pixel long.
    for (const auto& [elements, text] :
         {std::pair<std::size_t, std::string>{47,
                                              "Unexpected target span size (47): should be divisible by "
                                              "i_target_channel_count (3)!"},
          {49, "Unexpected target span size (49): should be divisible by i_target_channel_count (3)!"},
          {51, "Target tile's total size should agree with a total target buffer pixel count"}}) {
        // 47 and 49 leave a remainder when divided by 3. 51 passes that check as 17 whole pixels
        // and is then refused because the tile's image has 16.
        std::vector<float> other(elements, -1.0f);
        EXPECT_EQ(
            failure([&] {
                copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Clamp, float, float>(
                    other, 3, whole, source, 3, whole, identity);
            }),
            text);
        EXPECT_EQ(other, std::vector<float>(elements, -1.0f)) << elements;
    }
    // A bad pair stops the copy there: the pairs before it stay written.
    EXPECT_EQ(failure([&] { copy(source, 3, whole, whole, channels({{0, 0}, {1, 1}, {3, 2}})); }),
              "Unexpected source channel index in the channel map: 3");
    // The target is planar with 16 elements to a channel, so the first two channels fill elements
    // 0 to 31, and the third, whose pair named source channel 3, keeps its -1. This comes after
    // the refused cases because it is the first copy to write into the shared buffer.
    EXPECT_EQ(std::vector<float>(target.begin(), target.begin() + 32), std::vector<float>(32, 5.0f));
    EXPECT_EQ(std::vector<float>(target.begin() + 32, target.end()), std::vector<float>(16, -1.0f));
    EXPECT_EQ(failure([&] { copy(source, 3, whole, whole, channels({{0, 3}})); }),
              "Unexpected target channel index in the channel map: 3");
}

namespace {

/// Random tile copies of one instantiation against a plain loop, with one worker and with fifteen.
template <PixelLayout SL, PixelLayout TL, TilePadding P, typename S, typename T>
void compareWithReference(std::mt19937& random, int cases) {
    auto toS = [](float v) {
        if constexpr (std::is_same_v<S, half_float>)
            return float_to_half(v);
        else
            return static_cast<S>(v);
    };
    // Results are compared as raw bytes, so equal NaN patterns match and a zero of the wrong sign
    // does not.
    auto bitsOf = [](const std::vector<T>& v) {
        std::vector<uint8_t> bytes(v.size() * sizeof(T));
        std::memcpy(bytes.data(), v.data(), bytes.size());
        return bytes;
    };
    for (int n = 0; n < cases; ++n) {
        const int ws = 1 + random() % 9, hs = 1 + random() % 9, cs = 1 + random() % 4;
        const int wt = 1 + random() % 9, ht = 1 + random() % 9, ct = 1 + random() % 4;
        // The tile is at most as large as the target image, and the range of its corner keeps it
        // inside: with wt = 9 and tw = 4, tx runs from 0 to 5.
        const int tw = 1 + random() % wt, th = 1 + random() % ht;
        int tx = random() % (wt - tw + 1), ty = random() % (ht - th + 1);
        // Some target rectangles reach past the right or bottom edge of the target image.
        const bool outside = random() % 8 == 0;
        // Pushing one corner coordinate by 1 to 3 does not always leave the image, so the
        // reference tests the bounds again instead of relying on this flag.
        if (outside) (random() % 2 ? tx : ty) += 1 + random() % 3;
        // Corners run from -15 to 14 around an image of at most nine pixels a side, so source
        // tiles also lie wholly outside and mirrored positions pass through more than one period.
        const int sx = static_cast<int>(random() % 30) - 15, sy = static_cast<int>(random() % 30) - 15;
        std::vector<S> source(size_t(ws) * hs * cs);
        // The range goes beyond 65504, so conversions to half reach infinity as well as ordinary
        // values.
        std::uniform_real_distribution<float> values(-70000.0f, 70000.0f);
        for (S& s : source)
            s = toS(values(random));
        using Map = tile_channel_map_t<SL, TL>;
        Map map;
        const int pairs = random() % 4;
        // An index may be one past the last channel, which yields maps that must fail. With no
        // pairs at all the copy succeeds and writes nothing.
        for (int i = 0; i < pairs; ++i)
            map.emplace_back(typename Map::value_type::first_type(random() % (cs + 1)),
                             typename Map::value_type::second_type(random() % (ct + 1)));
        const MLPixelTile sourceTile(Rect({sx, sy}, {sx + tw, sy + th}), {ws, hs}, 0, false);
        const MLPixelTile targetTile(Rect({tx, ty}, {tx + tw, ty + th}), {wt, ht}, 0, false);

        // The reference: the checks a caller can see, then every pair as a plain loop.
        std::vector<T> expected(size_t(wt) * ht * ct, T{});
        // Only target channels must be unique, as two pairs writing to the same place would
        // conflict; one source channel may feed several targets.
        bool unique = true;
        for (size_t i = 0; i < map.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                unique = unique && map[i].second != map[j].second;
        std::string expectedFailure = "no failure";
        // The order of these branches is part of the check: a tile outside the image together with
        // a repeated target channel must report the tile.
        if (tx + tw > wt || ty + th > ht) {
            expectedFailure = "Target tile must lie inside the target image";
        } else if (!unique) {
            expectedFailure = "Channel mapping is not unique";
        } else {
            for (const auto& [sourceIndex, targetIndex] : map) {
                const uint64_t c = channel_number(sourceIndex), t = channel_number(targetIndex);
                // Channel numbers are checked pair by pair, source before target. Leaving the loop
                // at a bad pair keeps what earlier pairs wrote in `expected`, as the copy must do
                // too.
                if (c >= size_t(cs)) {
                    expectedFailure = "Unexpected source channel index in the channel map: " + std::to_string(c);
                    break;
                }
                if (t >= size_t(ct)) {
                    expectedFailure = "Unexpected target channel index in the channel map: " + std::to_string(t);
                    break;
                }
                for (int r = 0; r < th; ++r) {
                    for (int k = 0; k < tw; ++k) {
                        const int64_t xs = referenceColumn(sx + k, ws, P == TilePadding::Mirror);
                        const int64_t ys = referenceColumn(sy + r, hs, P == TilePadding::Mirror);
                        // Chunky keeps the channels of a pixel together, planar keeps each channel
                        // as an image of its own. For x = 2, y = 1, channel 1 of a 4 by 3 image
                        // with three channels, chunky gives (4 + 2) * 3 + 1 = 19 and planar 12 + 4
                        // + 2 = 18.
                        const S value = SL == PixelLayout::Chunky ? source[(ys * ws + xs) * cs + c]
                                                                  : source[c * ws * hs + ys * ws + xs];
                        const size_t xt = tx + k, yt = ty + r;
                        T& out = TL == PixelLayout::Chunky ? expected[(yt * wt + xt) * ct + t]
                                                           : expected[t * wt * ht + yt * wt + xt];
                        // Half to half keeps the bits without a conversion. A double bound for
                        // half goes through float first, in line with the conversion test above.
                        // The software conversions are used here so that the reference does not
                        // depend on the processor.
                        if constexpr (std::is_same_v<T, half_float> && std::is_same_v<S, half_float>)
                            out = value;
                        else if constexpr (std::is_same_v<T, half_float>)
                            out = float_to_half_in_software(static_cast<float>(value));
                        else if constexpr (std::is_same_v<S, half_float>)
                            out = static_cast<T>(half_to_float_in_software(value));
                        else
                            out = static_cast<T>(value);
                    }
                }
            }
        }
        // An arena of one leaves the work to the calling thread, one of 15 lets rows be spread
        // over threads. Both must give the same bytes and the same failure, so how the work is
        // split may not show.
        for (int workers : {1, 15}) {
            std::vector<T> target(expected.size(), T{});
            std::string got;
            tbb::task_arena(workers).execute([&] {
                got = failure([&] {
                    copy_tile_between_spans<SL, TL, P, S, T>(target, ct, targetTile, source, cs, sourceTile, map);
                });
            });
            ASSERT_EQ(got, expectedFailure) << n;
            // This also runs after a failure: early refusals must leave the zeros, and a bad pair
            // must leave exactly the channels written before it.
            ASSERT_EQ(bitsOf(target), bitsOf(expected)) << n << " with " << workers << " workers";
        }
    }
}

} // namespace

TEST(TileCopy, EveryInstantiationMatchesAPlainLoop) {
    using enum PixelLayout;
    using enum TilePadding;
    using H = half_float;
    std::mt19937 random(42);
    // The suite's share; a long run under the sanitizers raises the total by FORMWELL_TILE_COPY_CASES.
    const char* total = std::getenv("FORMWELL_TILE_COPY_CASES");
    // The total is divided among the 21 instantiations below: 2100 gives 100 each. Text that is
    // not a number reads as 0 and is raised to one case each; without the variable the sum is 21 *
    // 150 = 3150.
    const int n = total ? std::max(1, std::atoi(total) / 21) : 150;
    // One engine runs through all the calls, so adding, removing or reordering a line changes the
    // random cases of those after it.
    compareWithReference<Chunky, Planar, Clamp, float, float>(random, n);
    compareWithReference<Chunky, Planar, Clamp, H, float>(random, n);
    compareWithReference<Chunky, Planar, Clamp, float, double>(random, n);
    compareWithReference<Chunky, Planar, Clamp, H, double>(random, n);
    compareWithReference<Chunky, Planar, Clamp, float, H>(random, n);
    compareWithReference<Chunky, Planar, Clamp, H, H>(random, n);
    compareWithReference<Chunky, Planar, Mirror, float, float>(random, n);
    compareWithReference<Chunky, Planar, Mirror, H, float>(random, n);
    compareWithReference<Chunky, Planar, Mirror, float, double>(random, n);
    compareWithReference<Chunky, Planar, Mirror, H, double>(random, n);
    compareWithReference<Chunky, Planar, Mirror, float, H>(random, n);
    compareWithReference<Chunky, Planar, Mirror, H, H>(random, n);
    compareWithReference<Planar, Chunky, Clamp, float, float>(random, n);
    compareWithReference<Planar, Chunky, Clamp, double, float>(random, n);
    compareWithReference<Planar, Chunky, Clamp, H, float>(random, n);
    compareWithReference<Planar, Chunky, Clamp, float, H>(random, n);
    compareWithReference<Planar, Chunky, Clamp, double, H>(random, n);
    compareWithReference<Planar, Chunky, Clamp, H, H>(random, n);
    compareWithReference<Chunky, Chunky, Clamp, float, float>(random, n);
    compareWithReference<Chunky, Chunky, Clamp, H, float>(random, n);
    compareWithReference<Chunky, Chunky, Clamp, float, H>(random, n);
}

namespace {

/// Counts the worker threads that join an arena to take its work.
class JoiningWorkers final : public tbb::task_scheduler_observer {
public:
    explicit JoiningWorkers(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    // Observation must end here, while `joined` still exists, because a worker could otherwise
    // report to an object already being destroyed.
    ~JoiningWorkers() override { observe(false); }
    // Runs on the thread that enters the arena, hence the atomic counter. The thread calling
    // `execute` enters as well but is no worker and is not counted.
    void on_scheduler_entry(bool is_worker) override {
        if (is_worker) ++joined;
    }
    std::atomic<int> joined{0};
};

} // namespace

TEST(TileCopy, EvenASmallTileOffersItsRowsToOtherThreads) {
    // Eight elements a row: one row is the smallest piece a copy hands to a thread, so the rows of this tile are
    // offered to the arena's worker, which joins to take some. A copy kept whole on the calling thread never calls it.
    constexpr int kWidth = 8, kHeight = 64;
    std::vector<float> source(size_t(kWidth) * kHeight);
    std::iota(source.begin(), source.end(), 1.0f);
    const MLPixelTile tile(kWidth, kHeight);
    const ChunkyToPlanarMap one = make_index_sequence<ChunkyToPlanarMap>(1, 0);
    tbb::task_arena arena(2);
    arena.initialize();
    // Declared after the arena, so it is destroyed first and never observes an arena that is gone.
    JoiningWorkers workers(arena);
    // When a worker arrives is up to the scheduler, so a single copy proves nothing. Copies repeat
    // until one has joined, and the limit of 60 seconds turns a worker that never comes into a
    // failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (workers.joined == 0 && std::chrono::steady_clock::now() < deadline) {
        std::vector<float> target(source.size(), 0.0f);
        arena.execute([&] {
            copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Clamp, float, float>(
                target, 1, tile, source, 1, tile, one);
        });
        ASSERT_EQ(target, source);
    }
    EXPECT_GT(workers.joined, 0);
}

namespace {

/// Splits a three-channel image by the work list, runs `model` on each gathered tensor and scatters its output back.
std::vector<float> runTiled(const std::vector<float>& image, int width, int height, int scale,
                            const std::function<void(const std::vector<float>&, std::vector<float>&)>& model) {
    const TileWorklist list = create_tile_worklist({width, height}, {512, 512}, {512, 512}, scale, 32);
    // The output grows by `scale` along both axes, so a factor of 2 needs four times the elements.
    // Starting with size_t keeps the whole product in that type.
    std::vector<float> output(size_t(width) * scale * height * scale * 3, -1.0f);
    const ChunkyToPlanarMap identity = make_index_sequence<ChunkyToPlanarMap>(3, 0);
    // Each entry pairs a gathering copy, image to tensor, with a scattering copy, model output to
    // final image. The tensor is made anew for each tile, so nothing carries over from the one
    // before.
    for (const auto& [input, result] : list) {
        std::vector<float> tensor(512 * 512 * 3, 0.0f);
        copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Clamp, float, float>(
            tensor, 3, input.target_tile, image, 3, input.source_tile, identity);
        std::vector<float> produced(size_t(512) * scale * 512 * scale * 3, 0.0f);
        model(tensor, produced);
        // The way back exchanges the layouts, so the channel map has to be swapped as well: its
        // first index always belongs to the source and its second to the target.
        copy_tile_between_spans<PixelLayout::Planar, PixelLayout::Chunky, TilePadding::Clamp, float, float>(
            output, 3, result.target_tile, produced, 3, result.source_tile, swapped(identity));
    }
    return output;
}

} // namespace

TEST(TileCopy, TiledRunsRebuildTheImage) {
    // Both sides are longer than 512 and neither is a multiple of it, so several tiles are needed
    // along each axis and they cannot simply be laid edge to edge.
    const int width = 1000, height = 600;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    std::vector<float> image(size_t(width) * height * 3);
    for (float& v : image)
        v = values(random);

    const std::vector<float> same =
        runTiled(image, width, height, 1, [](const std::vector<float>& in, std::vector<float>& out) { out = in; });
    // With a model that returns its input, each pixel must come back bit for bit, whichever tile
    // supplied it. A gap between tiles would leave the -1 the output starts with.
    EXPECT_EQ(std::memcmp(same.data(), image.data(), image.size() * sizeof(float)), 0);

    // A nearest-neighbour doubling in place of the model gives every pixel repeated along both axes.
    const std::vector<float> doubled =
        runTiled(image, width, height, 2, [](const std::vector<float>& in, std::vector<float>& out) {
            // The output tensor is 1024 a side, and halving the coordinates with integer division
            // finds the source pixel: output columns 4 and 5 both read input column 2.
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < 1024; ++y)
                    for (int x = 0; x < 1024; ++x)
                        out[size_t(c) * 1024 * 1024 + y * 1024 + x] = in[size_t(c) * 512 * 512 + (y / 2) * 512 + x / 2];
        });
    // Mismatches are counted instead of asserted one by one, so a misplaced tile gives one failure
    // line and not up to 2000 * 1200 * 3 = 7,200,000 of them.
    size_t mismatches = 0;
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < 2 * width; ++x)
            for (int c = 0; c < 3; ++c)
                mismatches += std::bit_cast<uint32_t>(doubled[(size_t(y) * 2 * width + x) * 3 + c]) !=
                              std::bit_cast<uint32_t>(image[(size_t(y / 2) * width + x / 2) * 3 + c]);
    EXPECT_EQ(mismatches, 0u);
}
