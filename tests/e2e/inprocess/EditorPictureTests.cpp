/*
 * Draws the editor into an offscreen picture and judges it by its pixels. The usual path is to
 * stamp a cube, move the brush out of the way, keep a reference picture, cause one change and
 * count the pixels that differ inside or outside the cube's box on the screen. Other tests trace
 * stills, decode the file or the clipboard and compare those. The box depends on the camera, so it
 * is taken after zooming, and a reference has to be taken after the scene has settled. Settings
 * are set before the editor where its start depends on them, and several tests put them back at
 * the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/camera/RenderOutput.h"
#include "editor/settings/ViewSettings.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/image/ImageFile.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/SceneGraph.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/PastedClipboard.h"

namespace morvane::test {
namespace {

/// The brush's cube, which Space stamps at the origin.
constexpr float kHalfExtent = 0.0625f;

// Starts inside out, with min at plus and max at minus infinity, so the first point taken in sets
// both corners. Left like that it contains no point whatever the margin, which lets
// changedOutside() cover a whole picture.
struct Rectangle {
    Vec2 min{kInfinity}, max{-kInfinity};
    // The margin widens the box on all four sides, and the border itself is outside: with min.x =
    // 100 and a margin of 3, x = 97.5 is inside and x = 97 is not.
    bool contains(Vec2 point, float margin) const {
        return point.x > min.x - margin && point.y > min.y - margin && point.x < max.x + margin &&
               point.y < max.y + margin;
    }
};

/// Where the cube appears.
Rectangle cubeOnScreen(EditorHarness& editor) {
    // The eight corners are enough, because the picture of a box lies within the outline of its
    // projected corners. The result holds for the camera as it stands now and has to be taken
    // again after the camera moves.
    Rectangle rectangle;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the number choose the signs of x, y and z: corner 5, binary 101, is
        // (+, -, +).
        const Vec3 point{corner & 1 ? kHalfExtent : -kHalfExtent, corner & 2 ? kHalfExtent : -kHalfExtent,
                         corner & 4 ? kHalfExtent : -kHalfExtent};
        const Vec2 pixel = editor.pixelAt(point);
        rectangle.min = min(rectangle.min, pixel);
        rectangle.max = max(rectangle.max, pixel);
    }
    return rectangle;
}

bool isSame(const PixelImage::Pixel& a, const PixelImage::Pixel& b) {
    // One step of an 8-bit channel is 1/255, about 0.0039, so with this tolerance two such pixels
    // count as the same only if they do not differ by even one step.
    return pixelNear(a, b, 0.002f);
}

/// Of the pixels well outside the rectangle, those that differ between the two images.
int changedOutside(const PixelImage& image, const PixelImage& reference, const Rectangle& rectangle) {
    // Goes over the size of the first image and reads the second at the same places, so both have
    // to be equally large. Pixels are tested at their centres, hence the added half, and a border
    // of 3 pixels round the box is left out, so the cube's soft edges do not count.
    int count = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            count += !rectangle.contains({x + 0.5f, y + 0.5f}, 3) && !isSame(image.at(x, y), reference.at(x, y));
    return count;
}

/// On surfaces, with the pointer over none, the brush is nowhere.
void hideBrush(EditorHarness& editor) {
    // B places the brush on surfaces and the corner of the window has none. It stays that way, so
    // a test that wants to stamp at the origin again has to press G first.
    editor.user().tap({KeyCode::B});
    editor.user().moveTo({5, 5});
    editor.settle();
    editor.settleSculpting();
    // One more frame after the sculpting has finished, so that the picture read next shows the
    // finished clay.
    editor.frame();
}

// Compares three pictures from one camera: the brush alone, the empty scene and the stamped clay.
// The empty one is the reference for both others.
TEST(EditorPicture, TheBrushShowsAtTheOriginAndSpaceLeavesClayThere) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    EditorHarness editor{{640, 400}};
    ScriptedUser& user = editor.user();
    // Near enough for the cube to fill the middle.
    user.moveTo({320, 200});
    editor.settle();
    for (int notch = 0; notch < 8; ++notch)
        user.scroll(1);
    editor.settle();
    const Rectangle cube = cubeOnScreen(editor);
    const Vec2 centre = editor.pixelAt({});
    // The checks below count pixels, so the cube has to be large enough on the screen for the
    // counts to mean something.
    ASSERT_GT(cube.max.x - cube.min.x, 100);
    const PixelImage cursor = editor.screen();

    // Without the brush the scene is empty.
    hideBrush(editor);
    const PixelImage empty = editor.screen();
    EXPECT_FALSE(
        isSame(cursor.at(uint32_t(centre.x), uint32_t(centre.y)), empty.at(uint32_t(centre.x), uint32_t(centre.y))));
    // On the gizmo, the brush comes with the gizmo's handles, which reach past the cube by less than half its size.
    Rectangle withHandles = cube;
    // Half the size is added on every side, so a cube 120 pixels wide gives a box of 240.
    const Vec2 reach = (cube.max - cube.min) / 2;
    withHandles.min = withHandles.min - reach;
    withHandles.max = withHandles.max + reach;
    // The two counts belong together: something has to show beyond the cube, which is the handles,
    // and nothing beyond the wider box.
    EXPECT_GT(changedOutside(cursor, empty, cube), 0);
    EXPECT_EQ(changedOutside(cursor, empty, withHandles), 0);

    // Hiding the brush put it on surfaces, so G takes it back to the gizmo before Space stamps it.
    user.tap({KeyCode::G});
    user.moveTo({320, 200});
    user.tap({KeyCode::Space});
    hideBrush(editor);
    const PixelImage clay = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamped-cube");
    EXPECT_EQ(changedOutside(clay, empty, cube), 0);
    int reddish = 0, inside = 0;
    const Vec2 third = (cube.max - cube.min) / 3;
    // The middle third of the box is covered by the cube from any side.
    for (float y = cube.min.y + third.y; y < cube.max.y - third.y; y += 4) {
        for (float x = cube.min.x + third.x; x < cube.max.x - third.x; x += 4) {
            const auto& pixel = clay.at(uint32_t(x), uint32_t(y));
            ++inside;
            // Clay counts where red exceeds green and green exceeds blue, and where the pixel also
            // differs from the empty scene, so that a background of a similar colour could not
            // pass for it.
            reddish += pixel[0] > pixel[1] && pixel[1] > pixel[2] && !isSame(pixel, empty.at(uint32_t(x), uint32_t(y)));
        }
    }
    // Without this lower bound an empty sample would pass the next check as 0 equals 0.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(reddish, inside);

    // The grid covers the ground around it.
    user.tap({KeyCode::Apostrophe});
    // The second of two taps: the first leads from None to the origin's lines only, the second to
    // the display that covers the ground.
    user.tap({KeyCode::Apostrophe});
    editor.settle();
    // Ten frames let the grid come in fully before it is counted.
    for (int frame = 0; frame < 10; ++frame)
        editor.frame();
    EXPECT_GT(changedOutside(editor.screen(), empty, cube), 1000);
}

// Repeats the stamping with sculpting off and compares whole pictures. The undo stack is what
// shows that the stamp was made although nothing of it is seen.
TEST(EditorPicture, WithSculptingSwitchedOffAtTheStartTheStampedCubeIsNotDrawn) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    // As "--disableScuplt" sets it.
    settings::disableSculpt.set(true);
    EditorHarness editor{{320, 200}};
    EXPECT_TRUE(SceneGraph::instance()->renderSettings().noSculpt);
    ScriptedUser& user = editor.user();
    user.moveTo({160, 100});
    editor.settle();
    for (int notch = 0; notch < 8; ++notch)
        user.scroll(1);
    editor.settle();
    hideBrush(editor);
    const PixelImage empty = editor.screen();

    const size_t before = editor.core().editor().undoStack().top();
    user.tap({KeyCode::G});
    user.moveTo({160, 100});
    user.tap({KeyCode::Space});
    hideBrush(editor);
    // Without this the comparison below could pass simply because nothing had been stamped.
    ASSERT_GT(editor.core().editor().undoStack().top(), before) << "the cube is stamped";
    const PixelImage stamped = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-stamped-cube-not-drawn");
    int changed = 0;
    for (uint32_t y = 0; y < stamped.height; ++y)
        for (uint32_t x = 0; x < stamped.width; ++x)
            changed += !isSame(stamped.at(x, y), empty.at(x, y));
    // Not one pixel may differ, and no box is left out, so the brush has to be hidden in both
    // pictures.
    EXPECT_EQ(changed, 0);
    settings::disableSculpt.set(false);
}

/// An observer's machine is not described, and its sculpting is still switched off as asked.
TEST(EditorPicture, AnObserversStartSwitchesSculptingOffAsAnyStartDoes) {
    settings::observerMode.set(true);
    settings::disableSculpt.set(true);
    {
        // The editor has a block of its own, so it is gone before the settings it was started with
        // are put back.
        EditorHarness editor{{320, 200}};
        EXPECT_TRUE(SceneGraph::instance()->renderSettings().noSculpt);
    }
    settings::disableSculpt.set(false);
    settings::observerMode.set(false);
}

// Checks the bars by sampling fixed pixels, then checks the camera by turning pointer positions
// into points of its clip space, where the edges of the picture lie at 1 and -1.
TEST(EditorPicture, ACustomRenderSizeShowsTheSceneLetterboxedUnderAPointerThatFollowsIt) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    settings::enableRaytrace.set(false);
    // Four times as wide as high: 320 by 80 in the window, rows 60 to 140.
    settings::useCustomRenderResolution.set(true);
    settings::renderOutputResolution.set({400, 100});
    EditorHarness editor{{320, 200}};
    editor.settle();
    zq::raise(zq::Signal::ChangeMode, zq::AppMode::Capture);
    for (int frame = 0; frame < 4; ++frame)
        editor.frame();
    ASSERT_EQ(editor.core().appMode(), zq::AppMode::Capture);
    ScriptedUser& user = editor.user();
    user.moveTo({160, 60});
    editor.settle();
    const PixelImage screen = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-custom-render-size");
    EXPECT_EQ(screen.width, 320u);
    const PixelImage::Pixel black{0, 0, 0, 1};
    for (const uint32_t x : {5u, 160u, 315u}) {
        // The rows lie close to the window's edges and 4 pixels outside the picture: 56 against
        // its top at 60, and 144 against its bottom at 140.
        for (const uint32_t y : {2u, 56u, 144u, 197u})
            EXPECT_TRUE(pixelNear(screen.at(x, y), black, 0.002f)) << x << ", " << y;
        // Row 100 is the middle of the picture, which must not be black, or an entirely black
        // window would pass.
        EXPECT_FALSE(pixelNear(screen.at(x, 100), black, 0.002f)) << x;
    }

    // The pointer at the picture's top edge looks along the top of the camera's frustum, and at its right edge along
    // the right: the camera has the picture's aspect.
    const ViewCamera camera = editor.core().camera().viewCamera();
    // Takes a point 10 units along the pointer's ray, projects it with the camera and divides by
    // w. The result is (0, 0) for the middle of the picture and reaches 1 or -1 at its edges.
    const auto shownAt = [&](Vec2i pixel) {
        user.moveTo(pixel);
        editor.settle();
        const Ray ray = editor.core().camera().pointerRay(zq::inputBinder().vector(zq::NamedInput::PointerPosition));
        const Vec4 clip = camera.viewProjection * Vec4(ray.origin + ray.direction * 10, 1);
        return Vec2(clip.x / clip.w, clip.y / clip.w);
    };
    const Vec2 top = shownAt({160, 60});
    EXPECT_NEAR(top.x, 0, 0.02f);
    // Only the distance from the middle is checked, whichever way y points. The picture is 80 rows
    // high for a range of 2, so one row is 0.025 and the tolerance allows little more than that.
    EXPECT_NEAR(std::abs(top.y), 1, 0.03f);
    const Vec2 right = shownAt({320, 100});
    EXPECT_NEAR(std::abs(right.x), 1, 0.02f);
    EXPECT_NEAR(right.y, 0, 0.03f);
    // The settings do not belong to the editor, so they are put back by hand.
    settings::useCustomRenderResolution.set(false);
    settings::renderOutputResolution.set({1920, 1080});
    settings::enableRaytrace.set(true);
}

// Walks through Model, Capture, Model, Export and Capture again with the option on throughout,
// then switches it off while still in Capture. The custom size may show in Capture alone, and only
// with the option on.
TEST(EditorPicture, TheStillsSizeDrawsTheViewInCaptureAloneAndLeavingCaptureGivesItTheWindowsSize) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    settings::enableRaytrace.set(false);
    settings::useCustomRenderResolution.set(true);
    settings::renderOutputResolution.set({400, 100});
    EditorHarness editor{{320, 200}};
    // The signal is acted on as frames run, and the view's new size needs some of them before it
    // shows in the picture.
    const auto changeMode = [&](zq::AppMode mode) {
        zq::raise(zq::Signal::ChangeMode, mode);
        for (int frame = 0; frame < 4; ++frame)
            editor.frame();
    };
    // Letterboxed, the rows above and below the 320 by 80 picture are black; at the window's size the scene fills them.
    const auto letterboxed = [&](const char* name) {
        savePng(*editor.app().offscreenWindow()->colorTexture(), name);
        const PixelImage screen = editor.screen();
        const PixelImage::Pixel black{0, 0, 0, 1};
        // With the picture in rows 60 to 140, rows 40 and 160 lie 20 rows outside it. The middle
        // has to be lit as well, so a black window does not count as letterboxed.
        return pixelNear(screen.at(160, 40), black, 0.002f) && pixelNear(screen.at(160, 160), black, 0.002f) &&
               !pixelNear(screen.at(160, 100), black, 0.002f);
    };
    editor.settle();
    EXPECT_FALSE(letterboxed("editor-model-at-start"));

    changeMode(zq::AppMode::Capture);
    EXPECT_TRUE(letterboxed("editor-capture-custom-size"));
    EXPECT_EQ(zq::customRenderSize().size, Vec2i(400, 100));

    changeMode(zq::AppMode::Model);
    // The option itself is still on here; it is the mode that keeps it from being used.
    EXPECT_FALSE(zq::customRenderSize().use);
    EXPECT_FALSE(letterboxed("editor-model-after-capture"));
    changeMode(zq::AppMode::Export);
    EXPECT_FALSE(letterboxed("editor-export-after-model"));

    // The setting holds: back in Capture the view takes the still's size again, and with the option off it does not.
    changeMode(zq::AppMode::Capture);
    EXPECT_TRUE(letterboxed("editor-capture-again"));
    // Switched off without leaving Capture, so the view has to notice the setting itself and not
    // just a change of mode.
    settings::useCustomRenderResolution.set(false);
    for (int frame = 0; frame < 4; ++frame)
        editor.frame();
    EXPECT_FALSE(letterboxed("editor-capture-option-off"));
    settings::renderOutputResolution.set({1920, 1080});
    settings::enableRaytrace.set(true);
}

/// The stamped cube, near enough to fill the middle of a 320 by 200 window, with the brush out of the way.
Rectangle stampCube(EditorHarness& editor) {
    // Turns the grid off and leaves it off, so a test that wants the grid has to set it again
    // after this call.
    settings::gridDisplayType.set(zq::GridDisplay::None);
    ScriptedUser& user = editor.user();
    user.moveTo({160, 100});
    editor.settle();
    for (int notch = 0; notch < 8; ++notch)
        user.scroll(1);
    editor.settle();
    user.tap({KeyCode::G});
    user.moveTo({160, 100});
    user.tap({KeyCode::Space});
    hideBrush(editor);
    // Taken last, once the zoom has settled. The rectangle stays right for as long as the test
    // does not move the camera.
    return cubeOnScreen(editor);
}

/// Of the pixels in the middle third of the cube, how many moved towards blue, and how many changed at all.
struct Tinted {
    // The counts overlap: a pixel that turned bluer usually counts as changed too. inside is the
    // number of pixels sampled, against which the other two are read as shares.
    int bluer = 0, changed = 0, inside = 0;
};
Tinted tintedOnCube(const PixelImage& image, const PixelImage& reference, const Rectangle& cube) {
    Tinted tinted;
    // The middle third is covered by clay from any side, so no sampled pixel shows the background.
    // Every second pixel in each direction is enough for a share.
    const Vec2 third = (cube.max - cube.min) / 3;
    for (float y = cube.min.y + third.y; y < cube.max.y - third.y; y += 2) {
        for (float x = cube.min.x + third.x; x < cube.max.x - third.x; x += 2) {
            const auto& pixel = image.at(uint32_t(x), uint32_t(y));
            const auto& before = reference.at(uint32_t(x), uint32_t(y));
            ++tinted.inside;
            tinted.changed += !isSame(pixel, before);
            // Compares blue less red with the same difference before. Going from (0.5, 0.4, 0.3)
            // to (0.6, 0.5, 0.4) only brightens and leaves it at -0.2, while (0.4, 0.45, 0.6)
            // raises it to 0.2 and counts.
            tinted.bluer += pixel[2] - pixel[0] > before[2] - before[0] + 0.01f;
        }
    }
    return tinted;
}

const RenderFrameInfo& renderSettings() {
    // Returns the scene graph's own record and not a copy, so each call after a frame reads that
    // frame's values.
    return SceneGraph::instance()->renderSettings();
}

/// Frames until the highlights have let go of the surfaces.
void settleHighlights(EditorHarness& editor) {
    editor.frameUntil(
        [] { return renderSettings().resolutionFlash.strength == 0 && renderSettings().wallpaperOpacity == 0; },
        "the highlights fade");
    // The loop stops once the values are zero; this frame makes sure that a picture has been drawn
    // with them.
    editor.frame();
}

// Looks at one point of the clay twice, first with the tree as the scope and then with a group
// inside the tree. Entering the group must not change how the rest of the tree is shown.
TEST(EditorPicture, ACsgTreeLooksAsItDoesInItsOwnScopeWhileTheScopeIsAGroupOfItsMembers) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    EditorHarness editor{{320, 200}};
    zq::Editor& document = editor.core().editor();
    zq::NodeGraph& graph = editor.core().graph();
    // A box that fills the middle of the view, and a small one beside it in a group of the tree.
    zq::NodeRef tree, small;
    {
        // The step lasts as long as this block, so it is closed before the next one is opened.
        auto step = zq::EditorXaGroup::open(document, "Tree");
        tree = document.addCsgTree(*step, graph.root(), {});
        step->checkpoint();
        for (const float x : {0.f, 0.2f}) {
            const zq::NodeRef box = graph.createNode(zq::NodeType::Primitive, tree);
            // The first box reaches from -0.15 to 0.15 along x and the second from 0.17 to 0.23,
            // so they do not touch.
            graph.setPrimitive(box,
                               {.type = zq::PrimClass::Cuboid, .params = {.halfExtent = Vec3(x == 0 ? 0.15f : 0.03f)}});
            graph.setCsgParams(box, {.op = zq::CsgOperation::Union});
            graph.setLocalPose(box, Pose::fromPosition({x, 0, 0}));
            // Overwritten in each round, so it ends as the box made last, the small one at 0.2.
            small = box;
        }
        document.scopeIn(*step, {tree});
    }
    // A copy of the path down to the tree, which both scopes below are built from.
    const std::vector<zq::ScopeElement> treePath = document.scopePath().elements;
    zq::NodeRef inner;
    {
        auto step = zq::EditorXaGroup::open(document, "Group");
        document.selectNode(*step, {small});
        inner = document.groupSelection(*step, {});
    }
    ASSERT_TRUE(inner);
    // Away from the surfaces, which it would hover.
    editor.user().moveTo({2, 2});
    const auto middleOfTree = [&](zq::NodeRef scope, const char* picture) {
        {
            auto step = zq::EditorXaGroup::open(document, "Scope");
            // A selected node would be tinted, and the two pictures would then differ for a reason
            // other than the scope.
            document.clearSelection(*step);
            std::vector<zq::ScopeElement> path = treePath;
            // The group's scope is the tree's path with one more element; for the tree itself the
            // path is used as it is.
            if (scope == inner) path.push_back({inner});
            EXPECT_TRUE(document.setScopePath(*step, path));
        }
        editor.settle();
        editor.settleSculpting();
        editor.frame();
        savePng(*editor.app().offscreenWindow()->colorTexture(), picture);
        // The point lies in the large box, which was left out of the group. It is therefore clay
        // outside the inner scope, the part that a wrong treatment would change.
        const Vec2 centre = editor.pixelAt({-0.05f, 0, 0});
        return editor.screen().at(uint32_t(centre.x), uint32_t(centre.y));
    };
    const PixelImage::Pixel inTree = middleOfTree(tree, "editor-csg-tree-in-its-scope");
    const PixelImage::Pixel inGroup = middleOfTree(inner, "editor-csg-tree-in-its-groups-scope");
    // The tolerance of 0.02 is about five steps of an 8-bit channel, wider than isSame() allows.
    EXPECT_TRUE(pixelNear(inGroup, inTree, 0.02f));
}

// Asks for the same highlight in the same way in Model, in Capture and in Model again, so the mode
// is the only thing that differs between the three readings.
TEST(EditorPicture, CapturesStillShowsNeitherTheGridNorTheHighlightsAndModelShowsThemAgain) {
    settings::gridDisplayType.set(zq::GridDisplay::InfiniteGrid);
    settings::enableRaytrace.set(false);
    EditorHarness editor{{320, 200}};
    stampCube(editor);
    // Set a second time because stampCube() turned the grid off for its own picture.
    settings::gridDisplayType.set(zq::GridDisplay::InfiniteGrid);
    const GridRenderer& grid = *GuiRenderingSystem::instance()->gridRenderer;
    // Hovering the resolution's controls asks for its highlight in every frame.
    const auto hoverResolution = [&] {
        // Raised before each frame, as the request lasts for one frame only. Eight frames are
        // enough to bring the highlight in and, after a change of mode, to let it and the grid go.
        for (int frame = 0; frame < 8; ++frame) {
            zq::raise(zq::Signal::ShowCurrentResolution);
            editor.frame();
        }
    };
    hoverResolution();
    EXPECT_GT(grid.opacity, 0.5f);
    EXPECT_GT(renderSettings().resolutionFlash.strength, 0);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-model-with-guides");

    zq::raise(zq::Signal::ChangeMode, zq::AppMode::Capture);
    hoverResolution();
    // Exactly zero and not merely small: a grid that was still fading would already leave a trace
    // in the still.
    EXPECT_EQ(grid.opacity, 0) << "the grid stays out of the still";
    EXPECT_EQ(renderSettings().resolutionFlash.strength, 0) << "and so do the highlights";
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-capture-without-guides");

    zq::raise(zq::Signal::ChangeMode, zq::AppMode::Model);
    hoverResolution();
    EXPECT_GT(grid.opacity, 0.5f);
    EXPECT_GT(renderSettings().resolutionFlash.strength, 0);
    settings::gridDisplayType.set(zq::GridDisplay::None);
    settings::enableRaytrace.set(true);
}

// Checks the same rule twice, first in the data handed to the renderer and then in the finished
// picture, where a still with the layer selected is compared with one without a selection.
TEST(EditorPicture, AStillTakenWhileTheMoveToolHasTheLayerSelectedShowsItsClayWithoutTheSelectionsTint) {
    EditorHarness editor{{320, 200}};
    stampCube(editor);
    zq::raise(zq::Signal::ChangeToolViaHotkey, zq::ToolName::Move);
    editor.frame();
    editor.settleSculpting();
    zq::Editor& document = editor.core().editor();
    ASSERT_TRUE(document.getActiveLayer()) << "the stamped layer is selected";
    // A reference to the renderer's own list, so the checks after the flush read its new content
    // through the same name.
    std::vector<SculptLayerInstance>& instances = SculptSurfaceRenderer::instance()->layerInstances();
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_NE(instances[0].flags & HighlightFlags::Selected, 0u) << "the view shows the selection";

    // What a still or a thumbnail traces: the layers as they are, with no highlight of the tool's.
    document.flushSculptUpdates();
    // Checked again before the list is indexed, because the flush may have rebuilt it.
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].flags & HighlightFlags::Selected, 0u);
    const LayerInstanceParams traced = buildInstanceParams(instances[0], *instances[0].layer->publishedState());
    // The colour has to be the material's own, with nothing of the selection mixed in.
    EXPECT_EQ(traced.baseColor, makeSculptMaterialParams(instances[0].material).diffuse);

    // A still of the selected cube shows it as a still with nothing selected does.
    editor.settleRaytracePrograms();
    constexpr uint32_t kSide = 48;
    // Traces a small still through the document and reads it back from the disk, so writing the
    // file is tested along with the tracing. The layers are flushed first, since the request takes
    // them as they stand.
    const auto still = [&](const char* name) {
        document.flushSculptUpdates();
        // The path is given without an extension, and the picture is found beside it under the
        // same name with .png added.
        const Path base(PathRoot::Scratch, fmt::format("Images/{}", name));
        RaytraceSnapshotRequest request{.frame = renderSettings()};
        request.snapshot = {.path = base,
                            .sampleCount = 2,
                            .width = kSide,
                            .height = kSide,
                            .writeAlbedo = false,
                            .writeDepth = false,
                            .writeNormal = false,
                            .writeHdr = false};
        zq::CameraConfig config = editor.core().camera().getCameraConfig();
        // The still is square, 48 by 48, while the window is not, so the camera needs the still's
        // aspect or the cube would come out stretched.
        config.aspect = 1;
        request.frame.camera = editor.core().camera().makeViewCamera(config);
        Future<Result> written =
            document.renderRaytraceImage(std::move(request), std::make_shared<RaytraceStillProgress>());
        // The still is finished while the editor runs, so frames have to go on; waiting for the
        // future alone would give it no chance.
        editor.frameUntil([&] { return written.isReady(); }, "the still");
        EXPECT_TRUE(written.get().ok());
        const std::optional<std::string> file = (base.parent() / fmt::format("{}.png", name)).readAll();
        // Without a file this gives an empty image, which the checks of the width turn away before
        // any pixel is read.
        return file ? decodeImage(std::as_bytes(std::span(*file))) : Image();
    };
    const Image selected = still("selected-cube");
    {
        // The group closes with the block, so the selection is cleared as a finished step before
        // the second still.
        auto group = zq::EditorXaGroup::open(document, "Clear the selection");
        document.clearSelection(*group);
    }
    editor.frame();
    const Image unselected = still("unselected-cube");
    ASSERT_EQ(selected.width(), kSide);
    ASSERT_EQ(unselected.width(), kSide);
    // The offset of the pixel in row 24 and column 24, at four bytes each: 4 * (48 * 48 / 2 + 24)
    // = 4704.
    const size_t middle = 4 * (size_t{kSide} * kSide / 2 + kSide / 2);
    // Red, green and blue only; the fourth byte is left out. Each may differ by 3 of 255, as the
    // stills are traced with just two samples.
    for (size_t channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(selected.channels<uint8_t>()[middle + channel], unselected.channels<uint8_t>()[middle + channel], 3)
            << "channel " << channel;
}

// Pans the camera, saves a still through the interface and looks for the cube at the matching
// place. A still from a camera that ignored the pan would have the cube in the middle, and the two
// points compared below would look alike.
TEST(EditorPicture, AStillSavedInCaptureShowsTheLayerWhereTheViewShowsIt) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    settings::enableRaytrace.set(false);
    // Of the window's aspect, a tenth of its size: a point of the view lies at a tenth of its pixel in the still.
    constexpr Vec2i kWindow{1680, 1000};
    constexpr float kStillScale = 0.1f;
    settings::renderOutputResolution.set({168, 100});
    EditorHarness editor{kWindow};
    // Takes the place of the system's file dialogs, which would otherwise wait for a person.
    ScriptedDialogs dialogs;
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    hideBrush(editor);
    // Panned aside, the camera no longer looks at the origin, and the cube shows left of the middle.
    user.moveTo({840, 500});
    editor.settle();
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Middle);
    editor.settle();
    // Four steps of 50 pixels, each with frames of its own, take the pointer from 840 to 640 as a
    // drag by hand would.
    for (int step = 1; step <= 4; ++step) {
        user.moveTo({840 - 50 * step, 500});
        editor.settle();
    }
    user.release(MouseButton::Middle);
    user.release(KeyCode::LeftAlt);
    editor.settle();
    const Vec2 cube = editor.pixelAt({});
    // The middle is at 840, so the cube has to lie left of 740. Closer to the middle, its mirrored
    // point could fall on the cube too.
    ASSERT_LT(cube.x, kWindow.x / 2 - 100) << "the pan moved the cube aside";
    ASSERT_GT(length(editor.core().camera().getPose().position), 1);

    zq::raise(zq::Signal::ChangeMode, zq::AppMode::Capture);
    for (int frame = 0; frame < 4; ++frame)
        editor.frame();
    ASSERT_EQ(editor.core().appMode(), zq::AppMode::Capture);
    // Fewer samples than a still would take, to keep the test short: the number opens a field to type them.
    const auto showing = [](std::string_view number) {
        // Compares the digits alone and drops everything else, so the number is found whether or
        // not it is written with separators or a unit: both "1000" and "1,000" match.
        return findDrawn([number](const zgui::DrawItem& item) {
            if (item.look.kind != zgui::LookKind::Text) return false;
            std::string digits(item.text.text.text());
            std::erase_if(digits, [](char c) { return c < '0' || c > '9'; });
            return digits == number;
        });
    };
    // Relies on the field still standing at 1000 samples, the number it is found by.
    clickAt(editor, showing("1000"));
    // Selects what is in the field, so that the typed number replaces it and is not added to it.
    user.tap({KeyCode::LeftCtrl, KeyCode::A});
    user.type(U"2");
    editor.settle();
    user.tap({KeyCode::Enter});
    editor.settle();
    // Shows that Enter took the number over. Otherwise the test would go on with the full count
    // and take far longer.
    ASSERT_TRUE(showing("2")) << "the still's samples";

    const std::string folder = std::string(std::getenv("TMPDIR"));
    const Path still = Path::external(folder + "/panned-still.png");
    // The answer has to be laid ready before the click, because the click is what opens the
    // dialog.
    dialogs.willChoose({still.toString()});
    editor.settleRaytracePrograms();
    clickAt(editor, findDrawnText("Render.Output.Save"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // The file alone is not enough, as it could be there before it is complete. The Save label
    // being drawn again marks the end of the render.
    editor.frameUntil([&] { return still.exists() && findDrawnText("Render.Output.Save"); }, "the still");
    const std::optional<std::string> file = still.readAll();
    ASSERT_TRUE(file);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-panned-still-view");
    const Image image = decodeImage(std::as_bytes(std::span(*file)));
    ASSERT_EQ(image.width(), 168u);
    ASSERT_EQ(image.height(), 100u);
    // The background is the same on either side of the middle; the cube shows on its own side only.
    const auto pixel = [&](Vec2 at) {
        // Four bytes to a pixel, row by row from the top. The coordinates are cut to whole pixels
        // here.
        const size_t first = 4 * (size_t(at.y) * image.width() + size_t(at.x));
        const auto* channels = image.channels<uint8_t>().data() + first;
        return std::array<int, 3>{channels[0], channels[1], channels[2]};
    };
    const Vec2 inStill = cube * kStillScale;
    // The same point reflected about the middle column: with a width of 168, column 64 goes to 168
    // - 1 - 64 = 103.
    const Vec2 mirrored{image.width() - 1 - inStill.x, inStill.y};
    const std::array<int, 3> onCube = pixel(inStill), across = pixel(mirrored);
    int difference = 0;
    for (size_t channel = 0; channel < 3; ++channel)
        difference += std::abs(onCube[channel] - across[channel]);
    // The limit is for the sum over three channels, far above the 6 for each channel that the
    // background is allowed below.
    EXPECT_GT(difference, 30) << "the cube at " << inStill.x << ", " << inStill.y;
    // The control for the comparison above: the same two columns in row 5, clear of the cube, have
    // to agree, so the difference found there comes from the cube and not from the background.
    const std::array<int, 3> above = pixel({inStill.x, 5}), aboveAcross = pixel({mirrored.x, 5});
    for (size_t channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(above[channel], aboveAcross[channel], 6) << "channel " << channel;
    settings::renderOutputResolution.set({1920, 1080});
    settings::enableRaytrace.set(true);
}

// Follows the picture from the button to the clipboard and watches the temporary folder meanwhile:
// one file appears with the click and is gone again at the end.
TEST(EditorPicture, AClipboardStillPutsThePictureOnTheClipboardFromAFileThatItLeavesNoTraceOf) {
    // The clipboard is that of a display of the test's own.
    const morvane::test::OwnDisplay display;
    settings::gridDisplayType.set(zq::GridDisplay::None);
    settings::enableRaytrace.set(false);
    settings::renderOutputResolution.set({168, 100});
    EditorHarness editor{{1680, 1000}};
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    hideBrush(editor);
    zq::raise(zq::Signal::ChangeMode, zq::AppMode::Capture);
    for (int frame = 0; frame < 4; ++frame)
        editor.frame();
    ASSERT_EQ(editor.core().appMode(), zq::AppMode::Capture);
    // Few samples, to keep the test short.
    clickAt(editor, findDrawn([](const zgui::DrawItem& item) {
                // The number of samples is found by its digits alone, so separators or a unit
                // beside it do not matter.
                if (item.look.kind != zgui::LookKind::Text) return false;
                std::string digits(item.text.text.text());
                std::erase_if(digits, [](char c) { return c < '0' || c > '9'; });
                return digits == "1000";
            }));
    user.tap({KeyCode::LeftCtrl, KeyCode::A});
    user.type(U"2");
    editor.settle();
    user.tap({KeyCode::Enter});
    editor.settle();
    const auto clipboardStills = [] { return Path(PathRoot::TempDirectory).listFiles("copytoclip-*"); };
    // Such files may already lie in the folder, so everything after is measured against this list
    // and not against an empty folder.
    const std::vector<Path> before = clipboardStills();

    // The section's clipboard button stands in the row of its Save button.
    const std::optional<Rect2f> save = findDrawnText("Render.Output.Save");
    ASSERT_TRUE(save);
    // The button is known by its icon, having no text to search for. As the icon alone might match
    // elsewhere, its centre also has to lie within 8 pixels of Save's in height.
    const std::optional<Rect2f> copy = findDrawn([&](const zgui::DrawItem& item) {
        return item.look.icon == zgui::SvgIcon::ClipboardPaste &&
               std::abs(windowBoxOf(item).center().y - save->center().y) < 8;
    });
    ASSERT_TRUE(copy) << "the clipboard button beside Save";
    editor.settleRaytracePrograms();
    clickAt(editor, copy);
    // The still's file is taken in the temporary folder before the render writes it, under a name of its own.
    const std::vector<Path> taken = clipboardStills();
    // Exactly one more than before, which also makes sure that the search below finds a file to
    // look at.
    ASSERT_EQ(taken.size(), before.size() + 1);
    const auto named =
        std::ranges::find_if(taken, [&](const Path& file) { return std::ranges::find(before, file) == before.end(); });
    // Eight hexadecimal digits between the fixed parts make the name, and the file is a BMP.
    EXPECT_TRUE(std::regex_match(named->filename(), std::regex("copytoclip-[0-9A-Fa-f]{8}\\.bmp")))
        << named->filename();

    editor.frameUntil([&] { return findDrawnText("Render.Output.Save").has_value(); }, "the still");
    // Asked for as PNG although the file is a BMP, so this tests what another program would
    // receive and not the file's bytes.
    const std::string pasted = morvane::test::pastedClipboard("image/png");
    const Image image = decodeImage(std::as_bytes(std::span(pasted)));
    EXPECT_EQ(image.width(), 168u);
    EXPECT_EQ(image.height(), 100u);
    // The whole lists are compared, so the new file has to be gone and those from before have to
    // be still there.
    EXPECT_EQ(clipboardStills(), before) << "the file is gone once the clipboard has the picture";
    settings::renderOutputResolution.set({1920, 1080});
    settings::enableRaytrace.set(true);
}

// The empty layer is in the scene and gets as far as the request; what is refused is the tracing,
// and the refusal comes back through the future as an error with its own id.
TEST(EditorPicture, AStillOfAnEmptyLayerSaysThatThereIsNothingToRender) {
    EditorHarness editor{{320, 200}};
    editor.settleSculpting();
    zq::Editor& document = editor.core().editor();
    // Makes sure that the scene has a layer at all, so the refusal is about the layer being empty
    // and not about there being none.
    ASSERT_EQ(SculptSurfaceRenderer::instance()->layerInstances().size(), 1u) << "the new scene's layer, empty";
    document.flushSculptUpdates();
    RaytraceSnapshotRequest request{.frame = renderSettings()};
    request.snapshot = {.path = Path(PathRoot::Scratch, "Images/empty-layer"),
                        .sampleCount = 1,
                        .width = 32,
                        .height = 32,
                        .writeAlbedo = false,
                        .writeDepth = false,
                        .writeNormal = false,
                        .writeHdr = false};
    request.frame.camera = editor.core().camera().makeViewCamera(editor.core().camera().getCameraConfig());
    Future<Result> written =
        document.renderRaytraceImage(std::move(request), std::make_shared<RaytraceStillProgress>());
    editor.frameUntil([&] { return written.isReady(); }, "the still");
    const Result result = written.get();
    // Asserted, because the error is there to be read only if the result is a failure.
    ASSERT_FALSE(result.ok());
    EXPECT_STREQ(result.error().id(), "Error.RaytraceNothingToRender");
}

// Keeps a plain picture, brings the highlight in and then stops asking for it. The surface has to
// turn blue, the ground must not change, and in the end the surface has to look as before.
TEST(EditorPicture, HoveringTheResolutionShowsItsCellsOnTheSurfacesUntilThePointerLeaves) {
    EditorHarness editor{{320, 200}};
    const Rectangle cube = stampCube(editor);
    ASSERT_GT(cube.max.x - cube.min.x, 60);
    const PixelImage plain = editor.screen();

    // Hovering the resolution's controls asks for the highlight in every frame; a tenth of a second brings it in.
    for (int frame = 0; frame < 8; ++frame) {
        // The request holds for a single frame, so it is made again before each one; leaving it
        // out is what ends the highlight further down.
        zq::raise(zq::Signal::ShowCurrentResolution);
        editor.frame();
    }
    EXPECT_EQ(renderSettings().resolutionFlash.color, 0xffeb8025u);
    // The cube is its layer's, in a scope that is no layer.
    EXPECT_EQ(renderSettings().resolutionFlashKind, 2);
    const PixelImage shown = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-resolution-highlight");
    const Tinted tinted = tintedOnCube(shown, plain, cube);
    EXPECT_GT(tinted.inside, 50);
    // Nearly the whole surface has to be tinted, and a tenth is left for the lines between the
    // cells. With 900 samples more than 810 have to be bluer.
    EXPECT_GT(tinted.bluer, tinted.inside * 9 / 10);
    // Nothing but the surfaces takes it.
    EXPECT_EQ(changedOutside(shown, plain, cube), 0);

    settleHighlights(editor);
    // Compared pixel by pixel and not just for blue, as nothing of the highlight may remain.
    EXPECT_EQ(tintedOnCube(editor.screen(), plain, cube).changed, 0);
}

// Unlike the highlight for hovering, which has to be asked for in each frame, the picker is
// started by one signal and keeps running; here it is the pointer's place that decides whether the
// cells show.
TEST(EditorPicture, TheResolutionPickerShowsTheCellsWhileThePointerIsOnASurface) {
    EditorHarness editor{{320, 200}};
    const Rectangle cube = stampCube(editor);
    ScriptedUser& user = editor.user();
    zq::raise(zq::Signal::ResolutionSample);
    editor.frame();
    ASSERT_TRUE(zq::g_arbiter->isRunning(zq::Interaction::ResolutionSample));

    const Vec2 centre = (cube.min + cube.max) / 2;
    user.moveTo({int(centre.x), int(centre.y)});
    // A tenth of a second brings the cells in.
    for (int frame = 0; frame < 8; ++frame)
        editor.frame();
    EXPECT_GT(renderSettings().resolutionFlash.strength, 0.5f);
    EXPECT_EQ(renderSettings().resolutionFlash.color, 0u);
    // The picker shows the cells in a kind of its own, 1 and without a colour, where hovering the
    // controls uses kind 2 with one.
    EXPECT_EQ(renderSettings().resolutionFlashKind, 1);

    // Off the surfaces the cells fade, though the picker still runs.
    user.moveTo({int(cube.min.x / 2), int(cube.min.y / 2)});
    settleHighlights(editor);
    // Asked after the fade, so the cells went because the pointer left the surface and not because
    // the picker ended.
    EXPECT_TRUE(zq::g_arbiter->isRunning(zq::Interaction::ResolutionSample));
    EXPECT_EQ(renderSettings().resolutionFlash.strength, 0);
}

// Watches the highlight after the change and again after its undo, and lets it fade in between, so
// the second flash cannot be a remainder of the first.
TEST(EditorPicture, ChangingAResolutionAndUndoingTheChangeEachFlashItOnTheLayer) {
    EditorHarness editor{{320, 200}};
    const Rectangle cube = stampCube(editor);
    editor.settleSculpting();
    const PixelImage plain = editor.screen();
    zq::Editor& document = editor.core().editor();
    // The height of the stack before the change: the change has to raise it by one, and the undo
    // is known to be done when it is back.
    const size_t steps = document.undoStack().top();

    // The change ends in a frame of its own, once the sculpt thread has made the new voxels.
    zq::raise(zq::Signal::ResolutionChange, zq::StepDirection::Decrease);
    // The change is made on another thread and takes an unknown number of frames, so the test
    // waits for the flash itself and not for a fixed count.
    editor.frameUntil([] { return renderSettings().resolutionFlash.strength > 0; }, "the change flashes");
    settleHighlights(editor);
    editor.settleSculpting();
    ASSERT_EQ(document.undoStack().top(), steps + 1);
    // A second reference, taken at the lower resolution. The flash of the undo is compared with
    // the picture just before it, not with the one from the start.
    const PixelImage changed = editor.screen();

    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    editor.frameUntil([&] { return document.undoStack().top() == steps; }, "the undo");
    // The loop ends as soon as the stack is back; one more frame draws the flash that the undo set
    // off.
    editor.frame();
    EXPECT_GT(renderSettings().resolutionFlash.strength, 0);
    EXPECT_EQ(renderSettings().resolutionFlash.color, 0xffeb8025u);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-undo-resolution-flash");
    const Tinted tinted = tintedOnCube(editor.screen(), changed, cube);
    EXPECT_GT(tinted.bluer, tinted.inside * 9 / 10);
    settleHighlights(editor);
    editor.settleSculpting();
    // Asks for no remaining blue and not for equal pixels: the tint has to be gone, while small
    // differences in the clay after the undo are left open.
    EXPECT_EQ(tintedOnCube(editor.screen(), plain, cube).bluer, 0);
}

// Takes its reference with the selection already tinted, so that what differs in the second
// picture comes from the link symbols alone.
TEST(EditorPicture, ShowLinkedCopiesPapersTheSelectionWithTheLinkSymbolForAMoment) {
    EditorHarness editor{{320, 200}};
    const Rectangle cube = stampCube(editor);
    ASSERT_TRUE(editor.core().editor().getActiveLayer()) << "the stamped layer is selected";
    // The selection shows as such with the move tool.
    zq::raise(zq::Signal::ChangeToolViaHotkey, zq::ToolName::Move);
    editor.frame();
    editor.settleSculpting();
    const PixelImage plain = editor.screen();

    // The command of the shortcut "Show Linked Copies".
    zq::raise(zq::Signal::PingLinks);
    // Waits for full opacity, so the share of covered pixels is not measured halfway through the
    // fade.
    editor.frameUntil([] { return renderSettings().wallpaperOpacity == 1; }, "the links show in full");
    EXPECT_EQ(renderSettings().wallpaperIcon, int32_t(zq::SvgIcon::LinkBreakAction));
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-link-highlight");
    // The symbols' strokes, 24 to the view's height, cover a few hundredths of the surface in the accent colour, and
    // leave the rest.
    const Tinted tinted = tintedOnCube(editor.screen(), plain, cube);
    // Two bounds for one pattern: with 900 samples more than 30 have to turn bluer, so the symbols
    // are there, and fewer than 810 may change, so they do not cover the surface.
    EXPECT_GT(tinted.bluer, tinted.inside / 30);
    EXPECT_LT(tinted.changed, tinted.inside * 9 / 10);

    settleHighlights(editor);
    EXPECT_EQ(tintedOnCube(editor.screen(), plain, cube).changed, 0);
}

// Runs the same steps for the mirror and the radial button in one editor. Each round ends with the
// glyph gone and the ground as before, so both can use the one plain picture.
TEST(EditorPicture, HoveringASymmetryButtonShowsItsGlyphAboutTheActiveLayerAndWithdrawsItAfter) {
    EditorHarness editor{{320, 200}};
    const Rectangle cube = stampCube(editor);
    const PixelImage plain = editor.screen();
    const GuideVisuals& guides = editor.core().guides();
    const struct {
        // For each signal the glyph that it has to bring in, the one that has to stay away, and
        // the name of the picture to save.
        zq::Signal signal;
        GuideVisuals::Guide shown, other;
        const char* picture;
    } cases[] = {{zq::Signal::ShowBrushMirror, GuideVisuals::Guide::MirrorGlyph, GuideVisuals::Guide::RadialGlyph,
                  "editor-mirror-glyph"},
                 {zq::Signal::ShowBrushRadial, GuideVisuals::Guide::RadialGlyph, GuideVisuals::Guide::MirrorGlyph,
                  "editor-radial-glyph"}};
    for (const auto& [signal, shown, other, picture] : cases) {
        SCOPED_TRACE(picture);
        for (int frame = 0; frame < 10; ++frame) {
            zq::raise(signal);
            editor.frame();
        }
        EXPECT_EQ(guides.fade(shown), 1);
        EXPECT_EQ(guides.fade(other), 0);
        // The brush's symmetry stands on the active layer, and is not on yet.
        EXPECT_EQ(guides.glyphPoseSource, 1);
        // Each glyph has a style of its own, A for the mirror and B for the radial one, so the
        // check picks the one that belongs to the signal.
        EXPECT_EQ(signal == zq::Signal::ShowBrushMirror ? guides.glyphStyleA : guides.glyphStyleB, 0);
        savePng(*editor.app().offscreenWindow()->colorTexture(), picture);
        const PixelImage screen = editor.screen();
        // The glyph shows through the clay: the mirror's icon stands at the middle of the layer, inside the cube.
        if (shown == GuideVisuals::Guide::MirrorGlyph) {
            const Vec2 middle = editor.pixelAt({});
            int white = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    // The offset may be negative. Added to an unsigned number it wraps round to
                    // the right value: 100 with -3 gives 97.
                    const auto& pixel = screen.at(uint32_t(middle.x) + dx, uint32_t(middle.y) + dy);
                    // The darkest of the three channels has to be bright, which means that all of
                    // them are and the pixel is close to white.
                    white += std::min({pixel[0], pixel[1], pixel[2]}) > 0.6f;
                }
            EXPECT_GT(white, 0);
        }
        // Only the white glyph changes the picture: nothing tints the ground around the cube.
        int changed = 0, tinted = 0;
        for (uint32_t y = 0; y < screen.height; ++y)
            for (uint32_t x = 0; x < screen.width; ++x) {
                const auto& pixel = screen.at(x, y);
                // The cube with its border and everything unchanged are passed over, so what
                // remains is what the glyph added on the ground.
                if (cube.contains({x + 0.5f, y + 0.5f}, 3) || isSame(pixel, plain.at(x, y))) continue;
                ++changed;
                // The spread between the strongest and the weakest channel measures colour: (0.9,
                // 0.9, 0.88) has 0.02 and passes as white, (0.5, 0.6, 0.8) has 0.3 and counts as
                // tinted.
                tinted += std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]}) > 0.05f;
            }
        // Only the radial glyph is required to reach beyond the cube; the mirror's was looked for
        // inside it.
        if (shown == GuideVisuals::Guide::RadialGlyph) EXPECT_GT(changed, 20);
        EXPECT_EQ(tinted, 0);
        // Nothing raises the signal any more, and that alone has to make the glyph fade.
        editor.frameUntil([&] { return guides.fade(shown) == 0; }, "the glyph goes");
        editor.frame();
        EXPECT_EQ(changedOutside(editor.screen(), plain, cube), 0);
    }
}

// Selects two layers, asks for the preview as the pointer on the command would, and looks for
// coloured axes in the space between the balls. When the asking stops, the whole picture has to
// return to what it was.
TEST(EditorPicture, OfferingAMergeShowsTheFrameOfTheLayerItWouldMakeAndWithdrawsIt) {
    settings::gridDisplayType.set(zq::GridDisplay::None);
    EditorHarness editor{{320, 200}};
    zq::Editor& document = editor.core().editor();
    for (const float x : {-0.1f, 0.1f}) {
        // Opened anew in each round and closed at its end, so each ball is a step of its own.
        std::optional<zq::EditorXaGroup> group = zq::EditorXaGroup::open(document, "Ball");
        ASSERT_TRUE(group);
        const zq::NodeRef layer =
            document.addLayer(*group, Pose::fromPosition({x, 0, 0}), zq::Editor::kDefaultResolution, false);
        addBall(document, *group, layer);
        // Both layers end up selected, as the merge is offered for the selection.
        document.graph().setSelected(layer, true);
    }
    editor.settleSculpting();
    editor.frame();
    const PixelImage plain = editor.screen();
    const GuideVisuals& guides = editor.core().guides();

    // The pointer rests on the command in every frame.
    for (int frame = 0; frame < 10; ++frame) {
        zq::raise(zq::Signal::PreviewMerge);
        editor.frame();
    }
    EXPECT_EQ(guides.fade(GuideVisuals::Guide::CursorAxes), 1);
    EXPECT_EQ(guides.fade(GuideVisuals::Guide::LayerAxes), 0)
        << "the merged layer's frame stands in for the active one";
    // The frame is expected midway between the layers at -0.1 and 0.1, hence at x = 0.
    EXPECT_NEAR(guides.cursorPose.position.x, 0, 1e-4f);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-merge-preview");
    // Its three axes stand between the balls, in their own colours, where nothing was before.
    const PixelImage screen = editor.screen();
    const Vec2 middle = editor.pixelAt({});
    int reddish = 0, greenish = 0, bluish = 0;
    for (uint32_t y = 0; y < screen.height; ++y)
        for (uint32_t x = 0; x < screen.width; ++x) {
            const auto& pixel = screen.at(x, y);
            // Looks at changed pixels within 60 of the middle only, so the clay itself, which has
            // not changed, cannot pass for an axis.
            if (distance(Vec2(x + 0.5f, y + 0.5f), middle) > 60 || isSame(pixel, plain.at(x, y))) continue;
            const auto [r, g, b] = std::array{pixel[0], pixel[1], pixel[2]};
            // A channel has to lead the others by a margin, so grey and white pixels count for no
            // axis: (0.8, 0.3, 0.3) is reddish, (0.8, 0.75, 0.7) is not.
            reddish += r > g + 0.2f && r > b + 0.1f;
            greenish += g > r + 0.1f && g > b + 0.1f;
            bluish += b > r + 0.2f && b > g;
        }
    EXPECT_GT(reddish, 5);
    EXPECT_GT(greenish, 5);
    EXPECT_GT(bluish, 5);

    editor.frameUntil([&] { return guides.fade(GuideVisuals::Guide::CursorAxes) == 0; }, "the frame goes");
    editor.frame();
    // An empty rectangle contains nothing, so here every pixel of the picture is compared.
    EXPECT_EQ(changedOutside(editor.screen(), plain, Rectangle{}), 0);
}

} // namespace
} // namespace morvane::test
