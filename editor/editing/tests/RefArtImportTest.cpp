/*
 * Runs RefArtManager::import over small files in the temp directory and checks what reaches
 * editor.refArt, the undo stack and the toast hooks. The fixture's constructor writes the inputs,
 * so a test starts with one picture that decodes, two files that do not and one path with no file
 * behind it. The tests then take a mixed list, a list with nothing usable, an import during
 * another edit, and a round trip through saving and reopening.
 */
#include "editor/editing/nodes/RefArtManager.h"
#include "editor/editing/tests/EditorTest.h"
#include "editor/files/DocumentFiles.h"
#include "engine/core/File.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"

namespace zq {
namespace {

struct RefArtImport : EditorTest {
    // The paths declared below are members, so they are initialised before this body runs and can
    // be written to here.
    RefArtImport() {
        Image image({.format = PixelFormat::RGBA8, .width = 4, .height = 2});
        EXPECT_TRUE(writePng(image, picture).ok());
        // The name ends in .png on purpose: an import that judged by the extension alone would
        // take this file.
        const std::unique_ptr<File> text = notAPicture.open(OpenMode::Write);
        EXPECT_TRUE(text && text->writeAll("a picture in name only"));
        // A picture cut short, as a download that stopped: it begins as a picture and does not decode.
        const std::string whole = picture.readAll().value_or("");
        const std::unique_ptr<File> half = cutShort.open(OpenMode::Write);
        EXPECT_TRUE(half && half->writeAll(std::string_view(whole).substr(0, whole.size() / 2)));
    }

    const Path picture{PathRoot::TempDirectory, "RefArt/Sketch.png"};
    const Path notAPicture{PathRoot::TempDirectory, "RefArt/Notes.png"};
    const Path cutShort{PathRoot::TempDirectory, "RefArt/Half.png"};
    const Path missing{PathRoot::TempDirectory, "RefArt/Gone.jpg"};
    const std::vector<RefArt>& images() const { return editor.refArt.refArts; }
};

TEST_F(RefArtImport, PicturesAreCopiedIntoTheDocumentAndTheRestAreCountedAsFailed) {
    const size_t steps = editor.undoStack().top();
    // The same picture stands first and last, and both count: duplicates are not merged. Of the
    // four paths only indexes 0 and 3 succeed, so added is 2.
    const RefArtImportOutcome outcome =
        RefArtManager::import(std::vector{picture, notAPicture, missing, picture}, editor);
    EXPECT_EQ(outcome.requested, 4);
    EXPECT_EQ(outcome.added, 2);
    // The whole import is one step, which is why a single undo below empties the list.
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_EQ(hooks.infoToasts.size(), 1u);
    EXPECT_STREQ(hooks.infoToasts[0].text(), LocId::format("Message.RefArtImportPartialOk_ii", 2, 4).text());

    ASSERT_EQ(images().size(), 2u);
    // Files that are left out still use up their numbers, and their places.
    EXPECT_EQ(images()[0].id, 0);
    EXPECT_EQ(images()[1].id, 3);
    EXPECT_EQ(editor.refArt.nextId, 4);
    const Vec3 first = images()[0].parentFromLocal.position;
    EXPECT_EQ(first.y, 1500);
    // The second picture has place 3, and 30 units over three places makes 10 units per place
    // along y and z.
    EXPECT_TRUE(isNear(images()[1].parentFromLocal.position - first, Vec3(0, 30, 30), 1e-3));
    EXPECT_TRUE(isNear(images()[0].parentFromLocal.rotation, quatFromAxisAngle({1, 0, 0}, kPi / 2)));
    for (const RefArt& image : images()) {
        EXPECT_NE(image.file, picture) << "the document keeps its own copy";
        EXPECT_EQ(image.file.readAll(), picture.readAll());
    }

    ASSERT_TRUE(editor.undo());
    EXPECT_TRUE(images().empty());
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(images().size(), 2u);
}

TEST_F(RefArtImport, NothingThatIsAPictureIsOneNegativeToastAndNoStep) {
    const size_t steps = editor.undoStack().top();
    EXPECT_EQ(RefArtManager::import(std::vector{notAPicture, missing, cutShort}, editor).added, 0);
    EXPECT_TRUE(images().empty());
    // Total failure arrives in toasts, while the partial success above arrives in infoToasts.
    ASSERT_EQ(hooks.toasts.size(), 1u);
    EXPECT_STREQ(hooks.toasts[0].text(), LocId("Message.RefArtImportFailed").text());
    EXPECT_EQ(editor.undoStack().top(), steps);
}

TEST_F(RefArtImport, WhileAnotherEditHoldsTheDocumentNothingIsImportedAndNothingIsSaid) {
    // The optional keeps the exclusive group open until the test ends, so the import runs against
    // a held document.
    const std::optional<EditorXaGroup> busy = step("Stroke", TransactionFlag::Exclusive);
    ASSERT_TRUE(busy);
    const RefArtImportOutcome outcome = RefArtManager::import(std::vector{picture}, editor);
    EXPECT_EQ(outcome.added, 0);
    EXPECT_TRUE(images().empty());
    // A refused import uses up no numbers, unlike a file that fails within an import that runs.
    EXPECT_EQ(editor.refArt.nextId, 0);
    EXPECT_TRUE(hooks.toasts.empty());
    EXPECT_TRUE(hooks.infoToasts.empty());
}

TEST_F(RefArtImport, ImportedImagesSurviveSavingAndReopening) {
    RefArtManager::import(std::vector{picture}, editor);
    // Taken by value, because newDocument and openDocument replace the list it comes from.
    const Pose placed = images().at(0).parentFromLocal;
    const DocumentServices services{.layers = runtime.manager(), .jobs = asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "RefArt/Board.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    editor.newDocument();
    ASSERT_TRUE(editor.openDocument(file, services));
    settle();
    ASSERT_EQ(images().size(), 1u);
    EXPECT_EQ(images()[0].parentFromLocal, placed);
    EXPECT_EQ(images()[0].file.readAll(), picture.readAll());
}

} // namespace
} // namespace zq
