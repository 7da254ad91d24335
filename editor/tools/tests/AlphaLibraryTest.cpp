/*
 * Runs AlphaTexturesManager against real folders under the temp directory, so what it lists,
 * deletes and copies can be checked on disk. The tests write small grey images, build a manager on
 * the two folders and, where heights matter, poll it until the decodes have become alphas. The
 * grey value of a file comes back as the height of its alpha, which ties an index in the library
 * to the file behind it. File dialogs are answered by a script. Where the changed flag matters, a
 * test clears it with takeChanged before the step it checks.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/testing/FreshUserState.h"
#include "editor/tools/tests/CpuAlphas.h"
#include "engine/core/File.h"
#include "engine/image/ImageFile.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using namespace zq;

/// A shipped and a user folder of small grey images, each of one value so that an alpha can be told by its height.
struct AlphaLibrary : FreshUserState, CpuAlphas, testing::Test {
    // The depth of these paths matters to the destructor, which climbs from them to the
    // directories it deletes: two levels up from the shipped folder, one level up from the user's.
    AlphaTexturesManager::Folders folders{.shipped = Path(PathRoot::TempDirectory, "shipped/big/alphas"),
                                          .user = Path(PathRoot::TempDirectory, "user/Alphas")};
    // Declared before the override that is built from it: members are made in this order and
    // destroyed in the reverse, so the script outlives its use.
    ScriptedDialogs dialogs;
    SystemDialogs::Override dialogOverride{dialogs};

    AlphaLibrary() {
        folders.shipped.createDirectory();
        folders.user.createDirectory();
    }
    ~AlphaLibrary() override {
        // From shipped/big/alphas this climbs to shipped, so the directories in between go as
        // well.
        folders.shipped.parent().parent().deleteDirectory();
        folders.user.parent().deleteDirectory();
    }

    // Returns void because ASSERT_TRUE needs it. A failed write ends only this function and marks
    // the test as failed; the test itself runs on.
    static void writeGrey(const Path& path, uint8_t value) {
        Image image({.format = PixelFormat::R8, .width = 4, .height = 4});
        std::ranges::fill(image.channels<uint8_t>(), value);
        ASSERT_TRUE(writePng(image, path));
    }
    /// Waits for every decode and makes the alphas.
    static void loaded(AlphaTexturesManager& library) {
        // Every listed image has to be readable here. An entry that never gets an alpha would keep
        // this polling for ever, so the test with a broken image has a loop of its own with a
        // deadline.
        for (size_t i = 0; i < library.count(); ++i)
            while (!library.alpha(i))
                library.poll();
    }
    /// The height of an alpha, which tells which file it came from.
    static float heightOf(const AlphaTexturesManager& library, size_t index) {
        const BrushAlpha* alpha = library.alpha(index);
        // All pixels are equal, so a sample in the middle gives the value of the whole file: 200
        // comes back as 200/255, about 0.784. A missing alpha gives -1, which no grey value can
        // produce. The cast needs the projector to be a CpuHeightProjector.
        return alpha ? static_cast<const CpuHeightProjector&>(*alpha->projector).sample({0.5f, 0.5f}) : -1;
    }
    std::vector<std::string> names(const AlphaTexturesManager& library) const {
        std::vector<std::string> result;
        for (size_t i = 0; i < library.count(); ++i)
            result.push_back(library.path(i).filename());
        return result;
    }
};

TEST_F(AlphaLibrary, ListsShippedThenUserImagesByKindSkipsOthersAndPagesByFifteen) {
    // Fourteen shipped PNGs take the indices 0 to 13, the user's PNG takes 14 and the JPEG 15.
    // Sixteen images at fifteen to a page make two pages, the second with one image.
    for (int i = 0; i < 14; ++i)
        writeGrey(folders.shipped / fmt::format("s{:02}.png", i), uint8_t(i));
    // The capitals in the extension check that the kind is told without regard to case.
    writeGrey(folders.user / "Mine.PNG", 200);
    // Named as a JPEG, which the decoder does not mind: it comes after every PNG.
    writeGrey(folders.shipped / "later.jpg", 1);
    // Must not be listed, or the count would be 17.
    ASSERT_TRUE(folders.shipped.join("notes.txt").open(OpenMode::Write)->writeAll("not an image"));
    AlphaTexturesManager library(folders);
    ASSERT_EQ(library.count(), 16u);
    EXPECT_EQ(library.path(13).filename(), "s13.png");
    EXPECT_EQ(library.path(14).filename(), "Mine.PNG");
    // Kind goes before folder: this file is shipped, yet it stands behind the user's PNG.
    EXPECT_EQ(library.path(15).filename(), "later.jpg");
    EXPECT_EQ(library.pageCount(), 2);
    EXPECT_TRUE(library.isShipped(0));
    EXPECT_FALSE(library.isShipped(14));

    // Nothing is there to project until the decode is made into an alpha on the main thread.
    EXPECT_EQ(library.selectedTexture(), nullptr);
    loaded(library);
    EXPECT_NEAR(heightOf(library, 14), 200.0f / 255, 1e-6f);

    // Paging wraps at both ends: from page 1 on to 0, and from 0 back to 1.
    library.nextPage();
    EXPECT_EQ(library.page(), 1);
    library.nextPage();
    EXPECT_EQ(library.page(), 0);
    library.previousPage();
    EXPECT_EQ(library.page(), 1);
    library.remove(0);
    EXPECT_EQ(library.count(), 16u) << "a shipped alpha stays";
    // Index 14 is the user's own image, so its file is deleted too. The fifteen that remain fit on
    // one page, and the current page has to fall back from 1 to 0 because page 1 is gone.
    library.remove(14);
    EXPECT_FALSE((folders.user / "Mine.PNG").exists());
    EXPECT_EQ(library.pageCount(), 1);
    EXPECT_EQ(library.page(), 0);
}

TEST_F(AlphaLibrary, RemovingTheSelectedAlphaSelectsTheNextOrElseTheNewLast) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        writeGrey(folders.user / name, 9);
    AlphaTexturesManager library(folders);
    library.select(1);
    // The result is dropped on purpose: the call clears the flag that select may have set, so the
    // check below sees only what remove did.
    library.takeChanged();
    // With b.png gone, index 1 holds c.png: the selection keeps its index and so moves on to the
    // next image.
    library.remove(1);
    EXPECT_EQ(library.selectedPath()->filename(), "c.png");
    EXPECT_TRUE(library.takeChanged());
    // The list is now a, c, d. Removing d.png at index 2 leaves no next image, so the selection
    // drops to the new last one, c.png at index 1.
    library.select(2);
    library.remove(2);
    EXPECT_EQ(library.selectedPath()->filename(), "c.png");
    // Removing an image behind the selected one leaves the selection alone.
    library.select(0);
    library.remove(1);
    EXPECT_EQ(library.selectedPath()->filename(), "a.png");
    library.remove(0);
    EXPECT_EQ(library.count(), 0u);
    EXPECT_FALSE(library.selectedPath());
    // An empty library still counts one page, so turning pages in either direction has somewhere
    // to stay.
    EXPECT_EQ(library.pageCount(), 1);
    library.nextPage();
    library.previousPage();
    EXPECT_EQ(library.page(), 0);
    EXPECT_EQ(library.toJson(), nlohmann::json({{"selected_path", nullptr}}));
}

TEST_F(AlphaLibrary, AnImageThatCannotBeReadStaysListedWithoutAnAlphaAndOneThatCannotBeCopiedLastsTheRun) {
    writeGrey(folders.shipped / "good.png", 50);
    ASSERT_TRUE(folders.shipped.join("broken.png").open(OpenMode::Write)->writeAll("not a png"));
    // A file where the user's folder belongs: no import can be copied there.
    folders.user.deleteDirectory();
    // The file takes the very path of the folder, which is why the folder had to be deleted first.
    ASSERT_TRUE(folders.user.open(OpenMode::Write)->writeAll("in the way"));
    const Path elsewhere(PathRoot::TempDirectory, "elsewhere");
    elsewhere.createDirectory();
    // A shared_ptr calls its deleter even when it holds null, so this deletes the directory
    // however the test ends, also when an ASSERT returns early.
    const std::shared_ptr<void> removeElsewhere(nullptr, [&](void*) { elsewhere.deleteDirectory(); });
    writeGrey(elsewhere / "moss.png", 120);

    // Starts before the library exists, so that a decode failing early is still captured.
    const LogCapture log;
    AlphaTexturesManager library(folders);
    const std::vector<std::string> listed = names(library);
    ASSERT_EQ(listed.size(), 2u);
    // The index is looked up by name. With two entries the other one is 1 minus it: broken at 0
    // gives good at 1.
    const size_t broken = size_t(std::ranges::find(listed, "broken.png") - listed.begin());
    const size_t good = 1 - broken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Waits for both outcomes, the good image's alpha and the logged failure, in whichever order
    // they come. The deadline turns a wait that would not end into a failed assertion below.
    while ((!library.alpha(good) || !log.contains("failed to read content for file 'broken.png'")) &&
           std::chrono::steady_clock::now() < deadline)
        library.poll();
    ASSERT_TRUE(log.contains("failed to read content for file 'broken.png'"));
    // One more poll after the failure was logged, so the checks below also hold once the library
    // has gone on from it.
    library.poll();
    EXPECT_EQ(library.count(), 2u) << "the image stays in the library";
    EXPECT_EQ(library.alpha(broken), nullptr);
    library.select(broken);
    EXPECT_EQ(library.selectedTexture(), nullptr);
    EXPECT_EQ(library.selectedThumbnail(), nullptr);

    // The import succeeds although no copy can be made: the entry then points at the chosen file
    // itself. Its height is read without waiting for a decode, so an import has its alpha as soon
    // as the call returns.
    ASSERT_TRUE(library.importFiles(std::vector{elsewhere / "moss.png"}));
    ASSERT_EQ(library.count(), 3u);
    EXPECT_EQ(library.path(2), elsewhere / "moss.png") << "the chosen file stands for the copy that was not made";
    EXPECT_NEAR(heightOf(library, 2), 120.0f / 255, 1e-6f);
    EXPECT_EQ(library.selectedIndex(), 2u);
    EXPECT_FALSE(folders.user.isDirectory());
    // A new manager lists only what the folders hold, here the two shipped images; moss.png lies
    // in neither.
    EXPECT_EQ(AlphaTexturesManager(folders).count(), 2u) << "the next run does not find it";
    folders.user.deleteFile();
}

TEST_F(AlphaLibrary, ImportsCopyUnderAFreeNameAndSelectTheLastWhileACancelChangesNothing) {
    writeGrey(folders.user / "rock.png", 10);
    // Fifteen shipped images at 0 to 14 and the user's rock.png at 15 make sixteen, so imports
    // begin at index 16, on the second page.
    for (int i = 0; i < 15; ++i)
        writeGrey(folders.shipped / fmt::format("s{:02}.png", i), 1);
    const Path elsewhere(PathRoot::TempDirectory, "elsewhere");
    elsewhere.createDirectory();
    writeGrey(elsewhere / "rock.png", 90);
    writeGrey(elsewhere / "moss.png", 120);
    ASSERT_TRUE(elsewhere.join("broken.png").open(OpenMode::Write)->writeAll("not a png"));
    AlphaTexturesManager library(folders);
    loaded(library);
    library.select(3);
    library.takeChanged();

    // A cancelled dialog, or one that chose nothing readable, changes neither the library nor the selection.
    library.importFromDialog();
    dialogs.willChoose({(elsewhere / "broken.png").toString()});
    LogCapture log;
    library.importFromDialog();
    EXPECT_TRUE(log.contains("Skipping texture broken.png"));
    EXPECT_EQ(library.count(), 16u);
    EXPECT_EQ(library.selectedIndex(), 3u);
    EXPECT_FALSE(library.takeChanged());

    // Two files at once: they are appended in the order chosen, at 16 and 17, and the last is
    // selected. Index 17 at fifteen to a page lies on page 1.
    dialogs.willChoose({(elsewhere / "rock.png").toString(), (elsewhere / "moss.png").toString()});
    library.importFromDialog();
    ASSERT_EQ(library.count(), 18u);
    EXPECT_EQ(library.selectedIndex(), 17u);
    EXPECT_EQ(library.page(), 1);
    EXPECT_TRUE(library.takeChanged());
    // The user's own rock stays as it was; the import lies beside it, and the library lists the copies.
    EXPECT_EQ(library.path(16), (folders.user / "rock 000.png"));
    EXPECT_EQ(library.path(17), (folders.user / "moss.png"));
    // The height is 90 and not 10, so this entry shows the imported rock and not the one the user
    // already had.
    EXPECT_NEAR(heightOf(library, 16), 90.0f / 255, 1e-6f);
    EXPECT_NEAR(heightOf(library, 17), 120.0f / 255, 1e-6f);
    // The next run finds the copies in the user's folder.
    AlphaTexturesManager next(folders);
    const std::vector<std::string> listed = names(next);
    // This run appended its imports at the end, while a fresh scan sorts them among the user's
    // files by name. The user's images start at 15, behind the shipped ones.
    EXPECT_EQ(std::vector(listed.begin() + 15, listed.end()),
              (std::vector<std::string>{"moss.png", "rock 000.png", "rock.png"}));
    elsewhere.deleteDirectory();
}

TEST_F(AlphaLibrary, TheImportDialogOffersImagesAndTellsWhenItCannotBeShown) {
    AlphaTexturesManager library(folders);
    library.importFromDialog();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].mode, FileDialogRequest::Mode::OpenMany);
    EXPECT_EQ(dialogs.requests[0].filters[0].label, "Image (*.png,*.jpg,*.jpeg)");

    dialogs.willFail("zenity: No such file or directory");
    {
        // Expects the report exactly once while this block runs; the block keeps the expectation
        // to the one import.
        const ExpectAssertion report("ZqW: Open dialog: err zenity: No such file", 1);
        library.importFromDialog();
    }
    EXPECT_THAT(dialogs.errors(), testing::ElementsAre(testing::HasSubstr("zenity: No such file")));
    EXPECT_EQ(library.count(), 0u);
}

TEST_F(AlphaLibrary, ARescanListsWhatTheFoldersHoldNowKeepingWhatWasMadeAndTheSelection) {
    for (const char* name : {"b.png", "d.png"})
        writeGrey(folders.user / name, 30);
    writeGrey(folders.shipped / "s.png", 10);
    AlphaTexturesManager library(folders);
    loaded(library);
    // The list is s.png, b.png, d.png, so this selects d.png.
    library.select(2);
    const BrushAlpha* made = library.alpha(2);
    ASSERT_TRUE(made);
    // Copied out so that the comparison after the rescan does not have to read through `made`.
    const auto projector = made->projector;

    // Nothing changed on disk: nothing changes in the library.
    library.takeChanged();
    library.scanFolder();
    EXPECT_EQ(names(library), (std::vector<std::string>{"s.png", "b.png", "d.png"}));
    EXPECT_FALSE(library.takeChanged());

    // Images put into the folders by hand are found; one deleted there is no longer offered.
    writeGrey(folders.user / "a.png", 200);
    writeGrey(folders.user / "c.jpg", 90);
    ASSERT_TRUE((folders.user / "b.png").deleteFile());
    library.scanFolder();
    // a.png takes the place of b.png at index 1, so d.png is at 2 as before, and c.jpg comes last
    // as a JPEG.
    EXPECT_EQ(names(library), (std::vector<std::string>{"s.png", "a.png", "d.png", "c.jpg"}));
    EXPECT_TRUE(library.takeChanged());
    EXPECT_EQ(library.selectedPath(), folders.user / "d.png");
    ASSERT_TRUE(library.alpha(2)) << "what was made for an image that stays is kept";
    EXPECT_EQ(library.alpha(2)->projector, projector);
    // The kept alpha is there already; this waits for the two images that were added.
    loaded(library);
    EXPECT_NEAR(heightOf(library, 1), 200.0f / 255, 1e-6f);
    EXPECT_NEAR(heightOf(library, 3), 90.0f / 255, 1e-6f);

    // With the selected image gone the selection stays in the list.
    for (const char* name : {"a.png", "d.png", "c.jpg"})
        ASSERT_TRUE((folders.user / name).deleteFile());
    // Only s.png is left, so the selected index 2 would point past the end and has to come down to
    // 0.
    library.scanFolder();
    EXPECT_EQ(names(library), (std::vector<std::string>{"s.png"}));
    EXPECT_EQ(library.selectedIndex(), 0u);
    EXPECT_EQ(library.page(), 0);
}

TEST_F(AlphaLibrary, TheSelectionSurvivesAsItsPathAndAnUnknownOrDamagedOneKeepsTheCurrent) {
    for (const char* name : {"a.png", "b.png", "c.png"})
        writeGrey(folders.shipped / name, 9);
    AlphaTexturesManager library(folders);
    library.select(2);
    const nlohmann::json saved = library.toJson();
    EXPECT_EQ(saved["selected_path"]["rel"], library.path(2).relative());

    AlphaTexturesManager next(folders);
    next.fromJson(saved);
    EXPECT_EQ(next.selectedIndex(), 2u);
    // Restoring a saved selection does not count as a change, unlike removing the selected image.
    EXPECT_FALSE(next.takeChanged());
    // In turn: a file that does not exist, no root, a root out of range, a root of the wrong type,
    // no path at all, and a value that is no object. The three with a bad root name the image at
    // index 0, so taking the path regardless would move the selection from 2 to 0 and be noticed.
    const nlohmann::json damaged[] = {
        {{"selected_path", {{"root", saved["selected_path"]["root"]}, {"rel", "gone.png"}}}},
        {{"selected_path", {{"rel", library.path(0).relative()}}}},
        {{"selected_path", {{"root", -3}, {"rel", library.path(0).relative()}}}},
        {{"selected_path", {{"root", "one"}, {"rel", library.path(0).relative()}}}},
        {{"selected_path", nullptr}},
        nlohmann::json::array({1, 2}),
    };
    for (const nlohmann::json& value : damaged) {
        next.fromJson(value);
        EXPECT_EQ(next.selectedIndex(), 2u) << value.dump();
    }
}

} // namespace
} // namespace morvane::test
