#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/SculptCommand.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/surface/FlattenTool.h"
#include "editor/tools/surface/SmoothTool.h"
#include "editor/tools/tests/SlabFixture.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "ui/theme/SvgIcon.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The surface tools' two brushes, in the order of their palette.
constexpr int32_t kSquare = 0, kCircle = 1;

struct SurfaceTools : testing::Test, SlabFixture {
    /// Of the active layer's form as it is now: an edit may have given the layer a new form.
    float distanceAt(Vec3i voxel) const { return graph.getForm(activeLayer())->layer->levelSet().getDistance(voxel); }
};

TEST_F(SurfaceTools, EachSurfaceToolIsReachableByItsSignalAndRidesTheSurface) {
    for (const ToolName name : {ToolName::Raise, ToolName::Buildup, ToolName::Inflate, ToolName::Paint}) {
        g_signals.raise({Signal::ChangeTool, name});
        runInput();
        EXPECT_EQ(toolName(), name);
        EXPECT_EQ(toolShared().placementMode(), PlacementMode::Surface) << int(name);
        EXPECT_NE(tool().iconId(), 0);
    }
}

TEST_F(SurfaceTools, EveryToolShowsTheIconOfItsIdentity) {
    // The icon ids are the icon set's numbers, which the palettes and the controllers share.
    const std::pair<ToolName, int> icons[] = {
        {ToolName::Move, 182},          {ToolName::Morvane, 28},  {ToolName::Erase, 174},  {ToolName::ElasticWarp, 194},
        {ToolName::InelasticWarp, 195}, {ToolName::Paint, 110},   {ToolName::Smooth, 183}, {ToolName::Buildup, 171},
        {ToolName::Crease, 172},        {ToolName::Inflate, 176}, {ToolName::Split, 184},  {ToolName::Crop, 173},
        {ToolName::Flatten, 175},       {ToolName::Raise, 180}};
    for (const auto& [name, icon] : icons)
        EXPECT_EQ(coordinator->tool(name)->iconId(), icon) << enumName(name);
}

TEST_F(SurfaceTools, TheSurfaceToolsBrushIsASquareOrACircleOnTheSurfaceTheSquareChosen) {
    for (const ToolName name :
         {ToolName::Raise, ToolName::Buildup, ToolName::Inflate, ToolName::Paint, ToolName::Flatten}) {
        SCOPED_TRACE(enumName(name));
        const std::optional<BrushState*> brush = coordinator->tool(name)->brushState();
        ASSERT_TRUE(brush && *brush);
        const std::vector<BrushShapeEntry>& entries = (*brush)->primitives();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].primClass, PrimClass::Cuboid);
        EXPECT_STREQ(entries[0].name.text(), "Square");
        EXPECT_EQ(SvgIcon(entries[0].icon), SvgIcon::ShapeSquareNew);
        EXPECT_EQ(entries[1].primClass, PrimClass::Ellipsoid);
        EXPECT_STREQ(entries[1].name.text(), "Circle");
        EXPECT_EQ(SvgIcon(entries[1].icon), SvgIcon::ShapeCircleNew);
        EXPECT_EQ((*brush)->selectedPrimitive(), kSquare);
    }
}

TEST_F(SurfaceTools, TheWarpAndCreaseBrushesNameTheShapesOfTheirFalloffAndEveryPaletteNameIsTranslated) {
    struct Entry {
        PrimClass kind;
        const char* label;
        SvgIcon icon;
    };
    const Entry sphere{PrimClass::Ellipsoid, "Literal.ShapeSphere", SvgIcon::ShapeSphere};
    const struct {
        ToolName tool;
        std::vector<Entry> entries;
    } palettes[] = {
        {ToolName::InelasticWarp,
         {sphere,
          {PrimClass::Cuboid, "Literal.ShapeCube", SvgIcon::ShapeCube},
          {PrimClass::Capsule, "Literal.ShapeCapsule", SvgIcon::ShapeCapsule}}},
        {ToolName::ElasticWarp, {sphere}},
        {ToolName::Crease, {sphere}},
    };
    for (const auto& [name, expected] : palettes) {
        SCOPED_TRACE(enumName(name));
        const std::optional<BrushState*> brush = coordinator->tool(name)->brushState();
        ASSERT_TRUE(brush && *brush);
        const std::vector<BrushShapeEntry>& entries = (*brush)->primitives();
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].primClass, expected[i].kind) << i;
            EXPECT_STREQ(entries[i].name.id(), expected[i].label) << i;
            EXPECT_EQ(SvgIcon(entries[i].icon), expected[i].icon) << i;
        }
        EXPECT_EQ((*brush)->selectedPrimitive(), 0);
    }

    // A button whose name has no text would show its id.
    const wqt::LoadedLanguage& english = wqt::ensureLanguage(wq::Language::enUS);
    for (size_t index = 0; index < kToolNameCount; ++index) {
        const ToolName name = ToolName(index);
        Tool* tool = coordinator->tool(name);
        ASSERT_TRUE(tool) << enumName(name);
        const std::optional<BrushState*> brush = tool->brushState();
        if (!brush || !*brush) continue;
        for (const BrushShapeEntry& entry : (*brush)->primitives())
            EXPECT_TRUE(english.contains(entry.name.id())) << enumName(name) << ": " << entry.name.id();
    }
}

TEST_F(SurfaceTools, ARaiseDabLiftsTheFaceByAThirdOfHalfTheRadiusAndUndoesExactly) {
    selectAtFullStrength(ToolName::Raise);
    const uint64_t slab = blocksFingerprint();
    const size_t steps = editor.undoStack().top();
    oneDab();
    // The strength of a dab is 0.32 of the setting, and a raise at full strength lifts by half the radius.
    EXPECT_NEAR(surfaceBounds().min.y, -kFace - 0.32f * kRadius / 2, kVoxel / 2);
    EXPECT_NEAR(surfaceBounds().max.y, kFace, kVoxel / 2);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(blocksFingerprint(), slab);
}

TEST_F(SurfaceTools, TheSquareBrushRaisesTheCornersOfItsFootprintAndTheCircleOrARoundedSquareOnlyWithinItsRadius) {
    selectAtFullStrength(ToolName::Raise);
    BrushState& brush = **tool().brushState();
    const float voxels = stateOf(activeLayer()).resolution;
    // Two voxels before the face: inside once a dab lifted the face there.
    const auto liftedAt = [&](float x, float z) {
        return distanceAt(Vec3i(int(std::lround(x * voxels)), int(std::lround(-kFace * voxels)) - 2,
                                int(std::lround(z * voxels)))) < 0;
    };
    // Beyond the hardness radius of both, but inside the square's box and outside the circle.
    constexpr float kNear = 0.8f * kRadius, kFar = 1.1f * kRadius;
    // A rounded box dabs round, as every shape but the plain box does.
    const struct {
        int entry;
        float round;
        bool edge, corner, beyond;
    } cases[] = {
        {kSquare, 0, true, true, false}, {kSquare, 0.5f, true, false, false}, {kCircle, 0, true, false, false}};
    for (const auto& [entry, round, edge, corner, beyond] : cases) {
        brush.selectPrimitive(entry);
        brush.shapeParams()->round = round;
        oneDab();
        EXPECT_EQ(liftedAt(kNear, 0), edge) << entry << round;
        EXPECT_EQ(liftedAt(kNear, kNear), corner) << entry << round;
        EXPECT_EQ(liftedAt(-kNear, -kNear), corner) << entry << round;
        EXPECT_EQ(liftedAt(kFar, kFar), beyond) << entry << round;
        ASSERT_TRUE(editor.undo());
    }
}

TEST_F(SurfaceTools, EachToolsDabIsOneUndoStepAndOneUndoPutsBackEveryVoxel) {
    // Flatten and smooth have nothing to do on a flat face, and paint never moves it; the others lift it.
    const struct {
        ToolName tool;
        bool lifts;
    } cases[] = {{ToolName::Raise, true},  {ToolName::Buildup, true},  {ToolName::Inflate, true},
                 {ToolName::Crease, true}, {ToolName::Flatten, false}, {ToolName::Smooth, false},
                 {ToolName::Paint, false}};
    toolShared().setColorRgb({0.1f, 0.8f, 0.2f});
    for (const auto& [name, lifts] : cases) {
        selectAtFullStrength(name);
        const uint64_t slab = blocksFingerprint();
        const double volume = activeVolume();
        const size_t steps = editor.undoStack().top();
        oneDab();
        EXPECT_EQ(editor.undoStack().top(), steps + 1) << int(name);
        if (lifts) {
            EXPECT_LT(surfaceBounds().min.y, -kFace - 2 * kVoxel) << int(name);
            EXPECT_GT(activeVolume(), volume) << int(name);
        } else {
            EXPECT_NEAR(surfaceBounds().min.y, -kFace, kVoxel / 4) << int(name);
        }
        EXPECT_NEAR(surfaceBounds().max.y, kFace, kVoxel / 2) << int(name);
        ASSERT_TRUE(editor.undo());
        EXPECT_EQ(blocksFingerprint(), slab) << int(name);
        EXPECT_EQ(editor.undoStack().top(), steps) << int(name);
    }
}

TEST_F(SurfaceTools, ASingleDabGrowsWithTheDragFromThePressPointAndLiftsOnlyOnce) {
    selectAtFullStrength(ToolName::Raise);
    coordinator->single.setForTool(ToolName::Raise, true);
    constexpr float kDrag = 0.04f;
    drag({0, -kFace, 0}, {kDrag, -kFace, 0}, 8);
    // Each frame puts the layer back before the dab, so only the last one, of the drag's radius, stays.
    const Aabb3f bounds = surfaceBounds();
    EXPECT_NEAR(bounds.min.y, -kFace - 0.32f * kDrag / 2, kVoxel);
    // Far beyond the drag's radius the face stayed.
    EXPECT_NEAR(distanceAt(Vec3i(int(-3 * kDrag / kVoxel), int(std::lround(-kFace / kVoxel)), 0)), 0, 0.25f);
}

TEST_F(SurfaceTools, AStrokeThatOutrunsTheFramesRaisesTheWholeWayAndNotOnlyWhereTheFramesFoundIt) {
    selectAtFullStrength(ToolName::Raise);
    // Two brush widths and more in each frame.
    constexpr float kReach = 0.25f;
    drag({-kReach, -kFace, 0}, {kReach, -kFace, 0}, 2);
    // A quarter of a dab's lift before the face.
    const int raised = int(std::lround(-(kFace + 0.32f * kRadius / 8) / kVoxel));
    for (const float x : {-0.2f, -0.15f, -0.1f, 0.05f, 0.1f, 0.15f})
        EXPECT_LT(distanceAt(Vec3i(int(std::lround(x / kVoxel)), raised, 0)), 0) << x;
}

TEST_F(SurfaceTools, ASculptThreadThatFallsBehindIsGivenNoMoreDabsThanItDoesInAFrameOrTwo) {
    selectAtFullStrength(ToolName::Raise);
    auto& surface = static_cast<SurfaceTool&>(tool());
    // Back and forth over three brush widths in each move.
    float x = -0.1f;
    const auto moveOn = [&] {
        x = -x;
        user.moveTo(pixelAt({x, -kFace, 0}));
    };
    dragAndHold({x, -kFace, 0}, {x, -kFace, 0}, 1);
    moveOn();
    frames(1);
    const int fastDabs = surface.unfinishedDabs();
    ASSERT_GT(fastDabs, 2);

    // The sculpt thread takes two seconds over these dabs.
    std::atomic<bool> finish = false;
    runtime.manager().enqueue([&finish] {
        while (!finish)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    frameSeconds = 0.5;
    for (int frame = 0; frame < 4; ++frame)
        this->frame();
    finish = true;
    frameSeconds = 1.0 / 60;

    // The way is as long as before, but one dab is all that the thread can do in two frames.
    moveOn();
    frames(1);
    EXPECT_EQ(surface.unfinishedDabs(), 1);
    // While it keeps up, it is given more again.
    for (int frame = 0; frame < 5; ++frame) {
        moveOn();
        frames(1);
    }
    EXPECT_EQ(surface.unfinishedDabs(), fastDabs);
    user.release(MouseButton::Left);
    runInput();
}

TEST_F(SurfaceTools, InSubModeARaiseDabLowersTheFaceAsFar) {
    selectAtFullStrength(ToolName::Raise);
    g_signals.raise(Signal::SwitchToolPolarity);
    runInput();
    auto& surface = static_cast<SurfaceTool&>(tool());
    ASSERT_EQ(surface.polarityInverted, 1);
    oneDab();
    // The dent lies inside the slab; the far face and the bounds stay.
    EXPECT_NEAR(surfaceBounds().min.y, -kFace, kVoxel / 2);
    const SculptState& state = stateOf(activeLayer());
    const float lowered = -(kFace - 0.32f * kRadius / 2) * state.resolution;
    EXPECT_NEAR(graph.getForm(activeLayer())->layer->levelSet().getDistance(Vec3i(0, int(std::lround(lowered)), 0)), 0,
                0.5f);
}

TEST_F(SurfaceTools, TheCursorTurnsRedInSubModeAndWhiteAgainInAddModeOnTheSurfaceAndOnTheGizmo) {
    selectAtFullStrength(ToolName::Raise);
    auto& surface = static_cast<SurfaceTool&>(tool());
    const VisualManager& visuals = coordinator->visuals();
    const color4 white{1, 1, 1, 0.75f}, red{0.8f, 0.2f, 0.2f, 0.75f};
    user.moveTo(pixelAt({0, -kFace, 0}));
    frames(3);
    ASSERT_EQ(toolShared().placementMode(), PlacementMode::Surface);
    ASSERT_FALSE(visuals.shapes.empty()) << "the cursor shows while hovering";
    // On the surface only the outline shows.
    EXPECT_EQ(visuals.removeColor, srgbToLinear(color4(0, 0, 0, 0)));
    EXPECT_EQ(visuals.secondRemoveColor, srgbToLinear(white));
    g_signals.raise(Signal::SwitchToolPolarity);
    frames(2);
    ASSERT_EQ(surface.polarityInverted, 1);
    EXPECT_EQ(visuals.secondRemoveColor, srgbToLinear(red));

    // On the gizmo the brush shows filled too, faintly, and more strongly in red.
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Gizmo});
    frames(2);
    ASSERT_EQ(toolShared().placementMode(), PlacementMode::Gizmo);
    EXPECT_EQ(visuals.removeColor, srgbToLinear(color4(0.8f, 0.2f, 0.2f, 0.25f)));
    EXPECT_EQ(visuals.secondRemoveColor, srgbToLinear(red));
    g_signals.raise(Signal::SwitchToolPolarity);
    frames(2);
    ASSERT_EQ(surface.polarityInverted, 0);
    EXPECT_EQ(visuals.removeColor, srgbToLinear(color4(1, 1, 1, 0.125f)));
    EXPECT_EQ(visuals.secondRemoveColor, srgbToLinear(white));
}

TEST_F(SurfaceTools, PaintRecoloursWithoutMovingTheSurface) {
    selectAtFullStrength(ToolName::Paint);
    toolShared().setColorRgb({0.1f, 0.8f, 0.2f});
    const Aabb3f before = surfaceBounds();
    const uint64_t slab = blocksFingerprint();
    oneDab();
    EXPECT_NE(blocksFingerprint(), slab);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(surfaceBounds().min[axis], before.min[axis], kVoxel / 4) << axis;
        EXPECT_NEAR(surfaceBounds().max[axis], before.max[axis], kVoxel / 4) << axis;
    }
}

TEST_F(SurfaceTools, APressThatDoesNotMovePlacesNoDab) {
    selectAtFullStrength(ToolName::Raise);
    const uint64_t slab = blocksFingerprint();
    user.moveTo(pixelAt({0, -kFace, 0}));
    user.press(MouseButton::Left);
    frames(20);
    user.release(MouseButton::Left);
    runInput();
    EXPECT_EQ(blocksFingerprint(), slab);
}

TEST_F(SurfaceTools, OnAMirroredLayerEachToolDabsItsMirrorImageAsDeep) {
    // Mirrored across the layer's x = 0 plane; the dab lies well clear of it.
    {
        auto undoStep = step("Mirror");
        undoStep->checkpoint();
        graph.setSymmetries(activeLayer(), {.mirrorEnable = true, .mirrorAxis = 0});
    }
    constexpr float kAside = 0.15f;
    const float voxels = stateOf(activeLayer()).resolution;
    const auto faceVoxel = [&](float x) {
        return Vec3i(int(std::lround(x * voxels)), int(std::lround(-kFace * voxels)), 0);
    };
    for (const ToolName tool : {ToolName::Raise, ToolName::Buildup, ToolName::Inflate, ToolName::Crease}) {
        selectAtFullStrength(tool);
        drag({kAside, -kFace, 0}, {kAside + 0.012f, -kFace, 0}, 1);
        // Where the face was is now inside, by how far the dab lifted it.
        const float lifted = distanceAt(faceVoxel(kAside)), mirrored = distanceAt(faceVoxel(-kAside));
        EXPECT_LT(lifted, -1) << int(tool);
        EXPECT_NEAR(mirrored, lifted, 0.25f) << int(tool);
        ASSERT_TRUE(editor.undo());
    }
}

/// A ball of this radius is centred on the face, or cut out of it.
constexpr float kBall = 0.03f;

TEST_F(SurfaceTools, FlatteningDownWithTheCircleLowersABumpAndSparesADent) {
    {
        auto undoStep = step("Bump and dent");
        const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
        const float voxels = stateOf(activeLayer()).resolution;
        form.addMorvane(
            {.shape = SdFunction::makeSphere(kBall * voxels), .pose = Pose::fromPosition(Vec3(0, -kFace, 0) * voxels)});
        form.erase({.shape = SdFunction::makeSphere(kBall * voxels),
                    .pose = Pose::fromPosition(Vec3(0.25f, -kFace, 0) * voxels)});
        form.updateSurface();
    }
    runInput();
    selectAtFullStrength(ToolName::Flatten);
    // The round brush: the square's box gives the dent's rim full weight beyond the circle, and the planes that it
    // measures on the dent's far slope pass below the floor.
    (*tool().brushState())->selectPrimitive(kCircle);
    const float voxels = stateOf(activeLayer()).resolution;
    const Vec3i dentBottom(int(0.25f * voxels), int(std::lround((-kFace + kBall) * voxels)), 0);
    const float dentDepth = distanceAt(dentBottom);
    ASSERT_NEAR(surfaceBounds().min.y, -kFace - kBall, kVoxel);

    for (int pass = 0; pass < 3; ++pass) {
        drag({-0.04f, -kFace, 0}, {0.04f, -kFace, 0}, 10);
        drag({0.21f, -kFace, 0}, {0.29f, -kFace, 0}, 10);
    }
    // The bump is mostly gone. What lay under the plane was not raised: the dent's bottom differs only by what writing
    // the surface back into voxels moves, where flattening towards the plane would have filled it by several voxels.
    EXPECT_GT(surfaceBounds().min.y, -kFace - kBall / 3);
    EXPECT_NEAR(distanceAt(dentBottom), dentDepth, 1.0f);
    EXPECT_GE(editor.undoStack().top(), 6u);
}

TEST_F(SurfaceTools, FlattensFirstDabLandsAtThePressAndPolarityTogglesTheMode) {
    selectAtFullStrength(ToolName::Flatten);
    auto& flatten = static_cast<FlattenTool&>(tool());
    g_signals.raise(Signal::SwitchToolPolarity);
    runInput();
    EXPECT_EQ(flatten.mode, SurfaceDeformation::DeformationMode::FlattenBelow);
    g_signals.raise(Signal::SwitchToolPolarity);
    runInput();
    EXPECT_EQ(flatten.mode, SurfaceDeformation::DeformationMode::FlattenAbove);

    // A dent under a click is filled towards the plane by flattening up at once.
    flatten.mode = SurfaceDeformation::DeformationMode::FlattenBelow;
    {
        auto undoStep = step("Dent");
        const float voxels = stateOf(activeLayer()).resolution;
        const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
        form.erase(
            {.shape = SdFunction::makeSphere(kBall * voxels), .pose = Pose::fromPosition(Vec3(0, -kFace, 0) * voxels)});
        form.updateSurface();
    }
    runInput();
    const uint64_t dented = blocksFingerprint();
    user.moveTo(pixelAt({0, -kFace, 0}));
    frames(1);
    user.press(MouseButton::Left);
    frames(2);
    user.release(MouseButton::Left);
    runInput();
    EXPECT_NE(blocksFingerprint(), dented);
}

TEST_F(SurfaceTools, WhileFlatteningThePlaneShowsAsADiscOfTheBrushesRadius) {
    selectAtFullStrength(ToolName::Flatten);
    auto& flatten = static_cast<FlattenTool&>(tool());
    const auto discsWhilePressed = [&] {
        user.moveTo(pixelAt({0.1f, -kFace, 0}));
        frames(1);
        user.press(MouseButton::Left);
        frames(3);
        std::vector<FlatDisc> discs = coordinator->visuals().discs;
        user.release(MouseButton::Left);
        runInput();
        EXPECT_TRUE(coordinator->visuals().discs.empty()) << "no disc without a stroke";
        return discs;
    };
    std::vector<FlatDisc> discs = discsWhilePressed();
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_NEAR(discs[0].center.y, -kFace, kVoxel);
    EXPECT_NEAR(discs[0].center.x, 0.1f, kRadius);
    EXPECT_NEAR(discs[0].normal.y, -1, 1e-3f);
    EXPECT_EQ(discs[0].radius, kRadius);
    EXPECT_EQ(discs[0].color, color4(0.25f, 0.25f, 0.25f, 0.25f));

    flatten.mode = SurfaceDeformation::DeformationMode::FlattenBelow;
    discs = discsWhilePressed();
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0].color, color4(0.25f, 0, 0, 0.25f));
    flatten.visualizePlane = false;
    EXPECT_TRUE(discsWhilePressed().empty());
}

TEST_F(SurfaceTools, ABusySculptThreadStillShowsTheFlatteningPlaneButHoldsBackThePolarityToggle) {
    selectAtFullStrength(ToolName::Flatten);
    const auto& flatten = static_cast<const FlattenTool&>(tool());
    user.moveTo(pixelAt({0.1f, -kFace, 0}));
    frames(1);
    user.press(MouseButton::Left);
    frames(3);
    ASSERT_EQ(coordinator->visuals().discs.size(), 1u);

    // The toggle comes in a frame that finds the sculpt thread busy with other work.
    std::atomic<bool> finish = false;
    runtime.manager().enqueue([&finish] {
        while (!finish)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    g_signals.raise(Signal::SwitchToolPolarity);
    frame();
    const size_t busyDiscs = coordinator->visuals().discs.size();
    const SurfaceDeformation::DeformationMode busyMode = flatten.mode;
    finish = true;
    user.release(MouseButton::Left);
    runInput();

    EXPECT_EQ(busyDiscs, 1u) << "the plane shows in busy frames too";
    EXPECT_EQ(busyMode, SurfaceDeformation::DeformationMode::FlattenAbove) << "the toggle is skipped while busy";
}

TEST_F(SurfaceTools, WithALayerSelectedThePlaneIsMeasuredOnItAloneAndWithoutOneOnEveryLayer) {
    // A ball of a layer of its own on the slab's face, its flank within the brush's reach.
    constexpr float kBump = 0.06f;
    const NodeRef slab = activeLayer();
    const NodeRef ball = [&] {
        auto undoStep = step("Ball");
        const NodeRef layer = editor.addLayer(undoStep, Pose::fromPosition({0.1f, -kFace, 0}), voxelsPerUnit());
        sculptSphere(undoStep, layer, {}, kBump);
        return layer;
    }();
    selectAtFullStrength(ToolName::Flatten);
    const auto discWhilePressed = [&] {
        user.moveTo(pixelAt({0.1f - kBump - 0.01f, -kFace, 0}));
        frames(1);
        user.press(MouseButton::Left);
        frames(3);
        const std::vector<FlatDisc> discs = coordinator->visuals().discs;
        user.release(MouseButton::Left);
        runInput();
        return discs;
    };
    const struct {
        std::vector<NodeRef> selection;
        bool leans;
    } cases[] = {{{slab}, false}, {{}, true}};
    for (const auto& [selection, leans] : cases) {
        select(selection);
        runInput();
        const std::vector<FlatDisc> discs = discWhilePressed();
        ASSERT_EQ(discs.size(), 1u) << selection.size();
        if (leans) {
            EXPECT_GT(std::abs(discs[0].normal.x), 0.05f) << "the ball's flank is part of the surface";
        } else {
            EXPECT_NEAR(discs[0].normal.y, -1, 1e-3f) << "the ball is not the selected layer's";
            EXPECT_NEAR(discs[0].center.y, -kFace, kVoxel);
        }
        editor.undo();
        runInput();
    }
    EXPECT_TRUE(graph.contains(ball));
}

TEST_F(SurfaceTools, ALockedFlatteningPlaneKeepsTheTiltOfTheStrokesStartAndOnlySlidesUnderTheBrush) {
    // A ball on the face: a plane measured on its flank leans, the plane of the flat face around it does not.
    constexpr float kBump = 0.06f;
    {
        auto undoStep = step("Bump");
        const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
        const float voxels = stateOf(activeLayer()).resolution;
        form.addMorvane({.shape = SdFunction::makeSphere(kBump * voxels),
                         .pose = Pose::fromPosition(Vec3(0.1f, -kFace, 0) * voxels)});
        form.updateSurface();
    }
    runInput();
    selectAtFullStrength(ToolName::Flatten);
    auto& flatten = static_cast<FlattenTool&>(tool());
    // The planes shown while a stroke runs from the flat face onto the ball, and where the brush was in each frame.
    const auto strokeOntoTheBump = [&] {
        std::vector<std::pair<FlatDisc, Vec3>> planes;
        const Vec3 from{-0.15f, -kFace, 0}, to{0.1f, -kFace, 0};
        constexpr int kSteps = 12;
        user.moveTo(pixelAt(from));
        frames(1);
        user.press(MouseButton::Left);
        for (int step = 0; step <= kSteps; ++step) {
            user.moveTo(pixelAt(lerp(from, to, float(step) / kSteps)));
            frames(1);
            for (const FlatDisc& disc : coordinator->visuals().discs)
                planes.emplace_back(disc, toolShared().sceneFromCursor.position);
        }
        user.release(MouseButton::Left);
        runInput();
        return planes;
    };
    const auto mostLean = [](const std::vector<std::pair<FlatDisc, Vec3>>& planes) {
        float lean = 0;
        for (const auto& [disc, brush] : planes)
            lean = std::max(lean, std::abs(disc.normal.x));
        return lean;
    };

    const std::vector<std::pair<FlatDisc, Vec3>> free = strokeOntoTheBump();
    ASSERT_GT(free.size(), 6u);
    EXPECT_GT(mostLean(free), 0.2f) << "the plane measured on the flank leans";
    editor.undo();
    runInput();

    flatten.lockPlane = true;
    const std::vector<std::pair<FlatDisc, Vec3>> locked = strokeOntoTheBump();
    ASSERT_GT(locked.size(), 6u);
    EXPECT_LT(mostLean(locked), 1e-3f);
    // The face's plane throughout, slid along after the brush, up the ball too.
    for (const auto& [disc, brush] : locked) {
        EXPECT_NEAR(disc.normal.y, -1, 1e-3f);
        EXPECT_NEAR(disc.center.y, -kFace, 2 * kVoxel);
        EXPECT_LE(disc.center.x, brush.x + kVoxel);
    }
    EXPECT_GT(locked.back().first.center.x - locked.front().first.center.x, 0.15f);
}

struct Smoothing : testing::Test, ToolsFixture {
    uint64_t blocksFingerprint() const { return fingerprint(stateOf(activeLayer()).blocks); }
    /// The smooth tool on the surface, at full strength whatever the pressure.
    void smoothOnTheSurface() {
        g_signals.raise({Signal::ChangeTool, ToolName::Smooth});
        g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
        runInput();
        ASSERT_EQ(toolName(), ToolName::Smooth);
        coordinator->strength.setForTool(ToolName::Smooth, 1.0f);
        coordinator->pressureMin.setForTool(ToolName::Smooth, 1.0f);
    }
    float distanceAt(Vec3i voxel) const { return graph.getForm(activeLayer())->layer->levelSet().getDistance(voxel); }
};

TEST(SmoothToolSettings, MakingTheSmoothToolTurnsItsNewerSmoothingOnWithSixPassesWhateverTheUserHad) {
    settings::enableNewSmooth.set(false);
    settings::numLaplacianIterations.set(2);
    const SmoothTool smooth;
    EXPECT_TRUE(settings::enableNewSmooth.get());
    EXPECT_EQ(settings::numLaplacianIterations.get(), 6);
    settings::enableNewSmooth.set(settings::enableNewSmooth.defaultValue());
    settings::numLaplacianIterations.set(settings::numLaplacianIterations.defaultValue());
}

TEST_F(Smoothing, AStrokeAlongACubesEdgeRoundsItAndUndoesExactly) {
    user.tap({KeyCode::Space});
    runInput();
    constexpr float kHalf = 0.0625f;
    const float voxels = stateOf(activeLayer()).resolution;
    const uint64_t cube = blocksFingerprint();
    const double volume = activeVolume();
    const int edge = int(kHalf * voxels);
    const Vec3i nearEdge(0, -edge, edge);
    const float before = distanceAt(nearEdge);

    ASSERT_NO_FATAL_FAILURE(smoothOnTheSurface());
    for (int pass = 0; pass < 3; ++pass)
        drag({-0.03f, -kHalf, kHalf * 0.9f}, {0.03f, -kHalf, kHalf * 0.9f}, 10);

    // The edge gave way and took material with it; the far edges stayed square.
    EXPECT_GT(distanceAt(nearEdge), before + 0.3f);
    EXPECT_LT(activeVolume(), volume * 0.999);
    EXPECT_NEAR(distanceAt(Vec3i(0, edge, -edge)), before, 0.25f);
    while (editor.undoStack().canUndo() && blocksFingerprint() != cube)
        ASSERT_TRUE(editor.undo());
    EXPECT_EQ(blocksFingerprint(), cube);
}

TEST_F(Smoothing, EachOccurrenceOfALayerTakesAsManyPassesAsItsOwnScaleAsks) {
    user.tap({KeyCode::Space});
    runInput();
    constexpr float kHalf = 0.0625f;
    const NodeRef layer = activeLayer();
    // A linked copy an eighth as large, away from the stroke: its voxels are finer in the scene.
    constexpr float kCopyScale = 0.125f;
    const NodeRef shown = link(layer);
    const NodeRef copy = graph.createNode(NodeType::Link, graph.parent(shown), graph.linkTarget(shown));
    graph.setLocalPose(copy, {Quat::identity(), {1, 0, 0}, kCopyScale});
    select({});
    frame();

    ASSERT_NO_FATAL_FAILURE(smoothOnTheSurface());

    std::vector<std::pair<float, int>> passesByScale;
    setSculptCommandListener([&](const SculptCommand& command) {
        if (const auto* deformation = std::get_if<SurfaceDeformationCmd>(&command))
            passesByScale.emplace_back(absScale(deformation->sceneFromInstance),
                                       deformation->desc.smoothDesc.numLaplacianIterations);
    });
    drag({-0.03f, -kHalf, kHalf * 0.9f}, {0.03f, -kHalf, kHalf * 0.9f}, 10);
    setSculptCommandListener({});

    // The passes of an application are given for a voxel of 1/512 in the scene; an occurrence whose voxels are finer
    // takes more, up to 100.
    const float voxels = graph.getForm(layer)->getVoxelSize();
    const auto expected = [&](float scale, int applied) {
        return std::min(int(float(applied) * std::max(1.0f, (1.0f / 512) / (scale / voxels))), 100);
    };
    std::set<float> scales;
    for (size_t i = 0; i + 1 < passesByScale.size(); i += 2) {
        // Both occurrences of one application share its passes before the scale is applied.
        const auto& [firstScale, firstPasses] = passesByScale[i];
        const auto& [secondScale, secondPasses] = passesByScale[i + 1];
        scales.insert({firstScale, secondScale});
        const int applied = firstScale == 1 ? firstPasses : secondPasses;
        EXPECT_EQ(firstPasses, expected(firstScale, applied)) << i;
        EXPECT_EQ(secondPasses, expected(secondScale, applied)) << i;
    }
    EXPECT_EQ(scales, (std::set<float>{kCopyScale, 1})) << passesByScale.size() << " deformations";
    EXPECT_NE(expected(kCopyScale, 6), expected(1, 6)) << "the copy's voxels are finer than the reference";
}

/// The smoothing passes that each frame of a held stroke hands to the sculpt thread, 0 for a frame without an
/// application.
struct SmoothingPaces : Smoothing {
    void SetUp() override {
        user.tap({KeyCode::Space});
        runInput();
        ASSERT_NO_FATAL_FAILURE(smoothOnTheSurface());
        setSculptCommandListener([this](const SculptCommand& command) {
            if (const auto* deformation = std::get_if<SurfaceDeformationCmd>(&command))
                passes += deformation->desc.smoothDesc.numLaplacianIterations;
        });
    }
    void TearDown() override { setSculptCommandListener({}); }
    zq::SmoothTool& smooth() { return static_cast<zq::SmoothTool&>(tool()); }
    /// Presses on the cube's face and holds still there.
    void pressOnTheFace() {
        user.moveTo(pixelAt({0, -kHalf, 0}));
        frames(1);
        user.press(MouseButton::Left);
    }
    int nextFrame() {
        passes = 0;
        frames(1);
        return passes;
    }

    static constexpr float kHalf = 0.0625f;
    int passes = 0;
};

TEST_F(SmoothingPaces, ByTimeTheStrokeKeepsItsRateAndMakesUpForAStallInOneApplication) {
    coordinator->strokeMode.setForTool(ToolName::Smooth, 1);
    smooth().applyRate = 100;
    pressOnTheFace();
    // The first frame of the stroke applies once, whatever the time since the last one.
    const int once = nextFrame();
    ASSERT_GT(once, 0);
    // A second at sixty frames gives a hundred applications, one or two in each frame.
    int applications = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const int given = nextFrame();
        EXPECT_EQ(given % once, 0) << frame;
        EXPECT_TRUE(given == once || given == 2 * once) << frame << ": " << given;
        applications += given / once;
    }
    EXPECT_NEAR(applications, 100, 1);
    // After three seconds without a frame, one application makes up for all of them, as far as it may.
    clock->advance(3.0);
    EXPECT_EQ(nextFrame(), 100);

    // At one application a second the stroke waits between them while it is held.
    user.release(MouseButton::Left);
    runInput();
    smooth().applyRate = 1;
    pressOnTheFace();
    std::vector<int> applied;
    for (int frame = 0; frame <= 120; ++frame)
        if (nextFrame() > 0) applied.push_back(frame);
    EXPECT_EQ(applied, (std::vector<int>{0, 60, 120}));
}

TEST_F(SmoothingPaces, ByMovementABrushHeldStillAppliesOnceUnlessItsSpacingIsNone) {
    coordinator->strokeMode.setForTool(ToolName::Smooth, 0);
    const struct {
        float spacing;
        int applying;
    } cases[] = {{0.05f, 1}, {0, 10}};
    for (const auto& [spacing, applying] : cases) {
        smooth().moveSpacing = spacing;
        pressOnTheFace();
        int applied = 0;
        for (int frame = 0; frame < 10; ++frame)
            applied += nextFrame() > 0 ? 1 : 0;
        EXPECT_EQ(applied, applying) << spacing;
        user.release(MouseButton::Left);
        runInput();
    }
}

} // namespace
} // namespace morvane::test
