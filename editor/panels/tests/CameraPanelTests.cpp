/*
 * Exercises the lens fields, the aspect control, the camera panels and the render-output section
 * by drawing them, clicking on the text they show and reading back the camera, the settings, the
 * undo stack and the drawn items. A GuiDriver holds a callback that builds the interface; a test
 * changes the state that the callback reads and runs frames until the change shows. CameraPanels
 * adds an editor document and an orbit camera to this, and HeadsetDesktopViews turns it into the
 * desktop list that is used while the headset shows the scene. Settings, feature switches, signals
 * and the published render size live outside the fixtures, so what one test leaves there reaches
 * the next. The clipboard tests hand a render to continueStill and drain the main-thread executor
 * themselves, as no application loop does it here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/camera/OrbitCamera.h"
#include "editor/camera/SteadiCamera.h"
#include "editor/document/records/CameraConfig.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/files/DocumentFiles.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/camera/CameraLens.h"
#include "editor/panels/camera/GuiNodeProperty.h"
#include "editor/panels/camera/GuiSupportViewport.h"
#include "editor/panels/camera/RenderOutput.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/analytics/Event.h"
#include "engine/core/File.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/GpuCapabilities.h"
#include "engine/image/Image.h"
#include "engine/image/ImageFile.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/window/input/KeyCode.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/PastedClipboard.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

// An edit code is a character of the same UTF-32 string as the typed text, so a caller can append
// Enter to its text and hand both to the driver in one call.
std::u32string enter() {
    return {morvane::editCode(morvane::KeyCode::Enter)};
}

// The two numbers are tied by focal length = 18 mm / tan(angle / 2), half of a 36 mm side. 45°
// gives 18 / 0.4142 = 43.46, shown as 43 mm, and 90° gives 18 mm. Backwards, 50 mm is 2 · atan(18
// / 50) = 39.5978°, and 2.5 cm is read as 25 mm. A number without a unit is taken as degrees.
TEST(CameraLens, TheFieldOfViewReadsAsAnAngleWithItsFocalLengthAndTakesEither) {
    _FormatFovDegrees format;
    EXPECT_STREQ(format.format(45).text(), "45° / 43 mm");
    EXPECT_STREQ(format.format(90).text(), "90° / 18 mm");
    const struct {
        const char* typed;
        float degrees;
    } cases[] = {{"50 mm", 39.5978f}, {"60", 60}, {"60°", 60}, {"2.5 cm", 71.5078f}};
    for (const auto& [typed, degrees] : cases)
        EXPECT_NEAR(format.parse(typed), degrees, 1e-3f) << typed;
    // A unit that is neither an angle nor a length, or no number at all, parses to NaN and not to
    // 0, which would pass for an angle. NaN compares unequal even to itself, hence isnan instead
    // of an equality.
    for (const char* unreadable : {"2 s", "wide", "5 %"})
        EXPECT_TRUE(std::isnan(format.parse(unreadable))) << unreadable;
}

// The config keeps the blur in metres: 0.05 must read as 5.00 cm, and the bare number must not
// appear anywhere in the panel.
TEST(CameraLens, TheBlurReadsAsALengthAndTakesOne) {
    CameraConfig config{.camType = CameraType::Perspective, .focusDistance = 2, .focusBlur = 0.05f};
    GuiDriver driver{[&] { guiCameraLens(config, true); }};
    driver.frame();
    EXPECT_TRUE(driver.shows("5.00 cm"));
    EXPECT_FALSE(driver.shows("0.05"));
}

// Stands in for the owner of an output size. The control gets the size and the preset by reference
// and may write them, while the ratio comes back as the return value of each frame, so `aspect` is
// as old as the last frame that was run.
struct AspectControl : ::testing::Test {
    uint32_t width = 1920, height = 1080;
    int preset = -1;
    float aspect = 0;
    GuiDriver driver{[this] { aspect = guiAspectRatio(true, width, height, preset); }};

    // Setting the preset to -1 means that none is chosen yet, which makes the next frame look for
    // the one that fits the size. With a preset left from an earlier case the control would keep
    // that one and ignore the new size.
    void start(uint32_t w, uint32_t h) {
        width = w, height = h, preset = -1;
        driver.frame();
    }
};

// A preset is one entry for both orientations: 1920 x 1080 and 1080 x 1920 both give index 7, and
// just the label is turned. 1234 x 777 is about 1.588, which fits no preset, so it falls back to
// index 0 and reads 1 : 1 although the picture is not square.
TEST_F(AspectControl, ASizeFindsItsPresetInEitherOrientation) {
    const struct {
        uint32_t width, height;
        int preset;
        const char* label;
    } cases[] = {{1920, 1080, 7, "16 : 9"},
                 {1080, 1920, 7, "9 : 16"},
                 {1000, 1000, 0, "1 : 1"},
                 {1234, 777, 0, "1 : 1"},
                 {850, 1100, 2, "8.5 : 11"}};
    for (const auto& [w, h, expected, label] : cases) {
        start(w, h);
        EXPECT_EQ(preset, expected) << w << "x" << h;
        EXPECT_TRUE(driver.shows(label)) << label;
        // Finding a preset leaves the size alone.
        EXPECT_EQ(std::pair(width, height), std::pair(w, h));
    }
}

// A preset that is already chosen wins over the size. 5000 x 4608 is about 1.085 and fits no
// preset, so a new search would end at 1 : 1; the control stays at index 7 and returns 16 / 9, the
// ratio of the preset and not that of the size. A size that was clamped elsewhere relies on this.
TEST_F(AspectControl, AChosenPresetHoldsWhenTheSizeIsChangedElsewhere) {
    start(1920, 1080);
    ASSERT_EQ(preset, 7);
    width = 5000, height = 4608;
    driver.frame();
    EXPECT_EQ(preset, 7);
    EXPECT_TRUE(driver.shows("16 : 9"));
    EXPECT_FALSE(driver.shows("1 : 1"));
    EXPECT_FLOAT_EQ(aspect, 16.f / 9);
    EXPECT_EQ(std::pair(width, height), std::pair(5000u, 4608u)) << "showing the preset leaves the size alone";
}

// A click on the current label opens the list and a click on an entry picks it. Going from 16 : 9
// to 4 : 3 keeps the height of 1080 and sets the width to 1080 · 4 / 3 = 1440. Turning then swaps
// the two sides and inverts the ratio, but the preset stays the same entry with a turned label.
TEST_F(AspectControl, ChoosingAPresetKeepsTheHeightAndTheButtonTurnsThePicture) {
    start(1920, 1080);
    driver.click("16 : 9");
    driver.click("4 : 3");
    EXPECT_EQ(std::pair(width, height), std::pair(1440u, 1080u));
    EXPECT_FLOAT_EQ(aspect, 4.f / 3);

    // The button that turns the picture has no text to click on, so it is found as the last icon
    // drawn. An icon added after it in the control would be clicked in its place.
    const auto icons = driver.itemsOf(zgui::LookKind::Icon);
    ASSERT_FALSE(icons.empty());
    driver.click(icons.back().contentBox.center());
    EXPECT_EQ(std::pair(width, height), std::pair(1080u, 1440u));
    EXPECT_FLOAT_EQ(aspect, 3.f / 4);
    EXPECT_TRUE(driver.shows("3 : 4"));

    // A side of 0 has no usable ratio. The control must answer 1 with the first preset, and not 0
    // or an infinite ratio, which callers would go on to calculate with.
    start(0, 1080);
    EXPECT_EQ(aspect, 1);
    EXPECT_EQ(preset, 0);
}

// The ratio is worked out from the exact sides of the preset. 850 · 11 / 8.5 is exactly 1100 and
// 187 · 11 / 8.5 is exactly 242; a ratio rounded to float first could land a hair above and be
// rounded up to 1101 or 243. 100 · 16 / 9 = 177.8 shows the rounding up, to 178.
TEST_F(AspectControl, AChosenPresetGivesTheWidthOfItsExactRatioRoundedUp) {
    const struct {
        uint32_t height;
        const char* label;
        uint32_t width;
    } cases[] = {{1080, "4 : 3", 1440}, {850, "11 : 8.5", 1100}, {187, "11 : 8.5", 242}, {100, "16 : 9", 178}};
    for (const auto& [h, label, expected] : cases) {
        // Starting at twice the height makes the control show 2 : 1 in each case, so the first
        // click has a known label to open the list with, and the entry picked afterwards is a real
        // change.
        start(2 * h, h);
        driver.click("2 : 1");
        driver.click(label);
        EXPECT_EQ(width, expected) << label << " at " << h << " high";
        EXPECT_EQ(height, h);
    }
}

// Joins the two panels to a document, for tests that follow an edit from a click to the camera
// node and the undo stack. `showInspector` decides which panel is drawn: the inspector edits the
// selected camera, the viewport panel edits the view. The driver is declared last, after the
// members that its callback reads, and so is destroyed before them.
struct CameraPanels : ::testing::Test, morvane::test::EditorFixture {
    OrbitCamera orbit;
    GuiNodeProperty inspector;
    GuiSupportViewport viewport;
    bool showInspector = true;
    /// The headset shows the scene, and the viewport panel chooses what the desktop window shows.
    bool headset = false;
    /// What the editor does in each frame after the interface, with what the interface raised.
    std::function<void()> commands;
    /// Without a device it only takes the requests.
    CameraHoverPreview cameraPreview;
    Pose worldFromScene;
    // The state is built anew in each frame, so a test may change `headset` or `worldFromScene`
    // between frames and the next one sees it. The order inside is fixed as well: the panel, then
    // the viewport's end of frame, then the commands.
    GuiDriver driver{[this] {
                         const GuiAccessibleState state{.editor = &editor,
                                                        .camera = &orbit,
                                                        .cameraPreview = &cameraPreview,
                                                        .headsetViewLive = headset,
                                                        .worldFromScene = worldFromScene};
                         {
                             // The block ends the life of `panel`, and with it the column, before
                             // the work at the end of the frame begins.
                             const auto panel = zgui::gui().add(zgui::Col{.zone = {.width = 272}});
                             if (showInspector) {
                                 if (inspector.hasContent(state)) inspector.gui(state);
                             } else {
                                 viewport.gui(state);
                             }
                         }
                         // Runs even while the inspector is the panel shown. It is here that the
                         // viewport takes up cameras that changed or were deleted during the
                         // frame, so it has to come after the panels have made their edits.
                         viewport.onFrameEnd(state);
                         if (commands) commands();
                     },
                     {1680, 1000},
                     {840, -500}};

    // Both settings outlive the fixture, and editing the free view's lens writes them. Without the
    // reset the next test would start with another lens, and the label "45° / 43 mm" that many of
    // them click on would not be there.
    ~CameraPanels() override {
        settings::defaultToPerspective.set(settings::defaultToPerspective.defaultValue());
        settings::defaultFovDegY.set(settings::defaultFovDegY.defaultValue());
    }

    // Adds a perspective camera that differs from the default in its aspect and its name. Callers
    // that count undo steps read steps() after this, so that the difference they check comes from
    // the panel alone.
    NodeRef addCamera(const char* name, float aspect) {
        CameraConfig config = CameraConfig::perspective();
        config.aspect = aspect;
        const NodeRef camera = editor.addCamera(step("Add camera"), {}, config);
        graph.setName(camera, LocId::literal(name));
        return camera;
    }
    // The fixture's own frame goes first, so that the panel is drawn with a document that is up to
    // date. The second driver frame draws what the first one changed.
    void show() {
        frame();
        driver.frame();
        driver.frame();
    }
    size_t steps() const { return editor.undoStack().size(); }
    // `shown` is the text that the field displays now, which is also how it is found. The typed
    // text replaces the old one, Enter commits it, and the frame after that lets the panel store
    // the value.
    void typeInto(std::string_view shown, std::u32string text) {
        driver.click(shown);
        driver.type(text + enter());
        driver.frame();
    }
};

// Looking at a camera must not edit it. 1.9 has no preset, so the control displays one that the
// camera does not have; if the panel wrote back what it displays, merely selecting the node would
// change its aspect and add an undo step.
TEST_F(CameraPanels, SelectingACameraShowsItsLensAndChangesNothingUntilTheUserDoes) {
    const NodeRef odd = addCamera("Odd", 1.9f);
    select({odd});
    const size_t before = steps();
    for (int frame = 0; frame < 3; ++frame)
        show();
    EXPECT_TRUE(driver.shows("45° / 43 mm"));
    EXPECT_EQ(graph.getCameraConfig(odd).aspect, 1.9f);
    EXPECT_EQ(steps(), before);

    // An aspect that no preset has shows 16 : 9, which becomes the camera's once the user chooses it.
    EXPECT_TRUE(driver.shows("16 : 9"));
    // The first click opens the list and the second picks the entry with the same text. The value
    // shown does not change, yet the aspect goes from 1.9 to 16 / 9, so the panel has to compare
    // with the camera and not with the label.
    driver.click("16 : 9");
    driver.click("16 : 9");
    show();
    EXPECT_FLOAT_EQ(graph.getCameraConfig(odd).aspect, 16.f / 9);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Node Inspector UI");

    // The aspect that it already has records nothing.
    driver.click("16 : 9");
    driver.click("16 : 9");
    show();
    EXPECT_EQ(steps(), before + 1);

    // 50 mm is 39.5978°, within the 0.05 allowed around 39.6. This is the second step of the test:
    // one for the aspect, one for the lens, and none for choosing the aspect again.
    typeInto("45° / 43 mm", U"50 mm");
    show();
    EXPECT_NEAR(graph.getCameraConfig(odd).fov, 39.6f, 0.05f);
    EXPECT_EQ(steps(), before + 2);

    // Both edits are the document's, and come back with it.
    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Cameras/Lens.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    // Undoing after the save brings the open document back to 45°, and the new document then drops
    // it. A lens of 39.6° after opening can therefore have come just from the file.
    editor.undo();
    EXPECT_EQ(graph.getCameraConfig(odd).fov, 45);
    editor.newDocument();
    ASSERT_TRUE(editor.openDocument(file, services));
    const std::vector<NodeRef> cameras = editor.getCameraNodes();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_NEAR(graph.getCameraConfig(cameras[0]).fov, 39.6f, 0.05f);
    EXPECT_FLOAT_EQ(graph.getCameraConfig(cameras[0]).aspect, 16.f / 9);
}

// A camera's aspect is matched to a preset with some tolerance: 1.777 finds 16 : 9 (1.7778) and
// 0.7727 finds 8.5 : 11 (0.772727). Below 1 the label is turned, so 0.5 reads 1 : 2. The stored
// aspect must stay exactly what it was, without snapping to the preset.
TEST_F(CameraPanels, AnUprightCameraStartsFromItsTurnedPreset) {
    const struct {
        float aspect;
        const char* label;
    } cases[] = {{0.5f, "1 : 2"}, {1.777f, "16 : 9"}, {1.25f, "5 : 4"}, {0.7727f, "8.5 : 11"}};
    for (const auto& [aspect, label] : cases) {
        const NodeRef camera = addCamera("Camera", aspect);
        select({camera});
        show();
        EXPECT_TRUE(driver.shows(label)) << aspect;
        EXPECT_EQ(graph.getCameraConfig(camera).aspect, aspect);
    }
}

// While the view follows no camera, its lens belongs to no node. An edit goes to the orbit camera
// and to the settings that new views start from, and the undo stack must not grow, since the
// document has not changed.
TEST_F(CameraPanels, TheFreeViewsLensBecomesTheDefaultWithoutAnUndoStep) {
    showInspector = false;
    show();
    const size_t before = steps();
    typeInto("45° / 43 mm", U"60");
    show();
    EXPECT_EQ(orbit.getCameraConfig().fov, 60);
    EXPECT_EQ(settings::defaultFovDegY.get(), 60);
    EXPECT_EQ(steps(), before);

    driver.click(wqt::lookup("Setting.Camera.Perspective"));
    show();
    EXPECT_EQ(orbit.getCameraConfig().camType, CameraType::Orthographic);
    EXPECT_FALSE(settings::defaultToPerspective.get());
}

// Following a camera changes where a lens edit goes: to the node, as one undo step, with the
// default setting left alone. Picking a camera from the list of views instead copies its pose
// once, and the view stays free.
TEST_F(CameraPanels, AFollowedCamerasLensChangeIsOneStepAndPickingLooksWithoutFollowing) {
    showInspector = false;
    const NodeRef near = addCamera("Near", 1);
    graph.setLocalPose(near, Pose::fromPosition({0, -3, 0}));
    orbit.possess(near, graph);
    show();
    const size_t before = steps();
    typeInto("45° / 43 mm", U"30");
    show();
    EXPECT_EQ(graph.getCameraConfig(near).fov, 30);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Viewport UI");
    EXPECT_EQ(settings::defaultFovDegY.get(), settings::defaultFovDegY.defaultValue());

    // Lets go of the camera first. Were it still followed, the check that picking follows nothing
    // would depend on the earlier part of the test. "Far" is added after "Near" and must still be
    // listed before it, so the order is by name and not by age.
    orbit.possess({}, graph);
    const NodeRef far = addCamera("Far", 1);
    graph.setLocalPose(far, Pose::fromPosition({0, -9, 0}));
    show();
    driver.click(wqt::lookup("Setting.Camera.SetCameraTo"));
    // The picker lists the cameras by name.
    const auto& items = driver.drawList().items;
    // Gives the position of the first drawn item with this text. A text that is not drawn gives
    // the number of items, which is larger than any position found.
    const auto order = [&](std::string_view text) {
        return std::ranges::find_if(items, [&](const auto& item) { return item.text.text.text() == text; }) -
               items.begin();
    };
    EXPECT_LT(order("Far"), order("Near"));
    driver.click("Far");
    EXPECT_EQ(orbit.getPose().position, Vec3(0, -9, 0));
    EXPECT_FALSE(orbit.possessedNode());

    // Passing over an entry picks nothing; a click does.
    driver.click(wqt::lookup("Setting.Camera.SetCameraTo"));
    driver.moveTo(driver.boxOf(wqt::lookup("Setting.Camera.AngleTop")).center());
    // Resting on the entry for a second must raise no signal. Signals are read after publish(), so
    // it is called before both checks; without it the first check would pass even if hovering had
    // raised one.
    driver.wait(1);
    g_signals.publish();
    EXPECT_FALSE(g_signals.isSet(Signal::CameraSetView));
    driver.click(wqt::lookup("Setting.Camera.AngleTop"));
    g_signals.publish();
    EXPECT_TRUE(g_signals.isSetTo({Signal::CameraSetView, CameraView::Top}));
    g_signals.publish();
}

// Each switch is tested in both states, because a check that nothing happens proves little unless
// the same steps do something with the switch on. Both switches are turned back on, as they are
// shared with the other tests.
TEST_F(CameraPanels, TheFeatureSwitchesHideThePanelAndTheCamerasPictures) {
    showInspector = false;
    addCamera("Near", 1.5f);
    const std::string setCameraTo = wqt::lookup("Setting.Camera.SetCameraTo");
    for (const bool hoverPreview : {true, false}) {
        feature::cameraHoverPreview.set(hoverPreview);
        show();
        driver.click(setCameraTo);
        // Takes away a request left from before, so that requested() below tells of this hover
        // alone. The pointer then has to rest on the entry for its tooltip, which is what asks for
        // the picture.
        cameraPreview.takeRequestedView();
        driver.moveTo(driver.boxOf("Near").center());
        driver.wait(1);
        EXPECT_EQ(cameraPreview.requested(), hoverPreview) << "resting on a camera asks for its picture";
        driver.click(setCameraTo);
        driver.frame();
    }
    feature::cameraHoverPreview.set(true);

    // Makes sure that the panel is there before it is switched off; otherwise the empty draw list
    // would also pass for a panel that had never been drawn.
    ASSERT_TRUE(driver.shows(setCameraTo));
    feature::cameraControls.set(false);
    show();
    EXPECT_TRUE(driver.drawList().items.empty()) << "the panel shows nothing at all";
    feature::cameraControls.set(true);
    show();
    EXPECT_TRUE(driver.shows(setCameraTo));
}

// An interaction that is awake is merely possible, and one that is activated is running. The first
// half checks that awake alone neither turns depth of field on nor records a step. The second half
// starts the sampling and expects the distance, the target point and depth of field to be set
// together.
TEST_F(CameraPanels, SamplingASurfaceFocusesTheSelectedCameraOnIt) {
    // The editor offers the sampling in every frame; offered is not started.
    InteractionArbiter arbiter;
    InteractionArbiter* const previous = std::exchange(g_arbiter, &arbiter);
    arbiter.setAwake(Interaction::DepthSample);
    const NodeRef camera = addCamera("Focused", 1.5f);
    select({camera});
    const size_t before = steps();
    show();
    ASSERT_TRUE(driver.shows(wqt::lookup("Setting.Camera.FocusTarget")));
    EXPECT_FALSE(graph.getCameraConfig(camera).hasDepthOfField());
    EXPECT_EQ(steps(), before);

    arbiter.setAwake(Interaction::DepthSample);
    arbiter.activate(Interaction::DepthSample, {});
    lastDepthSample() = {.distance = 0.75f, .point = {0.1f, 0.75f, 0}};
    show();
    const CameraConfig config = graph.getCameraConfig(camera);
    EXPECT_TRUE(config.hasDepthOfField()) << "sampling a focus turns depth of field on";
    EXPECT_FLOAT_EQ(config.focusDistance, 0.75f);
    EXPECT_TRUE(config.hasFocusTarget);
    EXPECT_EQ(config.focusTarget, Vec3(0.1f, 0.75f, 0));
    // Counted after the sample has been stored. The same sample in a further frame must not add a
    // step, or a resting pointer would fill the undo stack at the frame rate.
    const size_t sampled = steps();
    EXPECT_GT(sampled, before);
    // While the pointer rests, nothing more is recorded; where it goes, the focus follows.
    show();
    EXPECT_EQ(steps(), sampled);
    lastDepthSample() = {.distance = 1.25f, .point = {0, 1.25f, 0}};
    show();
    EXPECT_FLOAT_EQ(graph.getCameraConfig(camera).focusDistance, 1.25f);
    g_arbiter = previous;
}

// A disabled button must still answer the pointer, since its tooltip is where users learn what it
// is for. The camera has no depth of field, which disables the focus button; being scoped into a
// tree while the headset is live disables the button that adds a camera.
TEST_F(CameraPanels, AButtonThatCannotActNowStillTellsWhatItDoes) {
    const NodeRef camera = addCamera("Unfocused", 1.5f);
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    const struct {
        const char* what;
        bool inspector;
        const char* tooltip;
    } cases[] = {
        // Without depth of field there is no focus to aim.
        {"Setting.Camera.FocusTarget", true, "Render.Output.FocusTargetTip"},
        // A camera is not a part of a tree. The desktop chooses its view among the cameras while the headset shows
        // the scene.
        {nullptr, false, "Action.AddCamera.Tooltip"},
    };
    select({camera});
    for (const auto& [what, inInspector, tooltip] : cases) {
        showInspector = inInspector;
        headset = !inInspector;
        if (!inInspector) editor.scopeIn(step("In"), {tree});
        show();
        // The button that adds a camera shows a plus and no text, so a case without a text id is
        // found by its icon.
        const Vec2 at = what ? driver.boxOf(wqt::lookup(what)).center() : driver.iconAt(SvgIcon::Plus);
        EXPECT_TRUE(driver.restingShows(at, wqt::lookup(tooltip))) << tooltip;
    }
}

// Shows the viewport panel as it is while the headset is live. The panel then offers one list with
// an entry that names the list, the headset's fast and steadied views, and the cameras of the
// document. The entry texts are looked up by id, so the tests do not depend on their wording.
struct HeadsetDesktopViews : CameraPanels {
    HeadsetDesktopViews() {
        showInspector = false;
        headset = true;
    }
    // steadiedDesktopView() hands out a reference to a flag that outlives the fixture, so a test
    // that chose the steadied view would otherwise pass it on to the next.
    ~HeadsetDesktopViews() override { steadiedDesktopView() = false; }

    /// Opens the list of desktop views, which shows `current`, and picks `entry`.
    void choose(std::string_view current, std::string_view entry) {
        // The closed list is found by the text of its present choice. A wrong `current` misses the
        // list, so callers have to keep track of what was chosen last. The two frames at the end
        // let the choice take effect and then be drawn.
        driver.click(current);
        driver.click(entry);
        driver.frame();
        driver.frame();
    }
    static std::string text(const char* id) { return wqt::lookup(id); }

    const std::string preview = text("Setting.Camera.CameraPreview");
    const std::string fast = text("Setting.Camera.DesktopFast");
    const std::string steadied = text("Setting.Camera.DesktopSteadied");
};

// The list can be out of step with the view at the start: the orbit camera follows "Near" while
// nothing has been chosen here. Choosing either headset view must let go of that camera, and its
// lens field goes with it. Just the steadied view sets the flag, and the fast one clears it again.
TEST_F(HeadsetDesktopViews, TheHeadsetsTwoViewsStopFollowingAndOnlyTheSteadiedOneSteadiesIt) {
    const NodeRef near = addCamera("Near", 1);
    orbit.possess(near, graph);
    show();
    // Nothing is chosen yet: the list names itself, and the camera that the view follows shows its lens.
    EXPECT_TRUE(driver.shows(preview));
    EXPECT_TRUE(driver.shows("45° / 43 mm"));
    EXPECT_FALSE(driver.shows(text("Setting.Camera.FocusScope"))) << "the desktop's own controls are left out";
    driver.click(preview);
    for (const std::string& entry : {preview, fast, steadied, std::string("Near")})
        EXPECT_TRUE(driver.shows(entry)) << entry;
    driver.click(steadied);
    driver.frame();
    EXPECT_TRUE(steadiedDesktopView());
    EXPECT_FALSE(orbit.possessedNode());
    EXPECT_FALSE(driver.shows("45° / 43 mm")) << "the headset's views have no lens";

    // The first entry only names the list: choosing it keeps what is shown.
    choose(steadied, preview);
    EXPECT_TRUE(driver.shows(steadied));
    EXPECT_TRUE(steadiedDesktopView());

    choose(steadied, fast);
    EXPECT_FALSE(steadiedDesktopView());
    EXPECT_TRUE(driver.shows(fast));
    EXPECT_FALSE(orbit.possessedNode());
}

// A camera chosen here is kept in three places that must agree: the list's selection, the node
// that the orbit camera follows and the orbit camera's own copy of the lens. The test edits from
// the panel, then from outside, then deletes the node, and checks the copies after each.
TEST_F(HeadsetDesktopViews, AChosenCameraIsFollowedWithItsLensAndOutputSizeUntilItIsDeleted) {
    const NodeRef near = addCamera("Near", 1);
    graph.setLocalPose(near, Pose::fromPosition({0, -3, 0}));
    show();
    choose(preview, "Near");
    EXPECT_TRUE(orbit.possessedNode().isSameHandle(near));
    EXPECT_TRUE(viewport.selectedCamera().isSameHandle(near));
    EXPECT_EQ(orbit.getPose().position, Vec3(0, -3, 0));
    EXPECT_TRUE(driver.shows(text("Render.Output.Heading")));
    EXPECT_TRUE(driver.shows(text("Render.Output.Width")));
    EXPECT_FALSE(driver.shows(text("Render.Output.UseCustomResolution"))) << "only Capture mode switches the size";

    const size_t before = steps();
    typeInto("45° / 43 mm", U"30");
    show();
    // The edit has to reach the node and the copy in the view. If just the view had it, following
    // the camera again would bring back 45°.
    EXPECT_EQ(graph.getCameraConfig(near).fov, 30);
    EXPECT_EQ(orbit.getCameraConfig().fov, 30);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Viewport UI");

    // A lens that another panel changes is taken up at the end of the frame.
    CameraConfig wider = graph.getCameraConfig(near);
    wider.fov = 70;
    graph.setCameraConfig(near, wider);
    // Tells the viewport that this camera changed. One frame is enough to take up 70°, because the
    // viewport looks at changed cameras in onFrameEnd, after the panel has been drawn.
    graph.markDirty(near, NodeDirty::Camera);
    driver.frame();
    EXPECT_EQ(orbit.getCameraConfig().fov, 70);

    select({near});
    editor.deleteSelected(step("Delete"));
    show();
    EXPECT_FALSE(viewport.selectedCamera());
    EXPECT_TRUE(driver.shows(preview)) << "the list names itself again";
    EXPECT_FALSE(driver.shows(text("Render.Output.Heading")));
}

// Other code can point the view at another camera without using the list. The panel then has to
// forget its choice, not just relabel it: a choice kept in secret would pull the view back to
// "Near" as soon as that camera changed.
TEST_F(HeadsetDesktopViews, ACameraThatTheViewNoLongerFollowsIsLetGoAndNotTakenBackWhenItChanges) {
    const NodeRef near = addCamera("Near", 1);
    const NodeRef far = addCamera("Far", 1);
    show();
    choose(preview, "Near");
    ASSERT_TRUE(viewport.selectedCamera().isSameHandle(near));

    // The view comes to follow another camera than the chosen one.
    orbit.possess(far, graph);
    show();
    EXPECT_FALSE(viewport.selectedCamera());
    EXPECT_TRUE(driver.shows(preview)) << "the list names itself again";
    // A change to the camera that was chosen before leaves the view where it is.
    graph.markDirty(near, NodeDirty::Camera);
    driver.frame();
    EXPECT_TRUE(orbit.possessedNode().isSameHandle(far));
}

// The button only raises a signal; the camera comes from a command that runs later in the same
// frame, after the panel and onFrameEnd. The viewport therefore cannot follow the node in the
// frame of the click and has to remember that it waits for a new one.
TEST_F(HeadsetDesktopViews, AddingACameraFollowsItFromTheNextFrame) {
    const NodeRef first = addCamera("First", 1);
    show();
    choose(preview, "First");
    ASSERT_TRUE(orbit.possessedNode().isSameHandle(first));

    const auto icons = driver.itemsOf(zgui::LookKind::Icon);
    const auto plus = std::ranges::find_if(icons, [](const auto& item) { return item.look.icon == SvgIcon::Plus; });
    ASSERT_NE(plus, icons.end());
    // The command adds the camera in the frame in which the button raised it, after the interface.
    NodeRef added;
    // Plays the editor's part. Publishing makes the signal that the button raised readable, and
    // the camera is added in answer to it. This runs in each frame of the click, but adds a camera
    // only in one in which the signal is set.
    commands = [&] {
        g_signals.publish();
        if (g_signals.isSet(Signal::AddCameraNode)) added = addCamera("Added", 1);
    };
    driver.click(plus->contentBox.center());
    ASSERT_TRUE(added);
    EXPECT_TRUE(orbit.possessedNode().isSameHandle(added));
    EXPECT_TRUE(viewport.selectedCamera().isSameHandle(added));
    EXPECT_TRUE(driver.shows("Added"));
}

// A repeated camera stands in several places at once, so there is no single pose to follow. Such
// cameras stay in the list, disabled and with a tooltip that tells why, instead of vanishing from
// it.
TEST_F(HeadsetDesktopViews, ACameraThatIsRepeatedIsListedButCannotBeChosen) {
    const NodeRef plain = addCamera("Plain", 1);
    const NodeRef mirrored = addCamera("Mirrored", 1);
    // The mirror is set on the group and not on the camera, so availability has to look at the
    // nodes above as well. "Turned" has the repetition on itself, and "Grouped" shows that a
    // parent without one does no harm.
    const NodeRef holder = group({mirrored});
    Repetition mirror = graph.getRepetitions(holder);
    mirror.mirrorEnable = true;
    graph.setRepetitions(holder, mirror);
    const NodeRef turned = addCamera("Turned", 1);
    Repetition radial = graph.getRepetitions(turned);
    radial.radialEnable = true;
    graph.setRepetitions(turned, radial);
    const NodeRef grouped = addCamera("Grouped", 1);
    group({grouped});
    const NodeRef gone = addCamera("Gone", 1);
    select({gone});
    editor.deleteSelected(step("Delete"));
    // Still in the document, but hanging below nothing that leads to the scene's root.
    const NodeRef loose = addCamera("Loose", 1);
    graph.detach(loose);
    const struct {
        NodeRef camera;
        bool available;
    } cases[] = {{plain, true}, {mirrored, false}, {turned, false}, {gone, false}, {loose, false}, {grouped, true}};
    for (const auto& [camera, available] : cases)
        EXPECT_EQ(GuiSupportViewport::isCameraAvailable(graph, camera), available) << camera.index;

    show();
    choose(preview, "Plain");
    EXPECT_TRUE(orbit.possessedNode().isSameHandle(plain));
    // The list now shows "Plain", so this click opens it again. The view still follows "Plain"
    // from before, which is what lets the last check see that clicking the disabled entry did
    // nothing.
    driver.click("Plain");
    ASSERT_TRUE(driver.shows("Mirrored"));
    driver.moveTo(driver.boxOf("Mirrored").center());
    driver.wait(1);
    EXPECT_TRUE(driver.shows(text("Setting.Camera.Disabled.Tooltip")));
    driver.click("Mirrored");
    driver.frame();
    EXPECT_TRUE(orbit.possessedNode().isSameHandle(plain)) << "a camera that cannot be chosen changes nothing";
}

// The camera's pose is stored in the scene, while the picture is taken in the world in which the
// headset has placed that scene. Without the placement the preview would look from (0, -3, 0).
TEST_F(HeadsetDesktopViews, ACamerasPreviewLooksFromWhereTheHeadsetShowsTheScene) {
    const NodeRef near = addCamera("Near", 1.5f);
    graph.setLocalPose(near, Pose::fromPosition({0, -3, 0}));
    // The hands have turned the scene a quarter about +z, lifted it and made it twice as large.
    worldFromScene = Pose{quatFromAxisAngle({0, 0, 1}, kPi / 2), {1, 2, 0.5f}, 2};
    show();
    driver.click(preview);
    driver.moveTo(driver.boxOf("Near").center());
    driver.wait(1);
    ASSERT_TRUE(cameraPreview.requested()) << "the entry's tooltip asks for the camera's picture";
    EXPECT_FLOAT_EQ(cameraPreview.aspect(), 1.5f);
    const Vec3 seenFrom = cameraPreview.camera().eyePose.position;
    // Scaled by 2, turned by 90° about z and then moved, (0, -3, 0) becomes (0, -6, 0), then (6,
    // 0, 0), then (7, 2, 0.5). The turn leaves small rounding errors, so the distance is compared
    // and not the exact vector.
    const Vec3 expected = worldFromScene.transformPoint({0, -3, 0});
    EXPECT_LT(distance(seenFrom, expected), 1e-4f) << seenFrom.x << ", " << seenFrom.y << ", " << seenFrom.z;
}

// The other tests look their texts up by id and compare with what is drawn, which does not show
// whether a text was really written. This one asks the English table for the ids directly and
// names the one that is absent.
TEST(CameraTexts, EveryTextOfTheCameraPanelsIsWritten) {
    for (const char* id : {"Error.CameraAspectRatio",
                           "Render.Output.Aspect",
                           "Setting.AngleSelection",
                           "Setting.BlurAmount.Tooltip",
                           "Setting.Camera.Angle34",
                           "Setting.Camera.AngleBack",
                           "Setting.Camera.AngleBottom",
                           "Setting.Camera.AngleFront",
                           "Setting.Camera.AngleLeft",
                           "Setting.Camera.AngleRight",
                           "Setting.Camera.AngleTop",
                           "Setting.Camera.BlurAmount",
                           "Setting.Camera.DoF",
                           "Setting.Camera.FOV",
                           "Setting.Camera.FOVX.Tooltip",
                           "Setting.Camera.FocusScope",
                           "Setting.Camera.FocusTarget",
                           "Setting.Camera.FocusTargetTip",
                           "Render.Output.FocusTargetTip",
                           "Setting.Camera.Perspective",
                           "Setting.Camera.SetCameraTo",
                           "Setting.CameraSelection",
                           "Setting.DepthOfField.Tooltip",
                           "Setting.Camera.Near",
                           "Setting.Camera.CameraPreview",
                           "Setting.Camera.DesktopFast",
                           "Setting.Camera.DesktopSteadied",
                           "Setting.Camera.Disabled.Tooltip"})
        EXPECT_TRUE(wqt::ensureLanguage(wq::Language::enUS).contains(id)) << id;
}

} // namespace
} // namespace zq

namespace zq {
namespace {

// The side that differs from the stored size is taken as the typed one, and the other side follows
// from the aspect. 2000 wide gives 2000 · 9 / 16 = 1125 high, and 720 high gives 1280 wide. The
// range is applied last, to each side alone, so a clamped size may no longer have the aspect. An
// unchanged size comes back as it was.
TEST(RenderOutput, TypedSizesFollowTheAspectAndStayWithinTheirRange) {
    const struct {
        Vec2i typed;
        Vec2i stored;
    } cases[] = {
        {{2000, 1080}, {2000, 1125}}, // the width sets the height at 16 : 9
        {{1920, 720}, {1280, 720}},   // the height sets the width
        {{9000, 1080}, {5000, 5000}}, // 5062 high, then each side by itself
        {{0, 1080}, {100, 100}},      // an empty field reads as 0
        {{1920, 1080}, {1920, 1080}},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(typedOutputResolution({1920, 1080}, typed, 16.0f / 9), stored) << typed.x << " x " << typed.y;
    EXPECT_EQ(clampedOutputResolution({50, 7000}), Vec2i(100, 5000));
}

} // namespace
} // namespace zq

namespace zq {
namespace {

// The first line names the size, and also the size asked for if the range changed it. The second
// gives the memory needed and whether the device has room. Without a device the second line is
// empty and the still is not called too large, since nothing is known against it.
TEST(RenderOutput, AStillSaysItsSizeWhatTheRangeMadeOfItAndWhetherTheDeviceHoldsIt) {
    morvane::GpuCapabilities device;
    // The shift is done in 64 bits, because 2 << 30 is one more than a 32-bit int can hold.
    device.largestDeviceLocalHeap = uint64_t{2} << 30;
    device.maxTextureSize2d = 16384;
    // Memory to spare, but no image as tall as the shadows of a still 5000 pixels high.
    morvane::GpuCapabilities smallImages = device;
    smallImages.largestDeviceLocalHeap = uint64_t{64} << 30;
    smallImages.maxTextureSize2d = 8192;
    // 5000 x 5000 is refused by both devices with the same text. The first refuses 1462 MiB
    // although its heap has 2048 MiB, so an estimate below the heap size is not enough. The second
    // has 64 GiB and fails on the image size alone, which means that `tooLarge` cannot be worked
    // out from the memory figure.
    const struct {
        Vec2i rendered;
        std::optional<Vec2i> asked;
        const morvane::GpuCapabilities* device;
        const char* size;
        const char* room;
        bool tooLarge;
    } cases[] = {
        {{1920, 1080},
         {},
         &device,
         "1920 × 1080 pixels are rendered",
         "Takes 150 MiB of the device, which holds it",
         false},
        {{5000, 5000},
         Vec2i(8192, 8192),
         &device,
         "8192 × 8192 is outside 100 to 5000 pixels a side: 5000 × 5000 is rendered",
         "Needs 1462 MiB, more than the device holds",
         true},
        {{5000, 5000},
         {},
         &smallImages,
         "5000 × 5000 pixels are rendered",
         "Needs 1462 MiB, more than the device holds",
         true},
        {{100, 100},
         Vec2i(1, 1),
         &device,
         "1 × 1 is outside 100 to 5000 pixels a side: 100 × 100 is rendered",
         "Takes 0 MiB of the device, which holds it",
         false},
        {{800, 600}, {}, nullptr, "800 × 600 pixels are rendered", "", false},
    };
    for (const auto& [rendered, asked, capabilities, size, room, tooLarge] : cases) {
        const StillSizeLines lines = stillSizeLines(rendered, asked, capabilities);
        EXPECT_STREQ(lines.size.text(), size);
        EXPECT_STREQ(lines.device.text(), room) << size;
        EXPECT_EQ(lines.tooLarge, tooLarge) << size;
    }
}

// The message shows the size before clamping, which the settings never hold. 8192 wide gives 8192
// · 9 / 16 = 4608 high, and just the width is cut to 5000. 1 wide gives 0.56, which is cut down to
// 0 and not rounded, hence "1 × 0".
TEST(RenderOutput, TheSectionSaysWhatTheRangeMadeOfATypedSize) {
    morvane::test::EditorFixture fixture;
    OrbitCamera orbit;
    // Lives through all the frames of the test, as it has to remember the chosen aspect and the
    // size asked for; neither can be read back from the clamped size in the settings.
    RenderOutputSection section;
    GuiDriver driver{[&] {
                         const GuiAccessibleState state{.editor = &fixture.editor, .camera = &orbit};
                         const auto panel = zgui::gui().add(zgui::Col{.zone = {.width = 272}});
                         section.gui(state);
                     },
                     {1680, 1000},
                     {840, -500}};
    settings::useCustomRenderResolution.set(true);
    // Each side is clamped by itself, and the aspect that was chosen stays chosen: the next side typed keeps it.
    const struct {
        std::u32string typed;
        const char* says;
        Vec2i stored;
    } cases[] = {
        {U"8192", "8192 × 4608 is outside 100 to 5000 pixels a side: 5000 × 4608 is rendered", {5000, 4608}},
        {U"1", "1 × 0 is outside 100 to 5000 pixels a side: 100 × 100 is rendered", {100, 100}},
        {U"2560", "2560 × 1440 pixels are rendered", {2560, 1440}},
    };
    for (const auto& [typed, says, stored] : cases) {
        settings::renderOutputResolution.set({1920, 1080});
        driver.frame();
        driver.frame();
        driver.click("1920");
        driver.type(typed + enter());
        driver.frame();
        EXPECT_TRUE(driver.shows(says)) << says;
        EXPECT_EQ(settings::renderOutputResolution.get(), stored) << says;
        EXPECT_TRUE(driver.shows("16 : 9")) << says;
        EXPECT_FALSE(driver.shows("1 : 1")) << says;

        // The width's field is the one to find by its number.
        if (stored.x == stored.y) continue;
        // 4000 at 16 : 9 gives 2250. Had the section taken the ratio from the clamped size 5000 x
        // 4608, the height would come out near 3686, so this tells whether the chosen aspect has
        // survived the clamping.
        driver.click(std::to_string(stored.x));
        driver.type(U"4000" + enter());
        driver.frame();
        EXPECT_EQ(settings::renderOutputResolution.get(), Vec2i(4000, 2250)) << "after " << says;
    }

    // The settings and the published size are shared by the tests of this program, so they are put
    // back to what a fresh start has.
    settings::renderOutputResolution.set(settings::renderOutputResolution.defaultValue());
    settings::useCustomRenderResolution.set(false);
    publishCustomRenderSize({});
}

/// The render-output section in a panel of Capture mode.
GuiDriver captureSection(RenderOutputSection& section, zq::Editor& editor, OrbitCamera& orbit) {
    // The callback outlives this call, so it keeps pointers to the section, the editor and the
    // camera. All three have to live longer than the driver that is returned; the callers declare
    // them before it.
    return GuiDriver{[section = &section, editor = &editor, orbit = &orbit] {
                         const GuiAccessibleState state{.editor = editor, .camera = orbit, .mode = AppMode::Capture};
                         const auto panel = zgui::gui().add(zgui::Col{.zone = {.width = 272}});
                         section->gui(state);
                     },
                     {1680, 1000},
                     {840, -500}};
}

// The size's own line is worked out again in each frame, while the refusal under the buttons is
// left behind by a click on Save. Counting the drawn copies keeps the two apart: 1 before the
// click, 2 after it, 0 at a size that fits and 1 on returning to the refused size.
TEST(RenderOutput, ARefusalForTheSizeGoesWithTheSize) {
    morvane::test::EditorFixture fixture;
    OrbitCamera orbit;
    morvane::GpuCapabilities device;
    device.largestDeviceLocalHeap = uint64_t{2} << 30;
    device.maxTextureSize2d = 16384;
    // The section asks for the device through a function, which lets the test give it a made-up
    // one with 2 GiB and have the still refused before anything is rendered.
    RenderOutputSection section([&] { return &device; });
    GuiDriver driver = captureSection(section, fixture.editor, orbit);
    settings::useCustomRenderResolution.set(true);
    settings::renderOutputResolution.set({5000, 5000});
    const std::string_view refusal = "Needs 1462 MiB, more than the device holds";
    // The size's line says it; a refused still says it again under the buttons.
    const auto saying = [&] {
        return std::ranges::count_if(driver.drawList().items,
                                     [&](const zgui::DrawItem& item) { return item.text.text.text() == refusal; });
    };
    driver.frame();
    EXPECT_EQ(saying(), 1);
    driver.click("Save");
    driver.frame();
    EXPECT_EQ(saying(), 2) << "the still is refused";

    // A size that the device holds, set here or elsewhere, takes the refusal away.
    settings::renderOutputResolution.set({640, 360});
    driver.frame();
    EXPECT_TRUE(driver.shows("Takes 19 MiB of the device, which holds it"));
    EXPECT_EQ(saying(), 0);

    // Back at the size refused, only its line says so until the next still is asked for.
    settings::renderOutputResolution.set({5000, 5000});
    driver.frame();
    EXPECT_EQ(saying(), 1);

    settings::renderOutputResolution.set(settings::renderOutputResolution.defaultValue());
    settings::useCustomRenderResolution.set(false);
    publishCustomRenderSize({});
}

TEST(RenderOutput, TheTransparencySwitchSaysThatAPictureOnTheClipboardHasNone) {
    morvane::test::EditorFixture fixture;
    OrbitCamera orbit;
    RenderOutputSection section;
    GuiDriver driver = captureSection(section, fixture.editor, orbit);
    driver.frame();
    // A clipboard still is a BMP, which keeps no transparency.
    EXPECT_TRUE(driver.restingShows(
        driver.boxOf("Transparent Background").center(),
        "Saves the background as transparent pixels, in the file only: a picture on the clipboard has none"));
}

// The time left is elapsed · (1 - done) / done. 60 s for an eighth leaves 60 · 7 = 420 s, shown as
// 7 min, and 1 s at 0.999 leaves a millisecond, shown as 1 s and not 0. At 0 there is no pace to
// divide by and at 1 nothing is left, so both give an empty text.
TEST(RenderOutput, AStillTellsTheTimeItHasLeftFromItsPace) {
    const struct {
        double elapsed;
        float done;
        const char* shown;
    } cases[] = {
        {10, 0, ""}, {10, 0.5f, "About 10 s left"}, {60, 0.125f, "About 7 min left"}, {1, 0.999f, "About 1 s left"},
        {5, 1, ""},
    };
    for (const auto& [elapsed, done, shown] : cases)
        EXPECT_STREQ(stillTimeLeft(elapsed, done).text(), shown) << elapsed << " s, " << done;
}

TEST(RenderOutput, AStoppedStillIsNoError) {
    const morvane::test::LogCapture log(morvane::LogLevel::Severe);
    // A still that the user stopped comes back as a result that is not a success, and must be told
    // apart from a failure before logging. The text after << is evaluated just when the check
    // fails, so lines()[0] is not read from an empty list.
    logStillOutcome(Result::aborted());
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    logStillOutcome(Result::internalError("disk full"));
    EXPECT_TRUE(log.contains("Error saving screenshot: An internal error occurred: disk full"))
        << ::testing::PrintToString(log.lines());
}

// The desktop view takes the size from customRenderSize() and not from the settings, so the block
// has to publish it whenever it is drawn: also outside Capture mode, and also while the switch is
// off. Otherwise the view would show the size of an earlier session of the panel.
TEST(RenderOutput, TheCustomResolutionBlockPublishesTheSizeAndItsSwitchForTheDesktopView) {
    morvane::test::EditorFixture fixture;
    OrbitCamera orbit;
    RenderOutputSection section;
    settings::renderOutputResolution.set({800, 600});
    settings::useCustomRenderResolution.set(false);
    // Clears what an earlier test may have published, so that 800 x 600 below can have come just
    // from the frame that follows.
    publishCustomRenderSize({});
    // Read by the callback through a reference: assigning to it between two frames switches the
    // panel to Capture mode without building a new section.
    AppMode mode = AppMode::Model;
    GuiDriver driver{[&] {
                         const GuiAccessibleState state{.editor = &fixture.editor, .camera = &orbit, .mode = mode};
                         const auto panel = zgui::gui().add(zgui::Col{.zone = {.width = 272}});
                         section.customResolution(state);
                     },
                     {1680, 1000},
                     {840, -500}};
    driver.frame();
    EXPECT_EQ(customRenderSize().size, Vec2i(800, 600));
    EXPECT_FALSE(customRenderSize().use);
    EXPECT_FALSE(driver.shows("Custom Resolution")) << "outside Capture mode the size is only shown";
    mode = AppMode::Capture;
    driver.frame();
    driver.click("Custom Resolution");
    driver.frame();
    EXPECT_TRUE(settings::useCustomRenderResolution.get());
    EXPECT_TRUE(customRenderSize().use);
    EXPECT_EQ(customRenderSize().size, Vec2i(800, 600));
    settings::renderOutputResolution.set(settings::renderOutputResolution.defaultValue());
    settings::useCustomRenderResolution.set(false);
    publishCustomRenderSize({});
}

// A field that stores its value on each key passes through sizes that nobody wanted. Typing 800
// goes through 8 and 80, and both clamp to 100 x 100. If the aspect were taken from the stored
// size each time, it would turn to 1 : 1 on the first digit and 800 would end as 800 x 800 instead
// of 800 x 450.
TEST(RenderOutput, ATypedSideKeepsTheAspectThatItsTypingBeganWithAndItsFieldClosesOnTheTypedValue) {
    using morvane::KeyCode;
    morvane::test::EditorFixture fixture;
    OrbitCamera orbit;
    RenderOutputSection section;
    GuiDriver driver{[&] {
                         const GuiAccessibleState state{.editor = &fixture.editor, .camera = &orbit};
                         const auto panel = zgui::gui().add(zgui::Col{.zone = {.width = 272}});
                         section.customResolution(state);
                     },
                     {1680, 1000},
                     {840, -500}};
    settings::useCustomRenderResolution.set(true);
    const std::u32string escape{morvane::editCode(KeyCode::Escape)};
    // The cases vary how the text arrives and how the field is closed. Escape keeps the typed
    // value here just as Enter does, so both are expected to store 800 x 450. The last case ends
    // on a clamped size: 100 gives 56 high, which is raised to 100, and the label still has to
    // read 16 : 9.
    const struct {
        std::u32string typed;
        bool keyByKey;
        std::u32string closing;
        Vec2i stored;
        const char* aspect;
    } cases[] = {
        // The first digits alone are too small and clamp to 100 x 100, which is no reason to change the aspect.
        {U"800", true, escape, {800, 450}, "16 : 9"},
        {U"800", true, enter(), {800, 450}, "16 : 9"},
        {U"800", false, escape, {800, 450}, "16 : 9"},
        {U"2560", true, enter(), {2560, 1440}, "16 : 9"},
        // A typed side that clamps the other keeps the aspect that was chosen.
        {U"100", true, enter(), {100, 100}, "16 : 9"},
    };
    for (const auto& [typed, keyByKey, closing, stored, aspect] : cases) {
        settings::renderOutputResolution.set({1920, 1080});
        driver.frame();
        driver.frame();
        ASSERT_TRUE(driver.shows("16 : 9"));
        driver.click("1920");
        // Sends one character per call, so that the field sees the unfinished numbers; the same
        // text in a single call would skip them.
        if (keyByKey) {
            for (const char32_t key : typed)
                driver.type(std::u32string(1, key));
            driver.type(closing);
        } else {
            driver.type(typed + closing);
        }
        driver.frame();
        const std::string name = std::string(typed.begin(), typed.end()) + (keyByKey ? " key by key" : " at once");
        EXPECT_EQ(settings::renderOutputResolution.get(), stored) << name;
        EXPECT_TRUE(driver.shows(aspect)) << name;
        EXPECT_TRUE(driver.shows(std::to_string(stored.y))) << name;
    }
    settings::renderOutputResolution.set(settings::renderOutputResolution.defaultValue());
    settings::useCustomRenderResolution.set(false);
    publishCustomRenderSize({});
}

// The event describes the still by where it goes: a file is a png and a clipboard still is a bmp.
// A camera whose type is None is reported as "perspective", so the report has no third kind of
// camera.
TEST(RenderOutput, AStillReportsItsDestinationSizeAndCamera) {
    namespace analytics = morvane::analytics;
    const struct {
        CameraType type;
        bool toClipboard;
        const char* cameraType;
        const char* format;
    } cases[] = {
        {CameraType::Perspective, false, "perspective", "png"},
        {CameraType::Orthographic, true, "ortho", "bmp"},
        {CameraType::None, false, "perspective", "png"},
    };
    for (const auto& [type, toClipboard, cameraType, format] : cases) {
        const CameraConfig config{.camType = type, .fov = 60, .aspect = 2, .focusBlur = 0.25f};
        const analytics::Event event = stillEvent(config, 3000, 1500, toClipboard);
        // find() returns a pointer that is null for an absent key. Turning that into a text makes
        // a comparison fail with a readable message instead of reading through null. Dimensions
        // and measures are separate scopes, so a value filed under the wrong one counts as
        // missing.
        const auto dimension = [&](std::string_view key) {
            const std::string* text = event.find(key, analytics::kDimensionsScope);
            return text ? *text : std::string("(missing)");
        };
        const auto measure = [&](std::string_view key) {
            const std::string* text = event.find(key, analytics::kMeasuresScope);
            return text ? *text : std::string("(missing)");
        };
        EXPECT_EQ(*event.find("event.workflow") + "/" + *event.find("event.subcategory") + "/" +
                      *event.find("event.type") + "/" + *event.find("event.subtype"),
                  "RENDERING/CameraScreenshot/start/render");
        EXPECT_EQ(dimension("camera_type"), cameraType);
        EXPECT_EQ(dimension("to_clipboard"), toClipboard ? "true" : "false");
        EXPECT_EQ(dimension("file_format"), format);
        // Only its presence is checked, as the test has no expected value for it. The measures are
        // kept as text in their shortest form: 2 and not 2.0.
        EXPECT_NE(dimension("context_guid"), "(missing)");
        EXPECT_EQ(measure("width"), "3000");
        EXPECT_EQ(measure("height"), "1500");
        EXPECT_EQ(measure("aspect"), "2");
        EXPECT_EQ(measure("fov"), "60");
        EXPECT_EQ(measure("focus_blur"), "0.25");
    }
}

// Checks three things about copying a large still: the main thread is not held up by the encoding,
// the clipboard then offers both the PNG and the BMP, and the temporary file is gone.
TEST(RenderOutput, AClipboardStillIsEncodedWhileTheFramesGoOn) {
    // The clipboard is the display's, which the tests beside this one share.
    const morvane::test::OwnDisplay display;
    // A large still, as the renderer leaves it: a BMP file in the temporary folder, more than one X request carries.
    constexpr uint32_t kSide = 3000;
    morvane::Image rendered({.format = PixelFormat::RGBA8, .width = kSide, .height = kSide});
    const std::span<std::byte> pixels = rendered.storage();
    // Gives the pixels values that change along a row and from row to row: byte / 12000 is the
    // row, which shifts the pattern by 13. A picture in one colour would be encoded too quickly to
    // see frames pass, and would hide rows that were swapped.
    for (size_t byte = 0; byte < pixels.size(); ++byte)
        pixels[byte] = static_cast<std::byte>((byte * 7 + byte / (kSide * 4) * 13) & 0xff);
    const auto bmp = morvane::encodeBmp(rendered);
    ASSERT_TRUE(bmp.ok());
    const Path still(PathRoot::TempDirectory, "copytoclip-0badcafe");
    const Path bmpFile = still.withExtension(".bmp");
    ASSERT_TRUE(bmpFile.open(OpenMode::Write)->writeAll(*bmp));
    // The expected PNG is made from the decoded BMP and not from `rendered`. The pattern also
    // writes the alpha bytes, and a BMP keeps no transparency, so a PNG of the original pixels
    // would differ from the one on the clipboard.
    const auto expectedPng = morvane::encodePng(morvane::decodeImage(*bmp));
    ASSERT_TRUE(expectedPng.ok());

    const AsyncPoolScope pool(2);
    // Stands for the renderer. The continuation is attached while the render is still running, and
    // setting the value is the moment at which the render ends.
    morvane::Promise<Result> render;
    // Shared, because the continuation writes the text that the user is shown while the caller
    // keeps its own hold on it. It stays empty as long as nothing went wrong.
    const auto refusal = std::make_shared<LocString>();
    auto event = std::make_shared<morvane::analytics::Event>(stillEvent(CameraConfig{}, kSide, kSide, true));
    auto copied = continueStill(render.getFuture(), still, event, refusal);
    render.setValue(Result::success());

    // The frame that reports the render returns at once; later frames run while the pool encodes. Each of them rests
    // as long as a frame of the application at its rate, on the copy, so that the encoding has the processors.
    ASSERT_TRUE(mainThreadExecutor().drain());
    constexpr std::chrono::milliseconds kFrameTime{8};
    constexpr std::chrono::minutes kLongestCopy{5};
    int framesWhileCopying = 0;
    // Waiting comes first in the condition, so a finished copy ends the loop without looking at
    // the clock. The limit of five minutes is there to turn a copy that never ends into a failed
    // check instead of a test that hangs.
    for (const auto begun = std::chrono::steady_clock::now();
         !copied.waitFor(kFrameTime) && std::chrono::steady_clock::now() - begun < kLongestCopy;) {
        // Work posted to the main thread runs when that thread drains its executor. The loop does
        // so once per round, as the application would in a frame.
        mainThreadExecutor().drain();
        ++framesWhileCopying;
    }
    ASSERT_TRUE(copied.isReady()) << "the copy did not end";
    // Had the encoding run on the main thread, the drain before the loop would have done it and
    // the copy would have been ready with hardly a frame counted.
    EXPECT_GT(framesWhileCopying, 2);
    const Result result = copied.get();
    EXPECT_TRUE(result.ok()) << result.error().text();
    EXPECT_TRUE(refusal->empty());
    EXPECT_FALSE(bmpFile.exists());

    // Both forms are compared byte for byte. The BMP has to be the file as the renderer left it,
    // and not one that was encoded again.
    const std::string pastedPng = morvane::test::pastedClipboard("image/png");
    const std::string pastedBmp = morvane::test::pastedClipboard("image/bmp");
    EXPECT_TRUE(std::ranges::equal(std::as_bytes(std::span(pastedPng)), *expectedPng));
    EXPECT_TRUE(std::ranges::equal(std::as_bytes(std::span(pastedBmp)), *bmp));
}

// A render can succeed and its file still be of no use. Both ways are covered: contents that start
// like a BMP with "BM" but hold no picture, and a file that was never written. The result is a
// failure, the log names the file, and the refusal has a text for the user.
TEST(RenderOutput, AClipboardStillWhoseFileHoldsNoPictureIsLoggedAndLeavesTheClipboardAsItWas) {
    const morvane::test::OwnDisplay display;
    const AsyncPoolScope pool(1);
    const struct {
        const char* name;
        std::optional<std::string> contents;
        const char* logged;
    } cases[] = {
        {"copytoclip-0000dead", std::string("BM no picture"), "The file holds no picture:"},
        {"copytoclip-0000beef", std::nullopt, "The file cannot be read:"},
    };
    for (const auto& [name, contents, logged] : cases) {
        const Path still(PathRoot::TempDirectory, name);
        const Path bmpFile = still.withExtension(".bmp");
        if (contents) ASSERT_TRUE(bmpFile.open(OpenMode::Write)->writeAll(std::as_bytes(std::span(*contents))));
        // Read afresh for each case, so that the comparison at the end is with the clipboard as it
        // was just before this still, whatever an earlier case did.
        const std::string pastedBefore = morvane::test::pastedClipboard("image/png");
        const morvane::test::LogCapture log;
        morvane::Promise<Result> render;
        const auto refusal = std::make_shared<LocString>();
        auto event = std::make_shared<morvane::analytics::Event>(stillEvent(CameraConfig{}, 100, 100, true));
        auto copied = continueStill(render.getFuture(), still, event, refusal);
        render.setValue(Result::success());
        constexpr std::chrono::minutes kLongestCopy{1};
        for (const auto begun = std::chrono::steady_clock::now();
             !copied.waitFor(std::chrono::milliseconds(8)) && std::chrono::steady_clock::now() - begun < kLongestCopy;)
            mainThreadExecutor().drain();
        ASSERT_TRUE(copied.isReady()) << name;
        EXPECT_FALSE(copied.get().ok()) << name;
        EXPECT_TRUE(log.contains(std::string(logged) + " " + bmpFile.toString()))
            << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(refusal->empty()) << name;
        // The unusable file is removed too, or failed copies would pile up in the temporary
        // folder. In the second case it never existed, and the removal must not get in the way of
        // reporting the read error.
        EXPECT_FALSE(bmpFile.exists()) << name;
        EXPECT_EQ(morvane::test::pastedClipboard("image/png"), pastedBefore) << name;
    }
}

} // namespace
} // namespace zq
