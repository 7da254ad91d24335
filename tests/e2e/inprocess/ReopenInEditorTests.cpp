#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/document/records/CameraConfig.h"
#include "editor/document/records/Primitive.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/PendingFile.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/InEditorTest.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush's, and a new primitive's.
constexpr float kHalfExtent = 0.0625f;
constexpr Vec3 kAbove{0, 0, 0.5f};
constexpr int kMostFramesToOpen = 600;

struct ReopenInEditor : InEditorTest {
    ReopenInEditor() : InEditorTest({1280, 800}) {}

    ScriptedDialogs dialogs;

    /// Saves the scene through Ctrl+S and the save dialog to a file of that name in the test's folder.
    Path saveAs(std::string_view name) {
        const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/" + std::string(name) + ".zelt");
        dialogs.willChoose({file.toString()});
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
        run();
        return file;
    }

    /// Long enough for the camera's moves to end.
    void runFor(double seconds) {
        for (double shown = 0; shown < seconds; shown += EditorHarness::kFrameSeconds)
            editor.frame();
    }

    /// What the scene holds, in the scene: the layer's surface and the primitives' boxes, in groups at the origin.
    Aabb3f contentBounds() {
        Aabb3f content;
        for (const NodeRef node : sceneChildren()) {
            if (graph().type(node) == NodeType::Layer) {
                const SculptState& state = stateOf(node);
                content.extend(Aabb3f{state.bounds.min / state.resolution, state.bounds.max / state.resolution});
            } else {
                for (const NodeRef primitive : graph().children(node))
                    content.extend(Aabb3f::fromCenter(graph().getLocalPose(primitive).position, Vec3(kHalfExtent)));
            }
        }
        return content;
    }
    /// How much of the window's height the box's corners span.
    float heightShownOf(const Aabb3f& box) {
        float top = 1e9f, bottom = -1e9f;
        for (int corner = 0; corner < 8; ++corner) {
            const float y = editor.pixelAt(box.corner(corner)).y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        return (bottom - top) / float(editor.size().y);
    }
};

TEST_F(ReopenInEditor, AnOpenedSceneIsFramedWithItsPrimitivesWhereverTheCameraWasBefore) {
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    // A cube of primitives well above the layer, in a group of its own, which the new primitive enters.
    raise(Signal::NewPrimitive, PrimClass::Cuboid);
    run();
    const std::vector<NodeRef> primitives = sceneChildren();
    ASSERT_EQ(primitives.size(), 1u);
    graph().setLocalPose(primitives.front(), {Quat(), kAbove, 1});
    // Esc leaves the group while the pointer rests in the view, off the interface.
    user.moveTo(editor.size() / 2);
    user.tap({KeyCode::Escape});
    run();
    ASSERT_EQ(sceneChildren().size(), 2u);
    const Aabb3f content = contentBounds();
    ASSERT_GT(content.max.z, kAbove.z);

    const Path file = saveAs("Framed on opening");
    ASSERT_TRUE(file.exists());

    // Far off, with the scene a speck near the window's edge.
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    user.moveTo({40, 40});
    for (int notch = 0; notch < 12; ++notch)
        user.scroll(-1);
    run();
    runFor(0.5);
    ASSERT_LT(heightShownOf(content), 0.05f);

    editor.core().openScene(file);
    // The scene counts as opened once its primitive groups show, and the camera frames it then.
    for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
        ASSERT_LT(frame, kMostFramesToOpen);
        editor.frame();
    }
    for (const NodeRef node : sceneChildren())
        if (graph().type(node) == NodeType::DynamicCsgTree) EXPECT_FALSE(graph().getForm(node)->getBounds().isEmpty());
    run();
    runFor(0.5);
    ASSERT_EQ(sceneChildren().size(), 2u);
    const Aabb3f opened = contentBounds();
    EXPECT_GT(heightShownOf(opened), 0.4f);
    EXPECT_LT(heightShownOf(opened), 1.0f) << "all of it shows";
    EXPECT_LT(length(editor.core().camera().pivot() - opened.center()), 0.01f);
}

TEST_F(ReopenInEditor, ALayerBeyondAViewsReachOpensBroughtBackFramedAndTold) {
    editor.user().tap({KeyCode::Space});
    run();
    const std::vector<NodeRef> layers = sceneChildren();
    ASSERT_EQ(layers.size(), 1u);
    graph().setLocalPose(layers.front(), {Quat(), {1e9f, 0, 0}, 1});
    const Path file = saveAs("Far away");
    ASSERT_TRUE(file.exists());

    editor.core().openScene(file);
    for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
        ASSERT_LT(frame, kMostFramesToOpen);
        editor.frame();
    }
    run();
    runFor(0.5);
    ASSERT_EQ(sceneChildren().size(), 1u);
    const NodeRef layer = sceneChildren().front();
    EXPECT_LE(length(graph().getLocalPose(layer).position), CameraConfig::kFar);
    const SculptState& state = stateOf(layer);
    const Pose pose = graph().getLocalPose(layer);
    const Aabb3f content{pose.position + state.bounds.min / state.resolution,
                         pose.position + state.bounds.max / state.resolution};
    EXPECT_GT(heightShownOf(content), 0.2f);
    EXPECT_LT(length(editor.core().camera().pivot() - content.center()), 0.01f * CameraConfig::kFar);
    EXPECT_TRUE(std::ranges::any_of(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
        return toast.text.is("File.PlacementsRepaired_ds");
    }));
}

TEST_F(ReopenInEditor, AFlippedLayerOpensMirroredAsItWasSaved) {
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    user.tap({KeyCode::LeftCtrl, KeyCode::A});
    run();
    raise(Signal::Flip);
    run();
    ASSERT_EQ(sceneChildren().size(), 1u);
    const NodeRef flipped = sceneChildren().front();
    const Pose mirrored = graph().getLocalPose(flipped);
    ASSERT_LT(mirrored.scale, 0);
    const uint64_t voxels = keptFingerprint(stateOf(flipped).blocks);

    const Path file = saveAs("Flipped");
    ASSERT_TRUE(file.exists());
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();

    editor.core().openScene(file);
    for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
        ASSERT_LT(frame, kMostFramesToOpen);
        editor.frame();
    }
    run();
    EXPECT_EQ(document().documentId().titledPath, file);
    ASSERT_EQ(sceneChildren().size(), 1u);
    const NodeRef opened = sceneChildren().front();
    EXPECT_EQ(graph().getLocalPose(opened).scale, mirrored.scale);
    EXPECT_EQ(graph().getLocalPose(opened).rotation, mirrored.rotation);
    EXPECT_EQ(graph().getLocalPose(opened).position, mirrored.position);
    EXPECT_EQ(keptFingerprint(stateOf(opened).blocks), voxels);
}

TEST_F(ReopenInEditor, SavingARecoveredDocumentWhoseFolderIsGoneProposesItsNameWhereTheLastDocumentWasSaved) {
    editor.user().tap({KeyCode::Space});
    run();
    const Path saved = saveAs("Elsewhere");
    ASSERT_TRUE(saved.exists());
    ASSERT_EQ(document().getSaveFolder(), saved.parent());
    ASSERT_NE(saved.parent(), defaultSaveFolder());
    // Recovered from an autosave of a document whose folder has been removed since.
    const Path gone = saved.parent() / "Removed" / "Piece.zelt";
    document().setDocumentId(
        {.type = EditorDocumentId::Type::Autosave,
         .autosaveMetadata = AutosaveMetadata{
             .saveTime = 1, .type = AutosaveMetadata::OriginalDocumentType::Titled, .titledPath = gone}});
    dialogs.willChoose({});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_EQ(dialogs.requests.back().mode, FileDialogRequest::Mode::Save);
    EXPECT_EQ(dialogs.requests.back().initialPath, (saved.parent() / "Piece.zelt").toString());
}

TEST_F(ReopenInEditor, ALayerThatCannotBeReadIsNamedToTheUserUntilTheyCloseTheMessage) {
    // The files of an earlier run in the same folder would stand in for new ones.
    const Path elsewhere = Path::external(std::string(std::getenv("TMPDIR")) + "/Damaged layer, kept.zelt");
    for (const char* name : {"/Damaged layer.zelt", "/Damaged layer, kept.zelt"})
        Path::external(std::string(std::getenv("TMPDIR")) + name).remove();
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    const Path file = saveAs("Damaged layer");
    ASSERT_TRUE(file.exists());
    ASSERT_EQ(document().documentId().titledPath, file);
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();

    // Some bytes of the layer's subfile changed on disk, past its local header.
    {
        std::fstream bytes(file.toString(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(bytes), {}};
        const size_t name = content.find("0.morvane");
        ASSERT_NE(name, std::string::npos);
        for (size_t offset = name + 200; offset < name + 4000; offset += 400) {
            bytes.seekp(std::streamoff(offset));
            bytes.put(char(content[offset] ^ 0x5a));
        }
    }
    editor.core().openScene(file);
    for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
        ASSERT_LT(frame, kMostFramesToOpen);
        editor.frame();
    }
    run();
    ASSERT_EQ(sceneChildren().size(), 1u);
    const NodeRef layer = sceneChildren().front();
    EXPECT_TRUE(stateOf(layer).blocks.empty());
    // Longer than a brief message stays.
    runFor(8);
    const auto named = [&] {
        return std::ranges::any_of(GuiToaster::instance().queue(), [&](const GuiToaster::Toast& toast) {
            return toast.variant == ToastVariant::Negative &&
                   std::string_view(toast.text.text()).find(graph().getDisplayName(layer).text()) !=
                       std::string_view::npos;
        });
    };
    EXPECT_TRUE(named()) << "the message names " << graph().getDisplayName(layer).text();
    // The file is all that is left of the layer: a save asks where to go instead of writing over it.
    dialogs.willChoose({elsewhere.toString()});
    user.tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    EXPECT_TRUE(elsewhere.exists());
}

// A file that cannot be read is refused and leaves everything as it was: the tool in hand and what the tools hold, as
// the brush's colour, among it.
TEST_F(ReopenInEditor, ASceneThatCannotBeReadLeavesTheToolsAsTheyWere) {
    coordinator().setTool(ToolName::Paint);
    coordinator().toolShared().setColorRgb({0.1f, 0.6f, 0.2f});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Paint);
    const color3 chosen = coordinator().toolShared().brushColorRgb();
    const Path damaged = Path::external(std::string(std::getenv("TMPDIR")) + "/Cut short.zelt");
    ASSERT_TRUE(replaceFile(damaged, std::string_view("PK\x03\x04 cut short")));

    editor.core().openScene(damaged);
    run();
    EXPECT_TRUE(std::ranges::any_of(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
        return toast.text.is("File.ErrorReadingScene");
    }));
    EXPECT_EQ(coordinator().currentToolName(), ToolName::Paint);
    EXPECT_EQ(coordinator().toolShared().brushColorRgb(), chosen);
}

// An older scene whose description holds what its schema never had is refused with what the reader found wrong, and
// the document that was open stays open and titled as it was.
TEST_F(ReopenInEditor, AnOlderSceneOfALayoutItsSchemaNeverHadIsRefusedAndTheOpenDocumentStays) {
    editor.user().tap({KeyCode::Space});
    run();
    const Path kept = saveAs("Kept open");
    ASSERT_TRUE(kept.exists());
    ASSERT_EQ(document().documentId().titledPath, kept);
    const size_t children = sceneChildren().size();
    ASSERT_GT(children, 0u);

    // Blend settings in their full form beside the radius that only the number form had.
    const Path odd = Path::external(std::string(std::getenv("TMPDIR")) + "/Odd layout.vrio");
    ASSERT_TRUE(odd.isDirectory() || odd.createDirectory());
    ASSERT_TRUE(replaceFile(odd / "metadata.json", std::string_view(R"({"schema": 17, "required_schema": 17})")));
    ASSERT_TRUE(replaceFile(odd / "scene.json", std::string_view(R"({"nodes": [{"type": 1, "children": [1]},
        {"type": 4, "csg": {"op": 1}, "csgRadius": 0.1}], "forms": [], "models": [], "refarts": []})")));

    editor.core().openScene(odd);
    run();
    const auto told = std::ranges::find_if(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
        return toast.variant == ToastVariant::Negative && !toast.text.rawFormat().empty();
    });
    ASSERT_NE(told, GuiToaster::instance().queue().end());
    EXPECT_EQ(told->text.rawFormat(), "Json exc: type must be number, but is object");
    EXPECT_STREQ(told->text.text(), "An internal error occurred: Json exc: type must be number, but is object");
    EXPECT_EQ(document().documentId().titledPath, kept);
    EXPECT_EQ(sceneChildren().size(), children);
}

TEST_F(ReopenInEditor, WithAutoFocusOffTheCameraStaysWhereItWasWhenASceneOpens) {
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    const Path file = saveAs("Kept view");
    ASSERT_TRUE(file.exists());

    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    constexpr Vec3 kElsewhere{3, -2, 1};
    editor.core().camera().setPivot(kElsewhere);
    editor.core().developerWindows.autoFocusOnLevelLoad = false;
    editor.core().openScene(file);
    for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
        ASSERT_LT(frame, kMostFramesToOpen);
        editor.frame();
    }
    run();
    runFor(0.5);
    ASSERT_EQ(sceneChildren().size(), 1u);
    EXPECT_LT(length(editor.core().camera().pivot() - kElsewhere), 1e-4f);
}

} // namespace
} // namespace morvane::test
