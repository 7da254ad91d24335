#include <gtest/gtest.h>

#include <algorithm>

#include "editor/document/forms/FormBigData.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/SupportMenu.h"
#include "editor/panels/stats/GuiSupportProjectStats.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "engine/window/input/KeyCode.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The editor, driven by clicks and keys at the window's pixels; widgets are found where the last frame drew them.
struct PropertyPanelsInEditor : testing::Test {
    PropertyPanelsInEditor() { start(); }
    ~PropertyPanelsInEditor() override { editor.reset(); }

    /// As the application starts: the settings are read from their files, then the editor starts.
    void start() {
        readSettingsFiles();
        editor.emplace(Vec2i{1280, 800});
    }
    /// Quits and starts again from the files alone: `forgotten` go back to their defaults, as in a new process.
    void restart(std::initializer_list<BaseProperty*> forgotten) {
        quitAsTheUser(*editor);
        editor.reset();
        resetToDefaults(forgotten);
        start();
    }

    std::optional<EditorHarness> editor;

    Editor& document() { return editor->core().editor(); }
    NodeGraph& graph() { return editor->core().graph(); }
    void run() {
        editor->settle();
        editor->settleSculpting();
    }

    static const zgui::DrawList& drawn() { return zgui::gui().lastDrawList(); }
    static const zgui::DrawItem* text(std::string_view id) { return zgui::test::findText(drawn(), wqt::lookup(id)); }
    /// The highest item drawn with the icon: the header's, where panels and rows show the same icon lower down.
    static const zgui::DrawItem* highestIcon(SvgIcon icon) {
        const zgui::DrawItem* found = nullptr;
        for (const zgui::DrawItem& item : drawn().items)
            if (item.look.icon == icon && (!found || item.borderBox.max.y > found->borderBox.max.y)) found = &item;
        return found;
    }
    /// The texts on the row of the label, to its right, from left to right.
    static std::vector<const zgui::DrawItem*> itemsRightOf(const zgui::DrawItem* label) {
        std::vector<const zgui::DrawItem*> row;
        if (!label) return {};
        const float middle = label->borderBox.center().y;
        for (const zgui::DrawItem& item : drawn().items)
            if (item.look.kind == zgui::LookKind::Text && *item.text.text.text() &&
                item.borderBox.min.x > label->borderBox.max.x && item.borderBox.min.y < middle &&
                item.borderBox.max.y > middle)
                row.push_back(&item);
        std::ranges::sort(row, {}, [](const zgui::DrawItem* item) { return item->borderBox.min.x; });
        return row;
    }
    static std::vector<std::string> textsRightOf(const zgui::DrawItem* label) {
        std::vector<std::string> texts;
        for (const zgui::DrawItem* item : itemsRightOf(label))
            texts.emplace_back(item->text.text.text());
        return texts;
    }
    static std::string valueOf(std::string_view labelId) {
        const std::vector<std::string> texts = textsRightOf(text(labelId));
        return texts.empty() ? std::string() : texts.back();
    }
    void click(const zgui::DrawItem* item) {
        ASSERT_TRUE(item) << "not shown";
        editor->user().click(pixelOf(*item));
        run();
        editor->frame();
    }
    void type(std::u32string typed) {
        editor->user().type(typed);
        editor->settle();
        editor->user().tap({KeyCode::Enter});
        run();
        editor->frame();
    }
};

TEST_F(PropertyPanelsInEditor, TheStatisticsPanelIsMadeButNoModeOffersIt) {
    IGuiSupport* const panel = FormwellSystem::instance()->gui()->supportPanel(SupportMenu::ProjectStats);
    EXPECT_TRUE(dynamic_cast<GuiSupportProjectStats*>(panel));
    for (const AppMode mode : {AppMode::Model, AppMode::Capture, AppMode::Export}) {
        zgui::raise(Signal::ChangeMode, mode);
        run();
        editor->frame();
        ASSERT_EQ(editor->core().appMode(), mode);
        // The outliner's button shows that the header's panel buttons are drawn.
        ASSERT_TRUE(highestIcon(SvgIcon::ListHierarchical)) << enumName(mode);
        EXPECT_FALSE(highestIcon(SvgIcon::Dashboard)) << enumName(mode);
        EXPECT_FALSE(text("Label.ProjectStats")) << enumName(mode);
    }
}

TEST_F(PropertyPanelsInEditor, TheCoreTimesSlowFramesAsLongAsTheyLast) {
    // Every frame of the harness lasts a sixtieth of a second.
    EXPECT_NEAR(editor->core().averageFrameSeconds(), EditorHarness::kFrameSeconds, 1e-4);
    // The step that the editor is given stops at a tenth of a second, but the frames are timed whole: a tenth of the
    // 240 frames timed, at 5 s each, make the mean at least half a second.
    constexpr int kSlowFrames = 24;
    for (int frame = 0; frame < kSlowFrames; ++frame)
        editor->frame(5);
    EXPECT_GE(editor->core().averageFrameSeconds(), 0.5f);
}

TEST_F(PropertyPanelsInEditor, TypingTheSizeOfASolePrimitiveScalesItsTree) {
    NodeRef tree, box;
    {
        auto group = EditorXaGroup::open(document(), "Add primitive");
        tree = document().addCsgTree(*group, graph().root(), {});
        group->checkpoint();
        box = graph().createNode(NodeType::Primitive, tree);
        graph().setPrimitive(box, {.type = PrimClass::Cuboid, .params = {.halfExtent = Vec3(0.0625f)}});
        graph().setCsgParams(box, {.op = CsgOperation::Union});
        document().scopeIn(*group, {tree});
        document().selectNode(*group, {box});
    }
    editor->user().tap({KeyCode::V});
    run();
    const auto volume = [&] {
        const SculptState& state = *graph().getForm(tree)->layer->publishedState();
        return meshVolume(state) / std::pow(state.resolution, 3) * std::pow(graph().getLocalPose(tree).scale, 3);
    };
    const double before = volume();
    ASSERT_NEAR(before, 0.125 * 0.125 * 0.125, 0.03 * before);
    const size_t steps = document().undoStack().top();

    // The box is 12.5 cm each way; its width becomes 25 cm.
    const zgui::DrawItem* size = text("ShapeParams.Size");
    ASSERT_TRUE(size);
    std::vector<const zgui::DrawItem*> fields;
    for (const zgui::DrawItem& item : drawn().items)
        if (item.look.kind == zgui::LookKind::Text && *item.text.text.text() &&
            item.borderBox.max.y < size->borderBox.min.y && item.borderBox.max.y > size->borderBox.min.y - 30)
            fields.push_back(&item);
    std::ranges::sort(fields, {}, [](const zgui::DrawItem* item) { return item->borderBox.min.x; });
    ASSERT_EQ(fields.size(), 3u);
    click(fields[0]);
    type(U"25 cm");
    run();

    EXPECT_EQ(document().undoStack().top(), steps + 1);
    EXPECT_EQ(graph().getPrimitive(box).params.halfExtent, Vec3(0.0625f, 0.03125f, 0.03125f));
    EXPECT_FLOAT_EQ(graph().getLocalPose(tree).scale, 2);
    EXPECT_NEAR(volume(), 2 * before, 0.04 * before) << "twice as wide, and as high and deep as before";
    editor->user().tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_FLOAT_EQ(graph().getLocalPose(tree).scale, 1);
    EXPECT_NEAR(volume(), before, 0.03 * before);
}

TEST_F(PropertyPanelsInEditor, TurningTheKeyLightHalfWayRoundLightsTheOtherSideOfABall) {
    // The key light alone, level with the ball, from its side and bright enough to outshine the ambient light, so that
    // one half of the ball is lit and the other dark.
    StudioLightingSettings lighting;
    lighting.filLightEnable = lighting.rimLightEnable = lighting.iblEnable = false;
    lighting.keyLightAzimElevDeg = {90, 0};
    lighting.keyLightBrightness = 5;
    settings::studioLighting.set(lighting);
    constexpr int32_t kSpherePaletteEntry = 1;
    constexpr float kBall = 0.0625f;
    editor->core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor->user().tap({KeyCode::Space});
    run();
    // Unselected, so that no outline lies over the ball's sides.
    editor->user().tap({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::A});
    run();
    editor->user().moveTo(editor->pixelNear({}));
    for (int notch = 0; notch < 6; ++notch)
        editor->user().scroll(1);
    run();
    // How much brighter the ball is on its right than on its left, as seen.
    const auto rightOverLeft = [&] {
        const Pose view = editor->core().camera().getPose();
        const Vec3 across = view.rotation.xAxis() * (0.6f * kBall), up = view.rotation.zAxis() * (0.3f * kBall);
        const PixelImage screen = editor->screen();
        const auto brightness = [&](Vec3 point) {
            const Vec2i pixel = editor->pixelNear(point);
            const PixelImage::Pixel& colour = screen.at(uint32_t(pixel.x), uint32_t(pixel.y));
            return colour[0] + colour[1] + colour[2];
        };
        return brightness(up + across) - brightness(up - across);
    };
    const float before = rightOverLeft();

    click(highestIcon(SvgIcon::GizmoSpaceGlobal));
    click(text("Setting.Light.Key"));
    const std::vector<const zgui::DrawItem*> rotation = itemsRightOf(text("Setting.Light.Rotation"));
    ASSERT_FALSE(rotation.empty());
    click(rotation.back());
    type(U"-90");
    ASSERT_FLOAT_EQ(settings::studioLighting.get().keyLightAzimElevDeg.x, -90);
    editor->frame();
    const float after = rightOverLeft();
    constexpr float kLitAgainstDark = 0.05f;
    EXPECT_GT(std::abs(before), kLitAgainstDark) << before;
    EXPECT_GT(std::abs(after), kLitAgainstDark) << after;
    EXPECT_LT(before * after, 0) << "the lit side changed from " << before << " to " << after;
}

TEST_F(PropertyPanelsInEditor, TheLightsBackgroundAndGroundChosenInTheEnvironmentPanelSurviveARestart) {
    click(highestIcon(SvgIcon::GizmoSpaceGlobal));
    ASSERT_TRUE(text("Setting.Light.IblSpecularOnly")) << "the panel opens on the image-based light";
    // The shipped environment, which the setting names from the first start on.
    constexpr std::string_view kShippedEnvironment = "Studio 06";
    ASSERT_TRUE(zgui::test::findText(drawn(), kShippedEnvironment));
    click(text("Setting.Light.IblSpecularOnly"));
    click(text("Setting.Light.Key"));
    const std::vector<const zgui::DrawItem*> rotation = itemsRightOf(text("Setting.Light.Rotation"));
    ASSERT_FALSE(rotation.empty());
    click(rotation.back());
    type(U"-120");
    click(text("Setting.Background"));
    click(text("Setting.Background.CustomColor"));
    click(text("Setting.Ground"));
    click(itemsRightOf(text("Setting.GridDisplayType")).back());
    click(text("Setting.GridDisplay.None"));

    const StudioLightingSettings lighting = settings::studioLighting.get();
    ASSERT_TRUE(lighting.iblSpecularOnly);
    ASSERT_FLOAT_EQ(lighting.keyLightAzimElevDeg.x, -120);
    ASSERT_TRUE(settings::envTheme.get());
    ASSERT_EQ(settings::gridDisplayType.get(), GridDisplay::None);

    restart({&settings::studioLighting, &settings::envTheme, &settings::gridDisplayType});
    const StudioLightingSettings restored = settings::studioLighting.get();
    EXPECT_TRUE(restored.iblSpecularOnly);
    EXPECT_FLOAT_EQ(restored.keyLightAzimElevDeg.x, -120);
    EXPECT_EQ(restored.keyLightAzimElevDeg.y, lighting.keyLightAzimElevDeg.y);
    EXPECT_EQ(restored.specularCubemap, lighting.specularCubemap);
    EXPECT_EQ(restored.irradianceCubemap, lighting.irradianceCubemap);
    EXPECT_TRUE(settings::envTheme.get());
    EXPECT_EQ(settings::gridDisplayType.get(), GridDisplay::None);
    // The panel shows what was chosen. Which tabs were open is not kept: it opens on the first ones again.
    click(highestIcon(SvgIcon::GizmoSpaceGlobal));
    ASSERT_TRUE(text("Setting.Light.IblSpecularOnly")) << "the panel opens on the image-based light";
    click(text("Setting.Ground"));
    EXPECT_EQ(valueOf("Setting.GridDisplayType"), wqt::lookup("Setting.GridDisplay.None"));
    click(text("Setting.Lights"));
    click(text("Setting.Light.Key"));
    EXPECT_EQ(valueOf("Setting.Light.Rotation"), "-120.0°");
}

} // namespace
} // namespace morvane::test
