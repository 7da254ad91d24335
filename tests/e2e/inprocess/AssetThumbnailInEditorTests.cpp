#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <thread>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/editing/Editor.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/InEditorTest.h"
#include "tests/support/BusyAsyncPool.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/Metrics.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

using Rgb = std::array<int, 3>;

/// Red, green and blue bytes of the painted colour, whose lowest byte is red.
constexpr uint32_t kPainted = 0xff2020e0;
constexpr Rgb kPaintedRgb{0xe0, 0x20, 0x20};
constexpr int kThumbnailSide = 90;
/// A swatch's side, in the interface's units.
constexpr float kSwatchSide = 74;
/// The painted sphere: its radius in voxels, in a layer of this many voxels to the unit.
constexpr float kSphereRadius = 20, kSphereResolution = 100;
/// How much more red than green or blue a pixel of the red sphere has, down to its shaded rim; the background is grey
/// blue.
constexpr int kSphereRedness = 30;
/// The sphere's shaded rim and the pixel grid of a still of the asset panel's size blur its width by this much.
constexpr float kEdgePixels = 4;
/// A new asset's still, a few rows a frame: far longer than it takes on a software device, also when the device first
/// compiles the programs and many tests share the processors. The frames go on meanwhile, as fast as nothing waits.
constexpr std::chrono::minutes kStillPatience{5};
/// A swatch looks at its still's file every half second of frames; this is far longer, also on a loaded machine.
constexpr std::chrono::minutes kCheckPatience{2};
constexpr std::string_view kChecking = "Checking file for updates: ";
constexpr std::string_view kReloading = "Reloading: ";

bool isSphere(const Rgb& pixel) {
    return pixel[0] - std::max(pixel[1], pixel[2]) > kSphereRedness;
}

int squaredDistance(const Rgb& a, const Rgb& b) {
    int sum = 0;
    for (size_t channel = 0; channel < 3; ++channel)
        sum += (a[channel] - b[channel]) * (a[channel] - b[channel]);
    return sum;
}

/// The picture's pixels as ImageMagick reads them: its width, its height and its red, green and blue bytes.
struct ReadPicture {
    int width = 0, height = 0;
    std::string rgb;

    Rgb at(int x, int y) const {
        const size_t offset = 3 * (size_t(y) * size_t(width) + size_t(x));
        return {uint8_t(rgb[offset]), uint8_t(rgb[offset + 1]), uint8_t(rgb[offset + 2])};
    }
};

std::string output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, read);
        ::pclose(pipe);
    }
    return out;
}

ReadPicture readWithImageMagick(const Path& png) {
    const std::string file = png.toRawExternal().toString();
    ReadPicture picture;
    const std::string size = output("/usr/bin/identify -format '%w %h' '" + file + "' 2>/dev/null");
    if (std::sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) != 2) return {};
    picture.rgb = output("/usr/bin/stream -map rgb -storage-type char '" + file + "' - 2>/dev/null");
    if (picture.rgb.size() != 3 * size_t(picture.width) * size_t(picture.height)) return {};
    return picture;
}

struct AssetThumbnailInEditor : InEditorTest {
    AssetThumbnailInEditor() : InEditorTest({720, 480}) {}

    size_t shadedCubes() {
        size_t count = 0;
        find([&](const zgui::DrawItem& item) {
            count += item.look.icon == zgui::SvgIcon::ShadedCube;
            return false;
        });
        return count;
    }

    /// A layer holding a sphere painted `colour`.
    NodeRef addPaintedSphere(uint32_t colour = kPainted) {
        NodeRef layer;
        {
            auto group = EditorXaGroup::open(document(), "Add Layer");
            layer = document().addLayer(*group, Pose::identity(), kSphereResolution, false);
        }
        document().sculptLayers().submit(graph().getForm(layer)->layer, [colour](SculptLevelSet& levelSet) {
            AnalyticShape sphere = analyticSphere(kSphereRadius);
            sphere.color = [colour](const Vec3&) { return colour; };
            addShape(levelSet, sphere);
            levelSet.refreshSurface();
        });
        run();
        return layer;
    }

    /// Selects the layer and groups it into a new asset with the panel's button; `cubesBefore` is the count of
    /// placeholders before the press.
    NodeRef groupIntoAsset(NodeRef layer, size_t& cubesBefore) {
        {
            auto group = EditorXaGroup::open(document(), "Select");
            document().selectNode(*group, {layer});
        }
        run();
        cubesBefore = shadedCubes();
        click(findText("Action.AssetGroupAndCreate"));
        editor.frame();
        return graph().parent(layer);
    }

    /// The still of `asset`, which holds the painted sphere alone, was taken from `margin` times the distance at which
    /// the asset's bounding sphere would just fill its height: the painted sphere inside that bound shows this wide
    /// across the middle row.
    void expectSphereFramedFrom(const ReadPicture& picture, NodeRef asset, float margin) {
        {
            auto group = EditorXaGroup::open(document(), "Select");
            document().clearSelection(*group);
            document().selectNode(*group, {asset});
        }
        document().updateInstanceCache();
        const InferredBounds bounds =
            computeInferredBounds(graph(), document().instanceCache(), document().scopePath(), false);
        ASSERT_FALSE(bounds.box.isEmpty());
        const float halfView = kPi / 20;
        const float distance = margin * length(bounds.box.halfExtents()) * absScale(bounds.pose) / std::sin(halfView);
        const float expectedWidth = float(picture.width) *
                                    std::tan(std::asin(kSphereRadius / kSphereResolution / distance)) /
                                    std::tan(halfView);
        int shownWidth = 0;
        for (int x = 0; x < picture.width; ++x)
            shownWidth += isSphere(picture.at(x, picture.height / 2));
        EXPECT_NEAR(float(shownWidth), expectedWidth, kEdgePixels * float(picture.width) / float(kThumbnailSide));
    }

    /// The still shown in place of a swatch's placeholder: a picture of the swatch's size.
    static std::optional<Rect2f> shownStill() {
        return find([](const zgui::DrawItem& item) {
            const Vec2 size = item.borderBox.size();
            return item.look.picture.texture && std::abs(std::abs(size.x) - kSwatchSide) < 1 &&
                   std::abs(std::abs(size.y) - kSwatchSide) < 1;
        });
    }

    /// The field beneath `swatch` that shows `name`.
    static std::optional<Rect2f> nameFieldUnder(const Rect2f& swatch, const std::string& name) {
        std::optional<Rect2f> nearest;
        for (const zgui::DrawItem& item : zgui::gui().engine().drawList().items) {
            if (item.text.text.text() != name) continue;
            const Rect2f box = windowBoxOf(item);
            const Vec2 centre = box.center();
            if (centre.x < swatch.min.x || centre.x > swatch.max.x || centre.y < swatch.max.y) continue;
            if (!nearest || centre.y < nearest->center().y) nearest = box;
        }
        return nearest;
    }

    /// A layer holding a painted sphere, with the Export tab open on it.
    NodeRef addPaintedSphereAndOpenTheExport() {
        const NodeRef layer = addPaintedSphere();
        click(findText("Menu.File.Title"));
        click(findText("Menu.File.Export"));
        run();
        return layer;
    }
};

TEST_F(AssetThumbnailInEditor, ANewAssetShowsItsPlaceholderThenAStillFramedOnItThatImageMagickReads) {
    const NodeRef layer = addPaintedSphereAndOpenTheExport();
    ASSERT_TRUE(findText("Label.AssetWorkflowGuide")) << "without assets the panel shows its guide";
    // The guide's title stands above its steps' in size, and the actions below it are the panel's large buttons.
    const auto drawnWith = [&](std::string_view id) {
        std::optional<zgui::DrawItem> drawn;
        find([&](const zgui::DrawItem& item) {
            if (item.text.text.text() == wqt::lookup(id)) drawn = item;
            return drawn.has_value();
        });
        return drawn;
    };
    const std::optional<zgui::DrawItem> title = drawnWith("Label.AssetWorkflowGuide"),
                                        stepTitle = drawnWith("Label.AssetWorkflowGuideStep1"),
                                        create = drawnWith("Action.AssetCreate");
    ASSERT_TRUE(title && stepTitle && create);
    EXPECT_GT(title->text.style.size, stepTitle->text.style.size);
    const Vec2 label = create->borderBox.center();
    std::optional<float> buttonHeight;
    find([&](const zgui::DrawItem& item) {
        const Rect2f& box = item.borderBox;
        if (item.look.kind == zgui::LookKind::Pill && std::min(box.min.y, box.max.y) < label.y &&
            std::max(box.min.y, box.max.y) > label.y && box.min.x < label.x && box.max.x > label.x)
            buttonHeight = std::abs(box.size().y);
        return buttonHeight.has_value();
    });
    ASSERT_TRUE(buttonHeight) << "the create button is drawn";
    EXPECT_EQ(*buttonHeight, zgui::kControlHeight[zgui::Size::Medium]);

    size_t cubesBefore = 0;
    const NodeRef asset = groupIntoAsset(layer, cubesBefore);
    const Path thumbnail(PathRoot::TempDirectory, fmt::format("screenshots/{}.png", asset.index));
    ASSERT_FALSE(thumbnail.exists());
    EXPECT_EQ(shadedCubes(), cubesBefore + 1) << "the new asset's placeholder";

    // The window goes on while the still is traced. The file is written before the frame that learns the still is
    // done, so the swatch is waited for as well.
    const auto giveUp = std::chrono::steady_clock::now() + kStillPatience;
    while ((!thumbnail.exists() || shadedCubes() > cubesBefore) && std::chrono::steady_clock::now() < giveUp)
        editor.frame();
    ASSERT_TRUE(thumbnail.exists());
    run();
    EXPECT_EQ(shadedCubes(), cubesBefore) << "the still in the placeholder's place";

    // A still written again within the second of the one shown is read again: the swatch looks at the file's time to
    // the millisecond, every half second. Each time is followed by frames until the swatch has read the file again and
    // looked at it once more, which must not read it a second time.
    const std::string file = thumbnail.toString();
    const time_t second = std::time(nullptr) + 1;
    const auto reloadsOnceWrittenAt = [&](long nanoseconds) {
        const LogCapture log;
        const timespec times[2] = {{0, UTIME_OMIT}, {second, nanoseconds}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        const auto giveUp = std::chrono::steady_clock::now() + kCheckPatience;
        while (!log.contains(kReloading) && std::chrono::steady_clock::now() < giveUp)
            editor.frame();
        const int checks = log.count(kChecking);
        while (log.count(kChecking) == checks && std::chrono::steady_clock::now() < giveUp)
            editor.frame();
        EXPECT_GT(log.count(kChecking), checks) << "no look at the file after it was read again";
        return log.count(kReloading);
    };
    EXPECT_EQ(reloadsOnceWrittenAt(200'000'000), 1);
    EXPECT_EQ(reloadsOnceWrittenAt(700'000'000), 1);

    const ReadPicture picture = readWithImageMagick(thumbnail);
    ASSERT_EQ(picture.width, kThumbnailSide);
    ASSERT_EQ(picture.height, kThumbnailSide);
    const Rgb centre = picture.at(kThumbnailSide / 2, kThumbnailSide / 2);
    const Rgb background = picture.at(0, 0);
    EXPECT_LT(squaredDistance(centre, kPaintedRgb), squaredDistance(centre, background))
        << "centre " << centre[0] << " " << centre[1] << " " << centre[2];

    // The camera stands at nine tenths of the distance at which the asset's bounding sphere would just fill the still.
    expectSphereFramedFrom(picture, asset, 0.9f);
    // Framed on the asset: no corner shows it.
    for (const auto& [x, y] : {std::pair{0, 0},
                               {kThumbnailSide - 1, 0},
                               {0, kThumbnailSide - 1},
                               {kThumbnailSide - 1, kThumbnailSide - 1}}) {
        const Rgb shown = picture.at(x, y);
        EXPECT_GT(squaredDistance(shown, kPaintedRgb), squaredDistance(centre, kPaintedRgb))
            << x << ", " << y << ": " << shown[0] << " " << shown[1] << " " << shown[2];
    }
}

TEST_F(AssetThumbnailInEditor, BackInTheExportModeEveryStillIsLookedAtAgainFromItsFirstFrame) {
    const NodeRef layer = addPaintedSphereAndOpenTheExport();
    size_t cubesBefore = 0;
    const NodeRef asset = groupIntoAsset(layer, cubesBefore);
    const Path thumbnail(PathRoot::TempDirectory, fmt::format("screenshots/{}.png", asset.index));
    const auto giveUp = std::chrono::steady_clock::now() + kStillPatience;
    while ((!thumbnail.exists() || shadedCubes() > cubesBefore) && std::chrono::steady_clock::now() < giveUp)
        editor.frame();
    ASSERT_TRUE(thumbnail.exists());
    run();
    ASSERT_EQ(shadedCubes(), cubesBefore) << "the still in the placeholder's place";

    // The scene may change while the export is left; the frame that comes back to it draws no still of before.
    zgui::raise(Signal::ChangeMode, AppMode::Model);
    run();
    ASSERT_EQ(editor.core().appMode(), AppMode::Model);
    zgui::raise(Signal::ChangeMode, AppMode::Export);
    for (int frame = 0; frame < 4 && editor.core().appMode() != AppMode::Export; ++frame)
        editor.frame();
    ASSERT_EQ(editor.core().appMode(), AppMode::Export);
    EXPECT_EQ(shadedCubes(), cubesBefore + 1) << "the placeholder while the still is made again";
    EXPECT_FALSE(shownStill());
    const auto again = std::chrono::steady_clock::now() + kStillPatience;
    while (shadedCubes() > cubesBefore && std::chrono::steady_clock::now() < again)
        editor.frame();
    run();
    EXPECT_TRUE(shownStill()) << "the new still";
}

TEST_F(AssetThumbnailInEditor, AnAssetOfAnotherSceneInTheSlotOfOneWithAStillShowsItsPlaceholderThenAStillOfItsOwn) {
    // Both scenes start empty and are built alike, so that their assets' nodes take the same slot.
    document().newDocument();
    const NodeRef layer = addPaintedSphereAndOpenTheExport();
    size_t cubesBefore = 0;
    const NodeRef chair = groupIntoAsset(layer, cubesBefore);
    const Path thumbnail(PathRoot::TempDirectory, fmt::format("screenshots/{}.png", chair.index));
    auto giveUp = std::chrono::steady_clock::now() + kStillPatience;
    while (shadedCubes() > cubesBefore && std::chrono::steady_clock::now() < giveUp)
        editor.frame();
    ASSERT_TRUE(thumbnail.exists());
    ASSERT_EQ(shadedCubes(), cubesBefore) << "the first scene's asset shows its still";

    // Another scene comes in whole, as one read from a file does: its asset's node takes the slot of the last scene's,
    // with a generation of its own, and its sphere is green.
    constexpr uint32_t kGreen = 0xff20e020;
    document().newDocument();
    const NodeRef vaseLayer = addPaintedSphere(kGreen);
    NodeRef vase;
    {
        auto group = EditorXaGroup::open(document(), "Asset");
        ASSERT_TRUE(group);
        group->checkpoint();
        document().clearSelection(*group);
        document().selectNode(*group, {vaseLayer});
        vase = document().groupSelection(*group, Pose::identity());
        graph().setName(vase, LocId::format("Zq.Name_s", "Vase"));
        assets::makeAsset(graph(), vase);
        document().clearSelection(*group);
    }
    ASSERT_EQ(vase.index, chair.index);
    ASSERT_NE(vase.generation, chair.generation);
    const LogCapture log;
    editor.frame();
    editor.frame();
    EXPECT_EQ(shadedCubes(), cubesBefore + 1) << "the new asset waits for its own still, not the last scene's";

    giveUp = std::chrono::steady_clock::now() + kStillPatience;
    while ((!log.contains("is done rendering") || shadedCubes() > cubesBefore) &&
           std::chrono::steady_clock::now() < giveUp)
        editor.frame();
    ASSERT_TRUE(log.contains("is done rendering")) << "a still of the new asset";
    EXPECT_EQ(shadedCubes(), cubesBefore);
    const ReadPicture picture = readWithImageMagick(thumbnail);
    ASSERT_EQ(picture.width, kThumbnailSide);
    const Rgb centre = picture.at(kThumbnailSide / 2, kThumbnailSide / 2);
    EXPECT_LT(squaredDistance(centre, Rgb{0x20, 0xe0, 0x20}), squaredDistance(centre, kPaintedRgb))
        << "centre " << centre[0] << " " << centre[1] << " " << centre[2];
}

TEST_F(AssetThumbnailInEditor, AnAssetMadeWhileTheRayTracersProgramsAreBeingMadeShowsItsStillOnceTheyAre) {
    const NodeRef layer = addPaintedSphereAndOpenTheExport();
    {
        auto group = EditorXaGroup::open(document(), "Select");
        document().selectNode(*group, {layer});
    }
    run();
    const size_t cubesBefore = shadedCubes();
    const std::optional<Rect2f> create = findText("Action.AssetGroupAndCreate");
    ASSERT_TRUE(create);
    editor.user().moveTo(pixelOf(create->center()));
    editor.settle();
    const LogCapture log;
    {
        // The programs are asked for again, as at a start, and cannot be made while the pool's threads are held,
        // for fewer frames than the pool takes to grow: the new asset's swatch looks while they are being made. A
        // still asked for then is refused, and a swatch whose still failed shows its placeholder for good.
        const BusyAsyncPool busy(asyncPool()->threadCount());
        releaseRaytracePrograms();
        editor.user().press(MouseButton::Left);
        editor.frame();
        editor.user().release(MouseButton::Left);
        editor.frame();
        editor.frame();
        EXPECT_EQ(shadedCubes(), cubesBefore + 1) << "the new asset's placeholder";
        EXPECT_TRUE(raytraceProgramsReadiness(*gRenderDevice) == RaytraceReadiness::Compiling);
    }
    const NodeRef asset = graph().parent(layer);
    const Path thumbnail(PathRoot::TempDirectory, fmt::format("screenshots/{}.png", asset.index));
    const auto giveUp = std::chrono::steady_clock::now() + kStillPatience;
    while ((!thumbnail.exists() || shadedCubes() > cubesBefore) && std::chrono::steady_clock::now() < giveUp)
        editor.frame();
    EXPECT_FALSE(log.contains("could not render its thumbnail")) << testing::PrintToString(log.lines());
    ASSERT_TRUE(thumbnail.exists());
    EXPECT_EQ(shadedCubes(), cubesBefore) << "the still in the placeholder's place";
}

TEST_F(AssetThumbnailInEditor, ASwatchRenamesItsAssetAndItsMenuCopiesAndPastesSettingsAndRemovesTheAssetAsOneUndoStep) {
    const NodeRef layer = addPaintedSphereAndOpenTheExport();
    size_t cubesBefore = 0;
    const NodeRef asset = groupIntoAsset(layer, cubesBefore);
    // The still is waited for, so that the swatch keeps one look from here on.
    const auto giveUp = std::chrono::steady_clock::now() + kStillPatience;
    while (!shownStill() && std::chrono::steady_clock::now() < giveUp)
        editor.frame();
    run();
    const std::optional<Rect2f> still = shownStill();
    ASSERT_TRUE(still) << "the swatch shows its still";
    const auto entry = [&] { return assets::getAssetEntry(graph(), asset); };
    ASSERT_TRUE(entry());

    // The name field, emptied and left, names the asset as unnamed.
    click(nameFieldUnder(*still, entry()->name));
    editor.user().tap({KeyCode::Backspace});
    editor.user().tap({KeyCode::Enter});
    run();
    EXPECT_EQ(entry()->name, wqt::lookup("UnnamedAsset"));

    const auto storeFormat = [&](meshio::FileFormat format) {
        assets::AssetEntry changed = *entry();
        changed.record.write().exportOptions.fileFormat = format;
        auto group = EditorXaGroup::open(document(), "Format");
        ASSERT_TRUE(group);
        group->checkpoint();
        changed.commit(graph());
    };
    const auto storedFormat = [&] { return entry()->record->exportOptions.fileFormat; };
    const auto openMenu = [&] {
        click(shownStill(), MouseButton::Right);
        run();
    };
    storeFormat(meshio::FileFormat::usdz);
    run();

    // Nothing has been copied in this run: pasting is refused. Copying takes the asset's settings.
    openMenu();
    const size_t steps = undoSteps();
    click(findText("Action.PasteSettings"));
    EXPECT_EQ(undoSteps(), steps) << "nothing to paste";
    click(findText("Action.CopySettings"));
    run();
    storeFormat(meshio::FileFormat::obj);
    run();
    openMenu();
    click(findText("Action.PasteSettings"));
    EXPECT_EQ(storedFormat(), meshio::FileFormat::usdz) << "the copied settings are the asset's again";

    // Removing takes the asset's record away and keeps its node; one undo brings the asset back.
    openMenu();
    const size_t beforeRemoval = undoSteps();
    click(findText("Action.Delete"));
    EXPECT_FALSE(assets::isAsset(graph(), asset));
    EXPECT_TRUE(graph().contains(asset)) << "the node stays";
    EXPECT_EQ(undoSteps(), beforeRemoval + 1);
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_TRUE(assets::isAsset(graph(), asset));
}

/// The local asset library is read once a process, before the panels first draw.
struct LocalLibraryOn {
    LocalLibraryOn() {
        feature::localAssetLibrary.set(true);
        library.deleteDirectory();
    }
    ~LocalLibraryOn() { library.deleteDirectory(); }
    const Path library = shape_search::assetLibraryRoot();
};
struct AssetSentToTheLibrary : LocalLibraryOn, AssetThumbnailInEditor {
    /// The library's still of 512 x 512 pixels ends the save: about a minute beside a few other tests, and up to seven
    /// minutes measured while many tests share the processors.
    static constexpr std::chrono::minutes kSavePatience{12};
};

TEST_F(AssetSentToTheLibrary, AnAssetSentFromItsSwatchIsSavedWithAStillOfItAndNoProgressIsLeftShown) {
    const NodeRef layer = addPaintedSphereAndOpenTheExport();
    {
        auto group = EditorXaGroup::open(document(), "Select");
        document().selectNode(*group, {layer});
    }
    run();
    const size_t cubesBefore = shadedCubes();
    click(findText("Action.AssetGroupAndCreate"));
    run();
    const NodeRef asset = graph().parent(layer);
    // The swatch's own still comes first, while nothing else is traced.
    const auto swatchGiveUp = std::chrono::steady_clock::now() + kStillPatience;
    while (shadedCubes() > cubesBefore && std::chrono::steady_clock::now() < swatchGiveUp)
        editor.frame();
    run();
    const std::optional<Rect2f> swatch = find([](const zgui::DrawItem& item) {
        return item.look.picture.texture && std::abs(std::abs(item.borderBox.size().x) - 74) < 1;
    });
    ASSERT_TRUE(swatch) << "the swatch shows its still";

    click(swatch, MouseButton::Right);
    run();
    ASSERT_TRUE(findText("Action.SendTo.AssetLibrary"));
    const size_t toasts = GuiToaster::instance().queue().size();
    const bool selected = graph().isSelected(asset);
    click(findText("Action.SendTo.AssetLibrary"));
    // Saved under the name that its swatch shows, the new document's second group.
    const Path saved = library / "misc" / "Group 2.vdb";
    const Path still = saved.withExtension(".png");
    // A window that waits for the still rests between its looks at it; so do these frames, which leaves the processors
    // to the still.
    const auto giveUp = std::chrono::steady_clock::now() + kSavePatience;
    while (GuiToaster::instance().queue().size() == toasts && std::chrono::steady_clock::now() < giveUp) {
        editor.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run();
    EXPECT_TRUE(saved.isFile()) << saved.toString();
    ASSERT_TRUE(still.isFile()) << still.toString();
    EXPECT_TRUE(coordinator().progressTasks().empty()) << "the save's progress is no longer shown";
    ASSERT_GT(GuiToaster::instance().queue().size(), toasts);
    EXPECT_EQ(GuiToaster::instance().queue().back().variant, ToastVariant::Informative)
        << GuiToaster::instance().queue().back().text.text();
    EXPECT_EQ(std::string_view(GuiToaster::instance().queue().back().text.text()),
              wqt::lookup("ShapeSearch.LocalAssetExportSuccess"));
    EXPECT_EQ(graph().isSelected(asset), selected) << "the selection is as it was";

    // The still shows the asset, painted at its centre.
    const ReadPicture picture = readWithImageMagick(still);
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 512);
    const Rgb centre = picture.at(256, 256);
    EXPECT_LT(squaredDistance(centre, kPaintedRgb), squaredDistance(centre, picture.at(0, 0)))
        << "centre " << centre[0] << " " << centre[1] << " " << centre[2];
    // Framed from four fifths of the distance at which the asset's bounding sphere would just fill the still.
    expectSphereFramedFrom(picture, asset, 0.8f);
}

} // namespace
} // namespace morvane::test
