#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/SculptCommand.h"
#include "editor/tools/surface/CreaseTool.h"
#include "editor/tools/tests/CpuAlphas.h"
#include "editor/tools/tests/SlabFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/image/ImageFile.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(CreaseAlpha, IsASixteenBitBellWithABlackBorderAndASharpRidgeDownItsMiddle) {
    const std::optional<std::string> file = CreaseTool::alphaPath().readAll();
    ASSERT_TRUE(file);
    const Image image = decodeImage(std::as_bytes(std::span(*file)), ImageChannels::Grey);
    ASSERT_EQ(image.format(), PixelFormat::R16);
    ASSERT_EQ(image.width(), 1024u);
    ASSERT_EQ(image.height(), 1024u);
    const CpuHeightProjector alpha(image);
    for (const Vec2 corner : {Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(1, 1), Vec2(0.5f, 0.001f), Vec2(0.001f, 0.5f)})
        EXPECT_EQ(alpha.sample(corner), 0) << corner.x << ", " << corner.y;
    EXPECT_NEAR(alpha.sample({0.5f, 0.5f}), 1, 0.01f);
    // Along the ridge the height falls as the bell (1 - r^2)^2 does, which ends just inside the border; across it, also
    // as the ridge's e^(-3.5 |x|).
    const float along = alpha.sample({0.5f, 0.75f}), across = alpha.sample({0.75f, 0.5f});
    const float bell = std::pow(1 - 0.25f / (0.99f * 0.99f), 2.0f);
    EXPECT_NEAR(along, bell, 0.005f);
    EXPECT_NEAR(across, bell * std::exp(-1.75f), 0.005f);
    // The ridge is a crease, not a round top: the slope next to it is as steep as anywhere.
    EXPECT_GT(alpha.sample({0.5f, 0.5f}) - alpha.sample({0.51f, 0.5f}), 0.06f);
}

TEST(CreaseAlpha, IsMadeFromTheAlphaAloneWithoutAThumbnail) {
    struct Handed {
        bool alpha = false;
        bool thumbnail = false;
    };
    std::optional<Handed> handed;
    const BrushAlphaMaker::Override maker{[&](const AlphaImage& image) {
        handed = Handed{.alpha = image.alpha != nullptr, .thumbnail = image.thumbnail != nullptr};
        return BrushAlpha{};
    }};
    const CreaseTool tool;
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->alpha);
    EXPECT_FALSE(handed->thumbnail);
}

/// The crease's round brush has the surface tools' radius.
struct Creasing : CpuAlphas, testing::Test, SlabFixture {
    Creasing() { selectAtFullStrength(ToolName::Crease); }

    /// How far the face stands out of its plane at (x, z) of the scene, from where the distances cross zero.
    float liftAt(float x, float z) const {
        const SculptLevelSet& levelSet = graph.getForm(activeLayer())->layer->levelSet();
        const float voxels = stateOf(activeLayer()).resolution;
        const int column = int(std::lround(x * voxels)), row = int(std::lround(z * voxels));
        constexpr float kReach = 0.03f;
        const int from = int(std::floor((-kFace - kReach) * voxels)), to = int(std::ceil((-kFace + kReach) * voxels));
        for (int y = from; y < to; ++y) {
            const float outside = levelSet.getDistance({column, y, row}),
                        inside = levelSet.getDistance({column, y + 1, row});
            if (outside > 0 && inside <= 0) return -(float(y) + outside / (outside - inside)) / voxels - kFace;
        }
        ADD_FAILURE() << "no face at " << x << ", " << z;
        return 0;
    }
};

TEST_F(Creasing, ADabLiftsARidgeAlongTheStrokeByTheAlphaAndUndoesInOneStep) {
    ASSERT_EQ(toolName(), ToolName::Crease);
    ASSERT_TRUE(static_cast<CreaseTool&>(tool()).alpha());
    const uint64_t slab = blocksFingerprint();
    const size_t steps = editor.undoStack().top();
    oneDab();
    // At full strength the centre rises by 0.32 of half the radius times the alpha there, which is all but 1.
    EXPECT_NEAR(liftAt(0, 0), 0.32f * kRadius / 2, kVoxel / 2);
    // The dab's y axis runs along the stroke, and so does the ridge: half a radius along it the surface stands far
    // higher than half a radius across it, where the ridge's own fall e^(-1.75) comes on top of the bell's.
    const float along = (liftAt(kRadius / 2, 0) + liftAt(-kRadius / 2, 0)) / 2;
    const float across = (liftAt(0, kRadius / 2) + liftAt(0, -kRadius / 2)) / 2;
    EXPECT_GT(along, 2.5f * across);
    EXPECT_GT(across, -kVoxel / 4);
    EXPECT_NEAR(liftAt(0, 2 * kRadius), 0, kVoxel / 4);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(blocksFingerprint(), slab);
}

TEST_F(Creasing, InSubModeADabCutsAGrooveAsDeep) {
    g_signals.raise(Signal::SwitchToolPolarity);
    runInput();
    ASSERT_EQ(static_cast<CreaseTool&>(tool()).polarityInverted, 1);
    oneDab();
    EXPECT_NEAR(liftAt(0, 0), -0.32f * kRadius / 2, kVoxel / 2);
}

TEST_F(Creasing, AStrokeLaysItsDabsAtTheSpacingAndNoneWhileTheBrushStandsStill) {
    const uint64_t slab = blocksFingerprint();
    user.moveTo(pixelAt({0, -kFace, 0}));
    frames(1);
    user.press(MouseButton::Left);
    frames(20);
    EXPECT_EQ(blocksFingerprint(), slab);
    // Ten frames of a tenth of the radius each: a dab in each, so the ridge runs the whole way.
    for (int step = 1; step <= 10; ++step) {
        user.moveTo(pixelAt({float(step) * kRadius / 10, -kFace, 0}));
        frames(1);
    }
    user.release(MouseButton::Left);
    runInput();
    // Along its middle the ridge stands higher than one dab lifts: the dabs overlap.
    EXPECT_GT(liftAt(kRadius / 2, 0), 0.32f * kRadius / 2);
    EXPECT_GT(liftAt(kRadius / 2, 0), 2.5f * liftAt(kRadius / 2, kRadius / 2));
}

/// The crease dabs that a stroke sends to the sculpt thread, in their order.
struct CreaseDabs {
    CreaseDabs() {
        setSculptCommandListener([this](const SculptCommand& command) {
            if (const auto* dab = std::get_if<SurfaceDeformationCmd>(&command)) descs.push_back(dab->desc);
        });
    }
    ~CreaseDabs() { setSculptCommandListener({}); }
    std::vector<SurfaceDeformation::Desc> descs;
};

TEST_F(Creasing, OnTheSurfaceEachDabTurnsItsYAxisBackAlongTheStrokeAndItsAlphaLiesInTheSurface) {
    const uint64_t slab = blocksFingerprint();
    // The stroke one way and then the other, each over the flat slab: the second's dabs are turned by half a turn
    // about the surface's normal.
    for (const float way : {1.0f, -1.0f}) {
        SCOPED_TRACE(way);
        CreaseDabs dabs;
        drag({-way * kRadius / 2, -kFace, 0}, {way * kRadius / 2, -kFace, 0}, 10);
        ASSERT_FALSE(dabs.descs.empty());
        for (const SurfaceDeformation::Desc& desc : dabs.descs) {
            // The brush stands on the surface: its own axes place the deformer and the alpha, not the plane's.
            EXPECT_FALSE(desc.anchorDeformerOnClosestPoint);
            ASSERT_TRUE(desc.heightTexture);
            EXPECT_FALSE(desc.heightTexture->alignToPlane);
            ASSERT_FALSE(desc.deformerPoses.empty());
            const Quat& turn = desc.deformerPoses.front().rotation;
            EXPECT_NEAR(turn.rotate({0, 1, 0}).x, -way, 0.02f);
            EXPECT_NEAR(turn.rotate({0, 0, 1}).y, -1, 0.02f);
        }
        while (blocksFingerprint() != slab && editor.undoStack().canUndo())
            ASSERT_TRUE(editor.undo());
        runInput();
    }
}

TEST_F(Creasing, TheModeSwitchedDuringAStrokeTurnsTheDabsFromTheNextOneOn) {
    CreaseDabs dabs;
    dragAndHold({-kRadius, -kFace, 0}, {0, -kFace, 0}, 10);
    const size_t before = dabs.descs.size();
    ASSERT_GT(before, 0u);
    g_signals.raise(Signal::SwitchToolPolarity);
    for (int step = 1; step <= 10; ++step) {
        user.moveTo(pixelAt({float(step) * kRadius / 10, -kFace, 0}));
        frames(1);
    }
    user.release(MouseButton::Left);
    runInput();
    ASSERT_GT(dabs.descs.size(), before);
    for (size_t dab = 0; dab < dabs.descs.size(); ++dab)
        EXPECT_EQ(dabs.descs[dab].buildupDesc.additive, dab < before) << dab;
}

} // namespace
} // namespace morvane::test
