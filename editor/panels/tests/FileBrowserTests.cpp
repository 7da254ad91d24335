/*
 * Runs a FileBrowser over real folders on disk and checks what it lists, in which order and on
 * which page, and what it remembers of folders and files. The fixture gives each test an empty
 * temporary folder and empty favourite and recent lists; the helpers fill the folder and read the
 * listing back as names. The browser shows what it read last, so a test changes the disk first and
 * then navigates or refreshes before it looks. Choices go by index into the whole listing, folders
 * ahead of files, so an index depends on the names made above it.
 */
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "editor/panels/files/FileBrowser.h"
#include "editor/settings/EditorDocumentId.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/Text.h"
#include "engine/platform/ChildProcess.h"

namespace zq {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

/// A folder of its own for each test, removed after it.
class FileBrowserTest : public testing::Test {
protected:
    FileBrowserTest() {
        const std::optional<Path> made = Path::createTempDirectory("browser-");
        folder = made->toRawExternal();
        root = folder.toString();
        // These lists live outside the fixture, so they are emptied before each test. With no
        // stored favourites open() offers the default save folder, and the recent list must hold
        // just what the test adds.
        morvane::settings::favoriteFolders.set({});
        morvane::settings::recentFolders.set({});
    }
    ~FileBrowserTest() override { fs::remove_all(root); }

    // The name may hold a subfolder, as in "Scenes/a.zelt", since the parents are created first.
    // The time is set after the temporary stream has closed, because writing would move it to now.
    // It counts back from the present, so an age of 300 is older than one of 100.
    Path write(std::string_view name, size_t bytes = 0, int64_t ageSeconds = 0) const {
        const fs::path file = root / fs::path(name);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(bytes, 'x');
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        return Path::external(file.string());
    }
    Path makeFolder(std::string_view name) const {
        fs::create_directories(root / fs::path(name));
        return Path::external((root / fs::path(name)).string());
    }

    // Keeps the order of the listing, so one comparison covers both the order and the contents.
    std::vector<std::string> names(const FileBrowser& browser) const {
        std::vector<std::string> result;
        for (const FileEntry& entry : browser.listing())
            result.push_back(entry.path.filename());
        return result;
    }

    Path folder;
    fs::path root;
    FileBrowser browser;
};

TEST_F(FileBrowserTest, ListsVisibleFoldersThenSceneFilesWhateverTheCaseOfTheirExtension) {
    // A folder counts as a folder even when its name ends like a scene's. The leading dot hides
    // ".hidden" but not the scene file ".draft.zelt".
    makeFolder("Models.zelt");
    makeFolder("plain");
    makeFolder(".hidden");
    write("Bust.ZELT");
    write(".draft.zelt");
    write("notes.txt");
    write("Bust.zelt.bak");
    // The link names itself, so following it fails with an error. The browser must still list it
    // by its extension and go on with the rest.
    fs::create_symlink("loop.zelt", root / "loop.zelt");
    fs::create_directory_symlink(".", root / "self");

    browser.navigateTo(folder);
    EXPECT_THAT(names(browser), ElementsAre("Models.zelt", "plain", "self", ".draft.zelt", "Bust.ZELT", "loop.zelt"));
    EXPECT_TRUE(browser.listing()[0].isFolder);
    EXPECT_FALSE(browser.listing()[3].isFolder);

    // A link to its own folder leads back there, as often as the user follows it.
    browser.choose(browser.listing()[2]);
    // Index 2 is "self" again, because the folder seen through the link has the same three folders
    // and three files.
    browser.choose(browser.listing()[2]);
    EXPECT_EQ(browser.listing().size(), 6u);

    // A folder that is missing and a path that is a file both give an empty listing, not the
    // previous one.
    browser.navigateTo(folder / "missing");
    EXPECT_THAT(browser.listing(), IsEmpty());
    browser.navigateTo(folder / "notes.txt");
    EXPECT_THAT(browser.listing(), IsEmpty());
}

// Python's own listing and sort of the same folder, with folders first, is the reference for every order.
TEST_F(FileBrowserTest, TheSixOrdersAreThoseOfAnIndependentSort) {
    makeFolder("b folder");
    makeFolder("a folder");
    write("small.zelt", 10, 300);
    write("large.zelt", 5000, 100);
    // Three files of 10 bytes leave the order by size to the tie-break on names.
    write("same-a.zelt", 10, 200);
    write("same-b.zelt", 10, 200);
    write("Capital.zelt", 700, 400);
    // Modes 0 to 5 are name, size and time, each ascending and then descending. Python's sort is
    // stable, so the first pass by name settles ties of the second, and it runs descending in
    // every mode but 0. By ascending size the files come out as small, same-b, same-a, Capital,
    // large. Folders count as size 0 and stay in front because the key starts with the folder
    // flag.
    const std::string script = R"(
import os, sys
entries = [e for e in os.scandir(sys.argv[1])
           if (e.is_dir() and not e.name.startswith('.')) or (e.is_file() and e.name.lower().endswith('.zelt'))]
def key(e, mode):
    folder = 0 if e.is_dir() else 1
    st = e.stat()
    value = (0 if e.is_dir() else st.st_size) if mode in (2, 3) else int(st.st_mtime) if mode in (4, 5) else 0
    return (folder, value if mode in (0, 2, 4) else -value)
for mode in range(6):
    name_desc = mode != 0
    ordered = sorted(entries, key=lambda e: os.fsencode(e.path), reverse=name_desc)
    ordered = sorted(ordered, key=lambda e: key(e, mode))
    print('|'.join(e.name for e in ordered))
)";
    // The folder travels as an argument of its own, so nothing in its path needs escaping inside
    // the script.
    const auto python = platform::ChildProcess::start({.arguments = {"python3", "-c", script, folder.toString()}});
    ASSERT_TRUE(python);
    ASSERT_EQ(python->wait(std::chrono::minutes(5)), 0) << python->errorOutput();
    std::vector<std::string> expected;
    for (const std::string& line : splitString(python->output(), '\n'))
        if (!line.empty()) expected.push_back(line);
    ASSERT_EQ(expected.size(), 6u);

    browser.navigateTo(folder);
    // The first entry of seen is the order before any click, mode 0. A click on the current column
    // turns its order round and one on another column starts it ascending, so these five clicks
    // give modes 1 to 5.
    const FileSortColumn clicks[] = {FileSortColumn::Name, FileSortColumn::Size, FileSortColumn::Size,
                                     FileSortColumn::Time, FileSortColumn::Time};
    std::vector<std::string> seen = {fmt::format("{}", fmt::join(names(browser), "|"))};
    for (const FileSortColumn column : clicks) {
        browser.sortBy(column);
        seen.push_back(fmt::format("{}", fmt::join(names(browser), "|")));
    }
    EXPECT_THAT(seen, ElementsAreArray(expected));
}

TEST_F(FileBrowserTest, TheHistoryKeepsTenFoldersAndForgetsWhatLayAhead) {
    std::vector<Path> folders;
    for (int i = 0; i < 11; ++i)
        folders.push_back(makeFolder(fmt::format("f{}", i)));

    browser.navigateTo(folders[0]);
    browser.navigateTo(folders[1]);
    browser.goBack();
    EXPECT_EQ(browser.currentFolder(), folders[0]);
    browser.goForward();
    EXPECT_EQ(browser.currentFolder(), folders[1]);
    browser.goBack();
    browser.navigateTo(folders[2]);
    // Going back to f0 and then to f2 drops f1, which lay ahead.
    EXPECT_THAT(browser.history(), ElementsAre(folders[0], folders[2]));
    EXPECT_FALSE(browser.canGoForward());

    for (int i = 3; i < 11; ++i)
        browser.navigateTo(folders[size_t(i)]);
    // The loop brought the history to ten folders, f0 and f2 to f10. This eleventh visit pushes
    // out f0, so f2 is in front and the current index is 9.
    browser.navigateTo(folders[1]);
    EXPECT_EQ(browser.history().size(), FileBrowser::kHistoryLength);
    EXPECT_EQ(browser.history().front(), folders[2]);
    EXPECT_EQ(browser.historyIndex(), 9);

    // Invalid paths are ignored once a folder is shown.
    browser.navigateTo(Path());
    EXPECT_EQ(browser.currentFolder(), folders[1]);
}

TEST_F(FileBrowserTest, ChangingFolderStartsAtTheFirstPageWithNothingChosen) {
    for (int i = 0; i < 11; ++i)
        write(fmt::format("scene {:02}.zelt", i));
    const Path inner = makeFolder("inner");
    browser.navigateTo(folder);
    // One folder and eleven scenes make 12 entries, at ten to a page two pages.
    EXPECT_EQ(browser.pageCount(), 2);
    browser.setPage(1);
    // The index counts from the start of the listing, not of the page: 0 is "inner", so 5 is
    // "scene 04.zelt".
    browser.choose(browser.listing()[5]);
    EXPECT_TRUE(browser.hasSelectedFile());

    browser.setCurrentFolder(folder);
    EXPECT_EQ(browser.page(), 0);
    EXPECT_FALSE(browser.hasSelectedFile());

    // A page past the end is held at the last one, here 1.
    browser.setPage(7);
    EXPECT_EQ(browser.page(), 1);
    browser.choose(browser.listing()[0]);
    EXPECT_EQ(browser.currentFolder(), inner);
    EXPECT_EQ(browser.page(), 0);
    EXPECT_EQ(browser.pageCount(), 0);
}

TEST_F(FileBrowserTest, TheBreadcrumbAndUpKeepTheTopOfTheFileSystem) {
    const std::vector<std::string> components = splitPathComponents(Path::external("/home/ada/Scenes"));
    EXPECT_EQ(components, (std::vector<std::string>{"home", "ada", "Scenes"}));
    // The index names the last component that is kept: 0 gives "/home", 2 the whole path, and 7,
    // past the end, the whole path too.
    for (const auto [index, path] :
         {std::pair<size_t, const char*>{0, "/home"}, {2, "/home/ada/Scenes"}, {7, "/home/ada/Scenes"}}) {
        EXPECT_EQ(joinPathComponents(components, index).toString(), path) << index;
        EXPECT_EQ(joinPathComponents(components, index).root(), PathRoot::RawExternal) << index;
    }

    browser.navigateTo(Path::external("/usr"));
    browser.goUp();
    EXPECT_EQ(browser.currentFolder().toString(), "/");
    EXPECT_FALSE(browser.listing().empty());
}

TEST_F(FileBrowserTest, FavouritesDefaultToTheSaveFolderAndAreStoredOnClose) {
    browser.open();
    EXPECT_THAT(browser.favorites(), ElementsAre(defaultSaveFolder()));
    EXPECT_EQ(browser.currentFolder(), defaultSaveFolder());

    const Path lower = makeFolder("scenes"), upper = makeFolder("Scenes");
    browser.navigateTo(lower);
    // The second call adds nothing, as the folder is already a favourite.
    browser.addCurrentFolderToFavorites();
    browser.addCurrentFolderToFavorites();
    // Another case is another folder here.
    browser.navigateTo(upper);
    browser.addCurrentFolderToFavorites();
    EXPECT_THAT(browser.favorites(), ElementsAre(defaultSaveFolder(), lower, upper));
    // The list becomes save folder, upper, lower. Moving the first entry further up changes
    // nothing, and removing it leaves upper, lower.
    browser.moveFavorite(2, -1);
    browser.moveFavorite(0, -1);
    browser.removeFavorite(0);
    EXPECT_THAT(browser.favorites(), ElementsAre(upper, lower));

    write("Scenes/a.zelt");
    // The folder was read before "a.zelt" existed, so it has to be read again.
    browser.refreshListing();
    browser.choose(browser.listing()[0]);
    EXPECT_EQ(browser.takeChosenFile().filename(), "a.zelt");
    // Each call records the folder of the file, and repeats are kept, hence two equal entries in
    // the recent list.
    browser.takeChosenFile();
    browser.close();
    EXPECT_THAT(morvane::settings::favoriteFolders.get(), ElementsAre(upper.toString(), lower.toString()));
    EXPECT_THAT(morvane::settings::recentFolders.get(), ElementsAre(upper.toString(), upper.toString()));
}

TEST_F(FileBrowserTest, DuplicateAndDeleteReadTheFolderAgainAndReportFailures) {
    const Path scene = write("Head.zelt", 64);
    browser.navigateTo(folder);
    ASSERT_TRUE(browser.duplicate(scene));
    // The copy sorts first because a space comes before a dot, which leaves the original at index
    // 1.
    EXPECT_THAT(names(browser), ElementsAre("Head 000.zelt", "Head.zelt"));
    browser.choose(browser.listing()[1]);

    ASSERT_TRUE(browser.remove(scene));
    EXPECT_THAT(names(browser), ElementsAre("Head 000.zelt"));
    EXPECT_FALSE(browser.hasSelectedFile());

    const Result again = browser.remove(scene);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), LocId::format("VRFile.DeleteFailed_s", "Head.zelt"));
    EXPECT_FALSE(browser.duplicate(scene));
}

TEST_F(FileBrowserTest, DeletingTheLastPagesOnlySceneShowsThePageBeforeIt) {
    for (int i = 0; i < 11; ++i)
        write(fmt::format("scene {:02}.zelt", i));
    browser.navigateTo(folder);
    browser.setPage(1);
    ASSERT_EQ(browser.listing().size(), 11u);
    // The eleventh scene stands alone on page 1, so deleting it takes that page away and the
    // browser must step back to page 0.
    ASSERT_TRUE(browser.remove(browser.listing()[10].path));
    EXPECT_EQ(browser.pageCount(), 1);
    EXPECT_EQ(browser.page(), 0);

    // What the disk lost meanwhile is found when the folder is read again.
    browser.setPage(0);
    for (int i = 0; i < 10; ++i)
        fs::remove(root / fmt::format("scene {:02}.zelt", i));
    browser.refreshListing();
    EXPECT_EQ(browser.pageCount(), 0);
    EXPECT_EQ(browser.page(), 0);
}

// Hostile folders: many entries, names that are no UTF-8. The listing is complete, and every name can be shown.
TEST_F(FileBrowserTest, LargeFoldersAndBadNamesAreListedWhole) {
    constexpr int kEntries = 100'000;
    for (int i = 0; i < kEntries; ++i)
        std::ofstream(root / fmt::format("{:06}{}", i, i % 2 ? ".zelt" : ".obj"));
    const std::string badName = "\xff\xfe broken.zelt";
    std::ofstream(root / badName);

    browser.navigateTo(folder);
    // The odd half of the entries, 50000, are scenes, and the badly named one makes 50001, hence
    // 5001 pages of ten.
    ASSERT_EQ(browser.listing().size(), size_t(kEntries / 2 + 1));
    EXPECT_EQ(browser.pageCount(), 5001);
    browser.sortBy(FileSortColumn::Time);
    EXPECT_EQ(browser.listing().size(), size_t(kEntries / 2 + 1));

    // The bytes 0xff and 0xfe never occur in UTF-8, and each is shown as one replacement
    // character.
    EXPECT_EQ(shownName(badName, 40), "\uFFFD\uFFFD broken.zelt");
    // The limit includes the dots: 13 characters and "..." make 16. It counts characters, not
    // bytes, as the accented name below shows.
    EXPECT_EQ(shownName("a folder name of sixteen", 16), "a folder name...");
    EXPECT_EQ(shownName("exactly sixteen!", 16), "exactly sixteen!");
    EXPECT_EQ(shownName("\u00e9t\u00e9 en \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9", 16),
              "\u00e9t\u00e9 en \u00e9t\u00e9 \u00e9t...");
}

} // namespace
} // namespace zq
