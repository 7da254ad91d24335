#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/core/PendingFile.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "tests/app/InEditorTest.h"
#include "ui/signals/Payloads.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr int kMostFramesToImport = 600;

struct ImportSceneInEditor : InEditorTest {
    ImportSceneInEditor() : InEditorTest({1280, 800}) {}

    ScriptedDialogs dialogs;

    Path scratchFile(std::string_view name) {
        return Path::external(std::string(std::getenv("TMPDIR")) + "/" + std::string(name));
    }

    /// Frames until the import has ended, answering each material question with `answer`; gives how many it answered.
    int importUntilDone(std::string_view answer) {
        int answered = 0;
        for (int frame = 0; frame == 0 || g_arbiter->isBlockingAll(); ++frame) {
            if (frame == kMostFramesToImport) {
                ADD_FAILURE() << "the import does not end";
                break;
            }
            editor.frame();
            if (const auto button = findText(answer)) {
                click(button);
                ++answered;
            }
        }
        run();
        return answered;
    }
};

TEST_F(ImportSceneInEditor, AnotherScenePastesIntoTheDocumentAfterTheMaterialQuestionInOneStep) {
    const Path file = scratchFile("Pasted.zelt");
    ASSERT_EQ(sceneChildren().size(), 1u);
    // A cube stamped into the layer, so that the pasted layer has something to hold.
    editor.user().tap({KeyCode::Space});
    run();
    const size_t blockCount = stateOf(sceneChildren().front()).blocks.blockCount();
    ASSERT_GT(blockCount, 0u);
    dialogs.willChoose({file.toString()});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_TRUE(file.exists());

    // The document's material now differs from the file's of the same name, which asks what to do with it.
    MaterialList& materials = graph().writableMaterials();
    MaterialList::Entry* material = materials.find(materials.firstUsedHandle());
    ASSERT_TRUE(material);
    material->diffuseColor = {0.9f, 0.1f, 0.1f};
    const size_t steps = undoSteps();
    const size_t materialCount = graph().materials().getUsedHandles().size();

    dialogs.willChoose({file.toString()});
    raise(Signal::ImportScene);
    EXPECT_EQ(importUntilDone("Label.DupMat.Keep"), 1);
    EXPECT_EQ(sceneChildren().size(), 2u);
    EXPECT_EQ(graph().materials().getUsedHandles().size(), materialCount) << "the document's material is kept";
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(stateOf(sceneChildren().back()).blocks.blockCount(), blockCount);

    ASSERT_TRUE(document().undo());
    run();
    EXPECT_EQ(sceneChildren().size(), 1u);
}

TEST_F(ImportSceneInEditor, ADamagedSceneAddsNothingAndSaysSo) {
    const Path file = scratchFile("Damaged.zelt");
    ASSERT_TRUE(replaceFile(file, std::string_view("PK\3\4 not a scene")));
    const size_t steps = undoSteps();
    const size_t toasts = GuiToaster::instance().queue().size();
    dialogs.willChoose({file.toString()});
    raise(Signal::ImportScene);
    EXPECT_EQ(importUntilDone("Label.DupMat.Keep"), 0);
    EXPECT_EQ(sceneChildren().size(), 1u);
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_GT(GuiToaster::instance().queue().size(), toasts);
}

TEST_F(ImportSceneInEditor, TheVolumeDialogOffersAFileAUnitAndAnUpAxis) {
    raise(Signal::ImportMorvaneMenu, zq::DialogAction::Open);
    run();
    for (const char* text : {"ImportMorvane.Header", "Import.File.InUse.None", "Export.Units.Meters.Default",
                             "Export.UpChoice1", "Dialog.Reset", "Dialog.Cancel", "Import.Confirm"})
        EXPECT_TRUE(findText(text)) << text;
    raise(Signal::ImportMorvaneMenu, zq::DialogAction::Close);
    run();
    EXPECT_FALSE(findText("ImportMorvane.Header"));
}

} // namespace
} // namespace morvane::test
