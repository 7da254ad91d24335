/*
 * Checks what a plot adds to the Gizmo layer of a PrimitiveDraw and which ranges it writes back
 * into the caller's style. The tests describe a series by pointers to its columns, draw it, and
 * then take the flat vertex list apart again, knowing the order in which box, spheres and lines
 * are added. They cover ring buffers, packed and padded records, samples without a sphere, and the
 * empty and invalid series. Each test has a fixture of its own, so the layer holds the vertices of
 * one plot.
 */
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/devui/Plot.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/math/Color.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

constexpr uint32_t kRed = 0xff0000ffu;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kGrey = 0xff808080u;

/// What a plot put in its layer, read back in drawing order: the box, then for each sample its sphere and the line
/// that reaches it.
struct Drawn {
    std::vector<Vec3> boxCorners;
    // The mean of the positions of a sphere's vertices.
    std::vector<Vec3> sphereCentres;
    std::vector<uint32_t> sphereColours;
    // From the earlier sample to the later one, so n samples give n - 1 lines.
    std::vector<std::pair<Vec3, Vec3>> lines;
};

class Plots : public testing::Test {
protected:
    // Measures one sphere in a separate PrimitiveDraw, so that the tests depend on no fixed
    // tessellation and the layer under test stays untouched.
    size_t sphereVertexCount() {
        PrimitiveDraw reference{fonts};
        reference.addSphere({}, 1, {}, {1, 1, 1, 1}, DebugDrawPass::Gizmo);
        return reference.lists().layer(DebugDrawPass::Gizmo).vertices.size();
    }

    // The flags must match the colours set in the style, because they decide how many vertices are
    // taken for each part; a wrong flag shifts everything read after it. It also expects a sphere
    // for every sample, so it does not suit a series in which some samples have none. Too few
    // vertices make at() throw, and too many fail the check at the end.
    Drawn read(bool box, bool spheres, bool lines, size_t samples) {
        const std::vector<PrimitiveVertex>& vertices = draw.lists().layer(DebugDrawPass::Gizmo).vertices;
        const size_t perSphere = sphereVertexCount();
        Drawn drawn;
        size_t next = 0;
        if (box) {
            for (size_t corner = 0; corner < 8; ++corner)
                drawn.boxCorners.push_back(vertices.at(next++).position);
        }
        for (size_t sample = 0; sample < samples; ++sample) {
            if (spheres) {
                Vec3 sum{};
                for (size_t vertex = 0; vertex < perSphere; ++vertex)
                    sum += vertices.at(next + vertex).position;
                drawn.sphereCentres.push_back(sum / float(perSphere));
                drawn.sphereColours.push_back(vertices.at(next).color);
                next += perSphere;
            }
            // The first sample has nothing before it to be joined to.
            if (lines && sample > 0) {
                drawn.lines.emplace_back(vertices.at(next).position, vertices.at(next + 1).position);
                next += 2;
            }
        }
        EXPECT_EQ(next, vertices.size()) << "more was drawn than the plot's parts";
        return drawn;
    }

    // Declared before draw, which is constructed from it; members are built in this order and
    // destroyed in reverse.
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
};

void expectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// The colours are set, so it is the count of 0 that keeps even the box from being drawn. The
// ranges stay unset, which leaves them free to be fitted to a later series.
TEST_F(Plots, AnEmptySeriesDrawsNothingAndLeavesTheStyle) {
    const float x = 1;
    PlotStyle style{.boxColor = kWhite, .pointColor = kRed, .lineColor = kWhite};
    Plot::draw(draw, {.x = &x, .count = 0}, style);
    EXPECT_TRUE(draw.lists().layer(DebugDrawPass::Gizmo).vertices.empty());
    EXPECT_FALSE(style.x.isSet());
    EXPECT_FALSE(style.abscissa.isSet());
}

TEST_F(Plots, ARingIsDrawnFromItsOldestRecordAndXAloneSpreadsOverTheBox) {
    // Values 0..7 in records 0..7, the oldest at record 5.
    std::array<float, 8> values{};
    for (size_t record = 0; record < values.size(); ++record)
        values[record] = float(record);
    PlotStyle style{.boxX = {0, 7}, .boxY = {0, 1}, .pointColor = kRed, .lineColor = kWhite};
    // Record first + i, wrapped at count, is sample i: with first 5, sample 2 is record 7 and
    // sample 3 is record 0.
    Plot::draw(draw, {.x = values.data(), .count = 8, .first = 5}, style);

    const Drawn drawn = read(false, true, true, 8);
    const std::array<float, 8> order{5, 6, 7, 0, 1, 2, 3, 4};
    // The x column is plotted upwards here: its fitted range 0 to 7 maps to the box's 0 to 1, so
    // the first sample, 5, lies at height 5/7.
    for (size_t sample = 0; sample < 8; ++sample) {
        // Without an abscissa column the samples are evenly spread, first at the box's left, last at its right.
        expectNear(drawn.sphereCentres[sample], {float(sample), order[sample] / 7.f, 0});
        EXPECT_EQ(drawn.sphereColours[sample], kRed);
    }
    for (size_t line = 0; line < 7; ++line) {
        expectNear(drawn.lines[line].first, drawn.sphereCentres[line]);
        expectNear(drawn.lines[line].second, drawn.sphereCentres[line + 1]);
    }
    // The fitted ranges come back to the caller; the box z extent goes flat without a z column.
    EXPECT_EQ(style.x.min, 0);
    EXPECT_EQ(style.x.max, 7);
    EXPECT_EQ(style.abscissa.min, 0);
    EXPECT_EQ(style.abscissa.max, 7);
    EXPECT_EQ(style.boxZ.min, 0);
    EXPECT_EQ(style.boxZ.max, 0);
}

TEST_F(Plots, PackedRecordsWithAColourColumnAndABoxInDataUnits) {
    struct Record {
        float x, y;
        uint32_t color;
    };
    // No padding may creep in, because the series below gives no stride and counts on its three
    // 4-byte columns filling the record.
    static_assert(sizeof(Record) == 12);
    const std::array<Record, 3> records{{{2, 10, kRed}, {4, 30, kGrey}, {3, 20, 0}}};
    const PlotSeries series{.x = &records[0].x, .y = &records[0].y, .color = &records[0].color, .count = 3};
    EXPECT_EQ(series.recordStride(), 12u);

    // Box extents given as one value become the data's ranges, so samples land at their own coordinates.
    PlotStyle style{.boxZ = {5, 6}, .boxColor = kWhite, .pointColor = kWhite, .lineColor = kWhite};
    Plot::draw(draw, series, style);
    // A sample whose colour is 0 gets no sphere, but the polyline still reaches it.
    const std::vector<PrimitiveVertex>& vertices = draw.lists().layer(DebugDrawPass::Gizmo).vertices;
    // Eight box corners, two spheres, and two lines of two vertices each. The vertices are counted
    // by hand because read() would look for a third sphere.
    EXPECT_EQ(vertices.size(), 8 + 2 * sphereVertexCount() + 2 * 2);
    EXPECT_EQ(style.boxX.min, 2);
    EXPECT_EQ(style.boxX.max, 4);
    EXPECT_EQ(style.boxY.min, 10);
    EXPECT_EQ(style.boxY.max, 30);
    // The caller's 5 to 6 is overwritten, as the series has no z column.
    EXPECT_EQ(style.boxZ.max, 0);
    const Vec3 last = vertices.back().position;
    expectNear(last, {3, 20, 0});
    // The third sample has no sphere, so the first line comes right after the first two spheres
    // and starts at the first sample.
    expectNear(vertices.at(8 + 2 * sphereVertexCount()).position, {2, 10, 0});
}

TEST_F(Plots, APointColourOfZeroDrawsOnlyTheLineAndAnXYZTrailKeepsItsPlace) {
    const std::array<std::array<float, 3>, 3> trail{{{1, 2, 3}, {2, 4, 6}, {0, 0, 0}}};
    PlotStyle style{.lineColor = kGrey};
    // No box extents are given, so they are fitted to the data and the trail comes out at its own
    // coordinates.
    Plot::draw(draw, {.x = &trail[0][0], .y = &trail[0][1], .z = &trail[0][2], .count = 3}, style);
    const Drawn drawn = read(false, false, true, 3);
    ASSERT_EQ(drawn.lines.size(), 2u);
    expectNear(drawn.lines[0].first, {1, 2, 3});
    expectNear(drawn.lines[0].second, {2, 4, 6});
    expectNear(drawn.lines[1].second, {0, 0, 0});
    // The expected colour goes through the same unpacking and packing, so the check does not rest
    // on that round trip giving back kGrey exactly.
    EXPECT_EQ(draw.lists().layer(DebugDrawPass::Gizmo).vertices[0].color, packColorRGBA8(unpackColorRGBA8(kGrey)));
}

TEST_F(Plots, AnAbscissaColumnPlacesSamplesByTime) {
    struct Record {
        float value;
        double time;
    };
    const std::array<Record, 3> records{{{0, 10}, {1, 11}, {0.5f, 14}}};
    PlotStyle style{.boxX = {0, 1}, .boxY = {0, 1}, .lineColor = kWhite};
    // The stride is given because a double after a float can leave padding in the record, which
    // the column sizes alone do not tell.
    Plot::draw(draw, {.x = &records[0].value, .abscissa = &records[0].time, .count = 3, .stride = sizeof(Record)},
               style);
    const Drawn drawn = read(false, false, true, 3);
    // Time 11 in the range 10 to 14 lies at (11 - 10) / 4 = 0.25 of the box's width; evenly spread
    // samples would have put it at 0.5.
    expectNear(drawn.lines[0].second, {0.25f, 1, 0});
    expectNear(drawn.lines[1].second, {1, 0.5f, 0});
    EXPECT_EQ(style.abscissa.min, 10);
    EXPECT_EQ(style.abscissa.max, 14);
}

TEST_F(Plots, ASeriesWithoutXIsReportedAndDrawnAsZeros) {
    const std::array<float, 2> y{1, 2};
    PlotStyle style{.boxX = {0, 1}, .boxY = {0, 1}, .lineColor = kWhite};
    {
        // Kept in a block of its own so that it covers the draw call and nothing after it.
        test::ExpectAssertion invalid("Plot: Invalid data type, must be X, XY, or XYZ", 1);
        Plot::draw(draw, {.y = y.data(), .count = 2}, style);
    }
    const Drawn drawn = read(false, false, true, 2);
    // The x values taken as 0 over an unset range of 0..0 give positions that are not numbers, passed on as they are.
    ASSERT_EQ(drawn.lines.size(), 1u);
    // The missing column is plotted upwards, so it is y that becomes (0 - 0) / (0 - 0).
    EXPECT_TRUE(std::isnan(drawn.lines[0].first.y));
    EXPECT_TRUE(std::isnan(drawn.lines[0].second.y));
}

} // namespace
} // namespace morvane
