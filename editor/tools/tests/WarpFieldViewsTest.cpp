#include <gtest/gtest.h>

#include <cmath>

#include "editor/tools/warp/WarpFieldViews.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/math/Quat.h"
#include "sculpt/ops/warp/MoveToolState.h"
#include "sculpt/ops/warp/WarpField.h"

namespace morvane::test {
namespace {

constexpr Vec3 kStart{0.2f, -0.1f, 0.3f};
constexpr Vec3 kSlide{0.05f, 0, 0};
constexpr float kInner = 0.06f, kOuter = 0.1f;

/// A rigid warp of one sphere deformer that slides by `slide`.
MoveToolState sliding(Vec3 slide) {
    MoveToolState state;
    state.ToolUseKelvinlets = false;
    state.ToolInnerOuterRadius = {kInner, kOuter};
    state.ToolStrength = 1;
    state.ToolIntegratorMaxError = 0.1f;
    state.Deformers = {{Pose::fromPosition(kStart), Pose::fromPosition(kStart + slide)}};
    state.ToolNumPoses = 1;
    return state;
}

struct Views : testing::Test {
    const PrimitiveList& opaque() const { return draw.lists().layer(DebugDrawPass::Opaque); }
    Vec3 vertex(size_t index) const { return opaque().vertices[index].position; }
    color4 colorOf(size_t index) const { return unpackColorRGBA8(opaque().vertices[index].color); }
    /// The mean of `count` vertices from `first`: the centre of a sphere drawn there.
    Vec3 centreOf(size_t first, size_t count) const {
        Vec3 sum;
        for (size_t index = first; index < first + count; ++index)
            sum += vertex(index);
        return sum / float(count);
    }

    FontSystem fonts;
    PrimitiveDraw draw{fonts};
};

/// What the lattices should show, counted over their integer steps: the points within `reach` steps of the deformer.
int latticePointsWithin(int first, int end, float reachSquared) {
    int count = 0;
    for (int k = first; k < end; ++k)
        for (int j = first; j < end; ++j)
            for (int l = first; l < end; ++l)
                count += float(k * k + j * j + l * l) <= reachSquared;
    return count;
}

TEST_F(Views, TheDisplacementFieldCarriesWhatTheDeformerHoldsAllTheWayAndLeavesWhatItDoesNotReach) {
    warp::drawDisplacementField({}, sliding(kSlide), draw);
    // Lattice steps are a quarter of the outer radius; within the inner radius points move rigidly, by the slide.
    const float step = 0.25f * kOuter;
    int whole = 0, lines = 0;
    const std::vector<uint32_t>& indices = opaque().lineIndices;
    for (size_t line = 0; line + 1 < indices.size(); line += 2) {
        const Vec3 from = vertex(indices[line]), to = vertex(indices[line + 1]);
        // The discs' rims are far shorter than any displacement that is drawn.
        if (length(to - from) < 1e-3f) continue;
        ++lines;
        const Vec3 offset = (from - kStart) / step;
        EXPECT_NEAR(offset.x, std::round(offset.x), 1e-3f) << "a lattice point";
        EXPECT_LE(length(from - kStart), kOuter);
        EXPECT_LE(to.x - from.x, kSlide.x + 1e-6f);
        EXPECT_NEAR(to.y, from.y, 1e-6f);
        EXPECT_NEAR(to.z, from.z, 1e-6f);
        whole += std::abs(length(to - from) - kSlide.x) < 1e-6f;
        const color4 color = colorOf(indices[line]);
        EXPECT_EQ(color.r, 1);
        EXPECT_EQ(color.g, 0);
    }
    EXPECT_EQ(whole, latticePointsWithin(-8, 8, (kInner / step) * (kInner / step)));
    EXPECT_GT(lines, whole) << "the points between the radii move part of the way";
    EXPECT_LT(lines, latticePointsWithin(-8, 8, 16));
    EXPECT_FALSE(opaque().triangleIndices.empty()) << "a disc at each moved point";

    // A deformer that does not move moves nothing, and nothing is drawn.
    draw.clear();
    warp::drawDisplacementField({}, sliding({}), draw);
    warp::drawHedgehogs({}, sliding({}), draw);
    EXPECT_TRUE(opaque().vertices.empty());
}

TEST_F(Views, EachHedgehogPointsTheWayItsPointMovesFromEveryLatticePointThatTheFalloffReaches) {
    // Carried through a frame that moves and doubles everything.
    const Pose frame{Quat(), {1, 0, 0}, 2};
    warp::drawHedgehogs(frame, sliding(kSlide), draw);
    constexpr size_t kVerticesPerArrow = 7;
    ASSERT_EQ(opaque().vertices.size() % kVerticesPerArrow, 0u);
    const size_t arrows = opaque().vertices.size() / kVerticesPerArrow;
    // Every point nearer than the outer radius moves: a quarter of it apart, 4 steps at most.
    EXPECT_EQ(int(arrows), latticePointsWithin(-4, 4, 15));
    const Vec3 start = frame.transformPoint(kStart);
    for (size_t arrow = 0; arrow < arrows; ++arrow) {
        const Vec3 from = vertex(arrow * kVerticesPerArrow), to = vertex(arrow * kVerticesPerArrow + 1);
        EXPECT_LT(length(from - start), 2 * kOuter);
        EXPECT_NEAR(to.x - from.x, 0.01f, 1e-6f);
        EXPECT_NEAR(to.y, from.y, 1e-6f);
        EXPECT_EQ(colorOf(arrow * kVerticesPerArrow).r, 1);
    }
}

TEST_F(Views, ThePathlinesFollowTheFieldFromDarkBlueAtTheirSeedsToWhiteAtTheirEnds) {
    const MoveToolState state = sliding(kSlide);
    warp::drawPathlines({}, state, draw);
    const std::vector<uint32_t>& indices = opaque().lineIndices;
    ASSERT_FALSE(indices.empty());
    // The seed at the deformer itself is held whole: its path ends where the slide takes it.
    bool centreArrives = false;
    Vec3 previousEnd{-1, -1, -1};
    float previousShade = 0;
    for (size_t line = 0; line + 1 < indices.size(); line += 2) {
        const Vec3 from = vertex(indices[line]), to = vertex(indices[line + 1]);
        EXPECT_LE(length(from - kStart), kOuter + kSlide.x);
        EXPECT_GE(to.x, from.x);
        EXPECT_EQ(from.y, kStart.y) << "the seeds' plane holds the field";
        const color4 color = colorOf(indices[line + 1]);
        EXPECT_EQ(color.r, color.g);
        EXPECT_GE(color.b, color.r);
        // Along one path each segment is whiter than the one before it.
        if (from == previousEnd) EXPECT_GT(color.r, previousShade);
        previousEnd = to;
        previousShade = color.r;
        centreArrives = centreArrives || length(to - (kStart + kSlide)) < 1e-5f;
    }
    EXPECT_TRUE(centreArrives);
    // The seed's own segment starts dark blue.
    EXPECT_LT(colorOf(indices[0]).r, 0.1f);
    EXPECT_GT(colorOf(indices[0]).b, colorOf(indices[0]).r);

    draw.clear();
    warp::drawPathlines({}, sliding({}), draw);
    EXPECT_TRUE(opaque().vertices.empty());
}

TEST_F(Views, TheScrewCurvesMarkerRunsAlongTheScrewAndStartsOverAtItsEnd) {
    const Pose start{Quat(), {0.1f, 0, 0}, 1};
    const Pose end{normalize(quatFromAxisAngle({0, 0, 1}, 1.2f)), {0, 0.1f, 0.05f}, 1.5f};
    size_t sphere = 0;
    {
        PrimitiveDraw one{fonts};
        one.addSphere({}, 1, Mat4::identity(), {1, 1, 1, 1}, DebugDrawPass::Opaque);
        sphere = one.lists().layer(DebugDrawPass::Opaque).vertices.size();
    }
    constexpr size_t kArrow = 7, kCurvePoints = 101;
    const auto marker = [&] { return centreOf(0, sphere); };
    const auto curvePoint = [&](size_t index) { return centreOf(sphere + kArrow + index * sphere, sphere); };

    warp::resetScrewCurveTime();
    warp::drawScrewCurve(start, end, draw);
    ASSERT_EQ(opaque().vertices.size(), sphere + kArrow + kCurvePoints * sphere + 6 * kArrow);
    EXPECT_NEAR(length(marker() - start.position), 0, 1e-3f) << "the marker starts at the start";
    // The screw takes the start's position to the end's, the scales set aside.
    EXPECT_NEAR(length(curvePoint(0) - start.position), 0, 1e-6f);
    EXPECT_NEAR(length(curvePoint(kCurvePoints - 1) - end.position), 0, 1e-5f);
    // Half way along, half the rigid motion, as its exponential map halves it.
    Pose rigidEnd = end;
    rigidEnd.scale = 1;
    const Vec3 halfway = curvePoint(50);
    const Vec3 half = (rigidEnd * start.inverse()).fractionalPower(1, 2).transformPoint(start.position);
    EXPECT_NEAR(length(halfway - half), 0, 1e-5f);

    // Frame by frame the marker runs on along the curve, a hundredth of it each time, then starts over.
    int frames = 1;
    while (warp::screwCurveTime() > 0 && frames < 200) {
        const float time = warp::screwCurveTime();
        draw.clear();
        warp::drawScrewCurve(start, end, draw);
        ++frames;
        if (time == 0.5f || std::abs(time - 0.5f) < 0.005f)
            EXPECT_NEAR(length(marker() - halfway), 0, 2e-3f) << "at time " << time;
    }
    EXPECT_GE(frames, 100);
    EXPECT_LE(frames, 101);
    draw.clear();
    warp::drawScrewCurve(start, end, draw);
    EXPECT_NEAR(length(marker() - start.position), 0, 1e-3f);
}

TEST(WorldSpaceToolTransforms, AFieldThatIsNotFiniteEndsItsIntegrationAndReturns) {
    MoveToolState state = sliding(kSlide);
    state.Deformers[0].endPose.position.x = std::nanf("");
    for (const bool elastic : {false, true}) {
        state.ToolUseKelvinlets = elastic;
        const warp::WorldSpaceToolTransforms field = warp::makeWorldSpaceToolTransforms({}, state, 1);
        // Between the radii, where the integration runs, and the point where the path begins.
        field.movePoint(kStart + Vec3(0.08f, 0, 0));
        std::vector<Vec3> path;
        const float weights[] = {0.5f};
        field.trace(kStart, 1, weights, path);
        EXPECT_LE(path.size(), 100u) << "no step is shorter than a hundredth";
    }
}

} // namespace
} // namespace morvane::test
