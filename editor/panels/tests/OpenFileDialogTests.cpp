/*
 * Runs the in-app file dialog in a simulated GUI over a temporary folder of real files, and
 * compares what it draws, where it navigates and which file it asks to open. The base fixture
 * switches the dialog's setting on, raises the signal that opens it and navigates to the folder.
 * Each frame publishes the signals before anything is drawn. A derived fixture draws single menus
 * in the dialog's place, which spares a test the clicks that lead to them. Files are created
 * behind the browser's back, so a test has to navigate or refresh before it looks for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "editor/panels/DocumentCommands.h"
#include "editor/panels/files/OpenFileDialog.h"
#include "editor/settings/InterfaceSettings.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

// Stands in for the application and records only the requests to open a document. A request
// without a path is recorded as well, as an empty optional, so it would not pass unnoticed.
struct RecordingCommands final : DocumentCommands {
    bool saveDocument(SaveRequest) override { return true; }
    bool replaceChangedFile() override { return true; }
    void requestOpenDocument(std::optional<Path> path) override { opened.push_back(path); }
    void requestNewDocument() override {}
    void requestExit(std::string_view) override {}
    std::vector<std::optional<Path>> opened;
};

struct Browser : testing::Test {
    Browser() {
        // Has to be on before the first frame: outside the headset the dialog closes by itself
        // without this setting.
        morvane::settings::useInAppFileDialog.set(true);
        // Eleven scenes and the broken name below make twelve files. At ten a page, the first page
        // ends with scene 09 and the second holds scene 10 and the broken name. Each temporary
        // stream creates an empty file and closes it at once.
        for (int i = 0; i < 11; ++i)
            std::ofstream((folder / fmt::format("scene {:02}.zelt", i)).toString());
        // The byte 0xFF occurs nowhere in valid UTF-8, so this name cannot be drawn as it stands.
        // The listing shows U+FFFD in its place.
        std::ofstream((folder / "\xff broken.zelt").toString());
        // Raising the signal is not enough: the frame below publishes it, and the dialog can only
        // open then.
        raise(Signal::OpenFileDialog, DialogAction::Open);
        driver.frame();
        dialog.browser().navigateTo(folder);
        driver.frame();
    }
    ~Browser() override {
        // The setting is global and would otherwise stay on for the tests that run after this one.
        morvane::settings::useInAppFileDialog.set(false);
        folder.deleteDirectory();
    }

    // Tests compare this path directly with those that the browser and the commands return.
    Path folder = Path::createTempDirectory("browser").value().toRawExternal();
    OpenFileDialog dialog;
    RecordingCommands commands;
    /// Drawn in the dialog's place while set: one of its menus on its own, as its popover holds it.
    std::function<void()> alone;
    GuiDriver driver{[this] {
                         // Published first, so a signal raised between two frames reaches the
                         // dialog in the very next drawing.
                         g_signals.publish();
                         if (alone)
                             alone();
                         else
                             dialog._add(GuiAccessibleState{.core = &commands});
                     },
                     {1680, 1000}};
};

TEST_F(Browser, ListsTheFolderByPagesAndOpensTheChosenFile) {
    ASSERT_TRUE(dialog.isOpen());
    EXPECT_TRUE(driver.shows("scene 09.zelt"));
    EXPECT_FALSE(driver.shows("scene 10.zelt"));
    EXPECT_TRUE(driver.shows("Select a file"));
    // The text "2" is the button of the second page, which no listed name equals.
    driver.click("2");
    EXPECT_TRUE(driver.shows("scene 10.zelt"));
    EXPECT_TRUE(driver.shows("\uFFFD broken.zelt"));
    EXPECT_FALSE(driver.shows("scene 00.zelt"));
    driver.click("1");

    driver.click("scene 03.zelt");
    EXPECT_FALSE(driver.shows("Select a file"));
    driver.click("Open");
    driver.frame();
    ASSERT_EQ(commands.opened.size(), 1u);
    EXPECT_EQ(commands.opened[0], folder / "scene 03.zelt");
    EXPECT_FALSE(dialog.isOpen());
    // Opening a file makes its folder the latest of the recent ones, which stands at the end of
    // the list.
    EXPECT_EQ(dialog.browser().recents().back(), folder);
}

TEST_F(Browser, TheBreadcrumbsFirstFolderStandsAfterTheDrivesWithoutAChevronOfItsOwn) {
    // Two folders deep.
    const std::vector<std::string> deep = splitPathComponents(folder);
    ASSERT_GE(deep.size(), 3u);
    // The number is the index of the last component that is kept: 1 keeps two folders, and 0, used
    // at the end, keeps the first alone.
    const Path shallow = joinPathComponents(deep, 1);
    dialog.browser().navigateTo(shallow);
    driver.frame();
    const size_t components = splitPathComponents(shallow).size();
    ASSERT_EQ(components, 2u);
    // The list below may hold a folder of the first folder's name too: the breadcrumb's stands above it, in the top
    // row.
    std::optional<Rect2f> top;
    // As y grows upwards, the match with the largest centre is the topmost one. Items without text
    // are passed over before the comparison.
    for (const zgui::DrawItem& item : driver.drawList().items)
        if (item.text.text.text() && deep.front() == item.text.text.text() &&
            (!top || item.borderBox.center().y > top->center().y))
            top = item.borderBox;
    ASSERT_TRUE(top) << deep.front() << " stands in the breadcrumb";
    const Rect2f first = *top;
    size_t chevrons = 0;
    // An icon belongs to the breadcrumb's row when its centre lies within one text height of the
    // first folder's. This leaves out the chevrons of the page buttons below.
    for (const zgui::DrawItem& item : driver.drawList().items)
        chevrons += item.look.icon == zgui::SvgIcon::ChevronRight &&
                    std::abs(item.borderBox.center().y - first.center().y) < first.size().y;
    // One opens the drives; every folder after the first has one.
    EXPECT_EQ(chevrons, components);
    driver.click(first.center());
    EXPECT_EQ(dialog.browser().currentFolder(), joinPathComponents(deep, 0));
}

TEST_F(Browser, TheFirstFolderOfAShortPathIsNamedWholeAndTheOthersCutShort) {
    // Neither needs to exist: the breadcrumb follows the path, whatever its folders hold.
    const std::string first(20, 'f'), second(20, 's');
    dialog.browser().navigateTo(Path(PathRoot::RawExternal, "/" + first + "/" + second));
    driver.frame();
    EXPECT_TRUE(driver.shows(first));
    // The second name keeps 13 of its 20 letters and gets an ellipsis, 16 characters in all. The
    // first is as long but stays whole.
    EXPECT_TRUE(driver.shows(second.substr(0, 13) + "..."));
    driver.click(first);
    EXPECT_EQ(dialog.browser().currentFolder().toString(), "/" + first);
}

TEST_F(Browser, ThePageButtonsAreAWindowOfEightAroundTheShownPage) {
    // Twenty pages.
    for (int i = 12; i < 200; ++i)
        std::ofstream((folder / fmt::format("scene {:03}.zelt", i)).toString());
    // The 188 new files and the fixture's twelve make 200, which at ten a page are twenty pages.
    // Navigating to the same folder reads it again.
    dialog.browser().navigateTo(folder);
    driver.frame();
    ASSERT_EQ(dialog.browser().pageCount(), 20);
    const auto shownPages = [&] {
        std::vector<int> pages;
        for (int page = 1; page <= 20; ++page)
            if (driver.shows(std::to_string(page))) pages.push_back(page);
        return pages;
    };
    const auto range = [](int first, int last) {
        std::vector<int> pages;
        for (int page = first; page <= last; ++page)
            pages.push_back(page);
        return pages;
    };
    // The page counts from zero, as setPage takes it, while the buttons are labelled from one:
    // page 9 is the button "10".
    struct Case {
        int page;
        std::vector<int> buttons;
        /// Of the first, previous, next and last page.
        std::array<bool, 4> arrows;
    };
    // Page 9 stands in the window from 6 to 13, with four buttons before it and three after. Near
    // the ends the window keeps its eight buttons and stops at 1 or 20. On the second page only
    // the single arrow leads back, and on the nineteenth only the single one leads forward.
    const Case cases[] = {{0, range(1, 8), {false, false, true, true}},
                          {1, range(1, 8), {false, true, true, true}},
                          {9, range(6, 13), {true, true, true, true}},
                          {18, range(13, 20), {true, true, true, false}},
                          {19, range(13, 20), {true, true, false, false}}};
    // The arrows that can be used, in the row of the page buttons: the breadcrumb has chevrons too.
    const auto arrowsBeside = [&](const zgui::DrawItem& button) {
        const auto shows = [&](SvgIcon icon) {
            return std::ranges::any_of(driver.drawList().items, [&](const zgui::DrawItem& item) {
                return item.look.icon == icon &&
                       std::abs(item.borderBox.center().y - button.borderBox.center().y) < button.borderBox.size().y;
            });
        };
        // The order has to match the arrows of a case: first, previous, next, last.
        return std::array{shows(SvgIcon::ChevronDoubleLeft), shows(SvgIcon::ChevronLeft), shows(SvgIcon::ChevronRight),
                          shows(SvgIcon::ChevronDoubleRight)};
    };
    for (const Case& c : cases) {
        dialog.browser().setPage(c.page);
        driver.frame();
        EXPECT_EQ(shownPages(), c.buttons) << "page " << c.page + 1;
        // The button is looked up afresh for each case, since the frame above has drawn a new
        // list. Its row is the one in which the arrows are sought.
        const zgui::DrawItem* shown = driver.find(std::to_string(c.page + 1));
        ASSERT_TRUE(shown);
        EXPECT_EQ(arrowsBeside(*shown), c.arrows) << "page " << c.page + 1;
    }

    // An empty folder has no page to choose, and no arrow to use beneath its empty rows.
    const Path empty = folder / "empty";
    ASSERT_TRUE(empty.createDirectory());
    dialog.browser().navigateTo(empty);
    driver.frame();
    EXPECT_FALSE(driver.shows("1"));
    const auto count = [&](SvgIcon icon) {
        return std::ranges::count(driver.drawList().items, icon,
                                  [](const zgui::DrawItem& item) { return item.look.icon; });
    };
    // These two icons belong to the page buttons alone, so none may be left. The other two arrows
    // also occur in the breadcrumb and are counted apart below.
    EXPECT_EQ(count(SvgIcon::ChevronLeft) + count(SvgIcon::ChevronDoubleRight), 0);
    // Only the breadcrumb's: the drives' button and one for each folder after the first, or beyond six folders the
    // button of the hidden ones and one for each of the last six.
    const auto folders = std::ssize(splitPathComponents(empty));
    // A path of four folders shows four chevrons and no double one. A path of eight shows six, and
    // one double chevron for the hidden folders.
    EXPECT_EQ(count(SvgIcon::ChevronRight), std::min<ptrdiff_t>(folders, 6)) << empty.toString();
    EXPECT_EQ(count(SvgIcon::ChevronDoubleLeft), folders > 6 ? 1 : 0) << empty.toString();
}

TEST_F(Browser, AFolderIsTitledByItsWholeNameDotsAndAll) {
    const Path dotted = folder / "Scenes.old";
    ASSERT_TRUE(dotted.createDirectory());
    dialog.browser().navigateTo(dotted);
    driver.frame();
    size_t shown = 0;
    // The null test has to come first, as a string_view must not be made from a null pointer.
    for (const zgui::DrawItem& item : driver.drawList().items)
        shown += item.text.text.text() && std::string_view(item.text.text.text()) == "Scenes.old";
    // In the breadcrumb and as the title above the listing.
    EXPECT_EQ(shown, 2u);
    // A title cut at its last dot, as a file's name without its extension would be, would read
    // "Scenes".
    EXPECT_FALSE(driver.shows("Scenes"));
}

TEST_F(Browser, DeletingAsksFirstAndListsTheFolderAgain) {
    const Path scene = folder / "scene 09.zelt";
    const char* question = "Delete scene 09.zelt? This cannot be undone.";
    // The menu of the page's last row.
    driver.click(driver.iconAt(SvgIcon::MoreHorizontal));
    driver.click("Delete");
    EXPECT_TRUE(driver.shows(question));
    driver.click("Cancel");
    EXPECT_FALSE(driver.shows(question));
    EXPECT_TRUE(dialog.isOpen());
    EXPECT_TRUE(scene.exists());

    driver.click(driver.iconAt(SvgIcon::MoreHorizontal));
    driver.click("Delete");
    // The first click takes the menu's entry, and this one the button of the question, which bears
    // the same text.
    driver.click("Delete");
    EXPECT_FALSE(scene.exists());
    // One of the twelve files is gone. Scene 10 moves up from the second page to fill the tenth
    // row of the first.
    EXPECT_EQ(dialog.browser().listing().size(), 11u);
    EXPECT_FALSE(driver.shows("scene 09.zelt"));
    EXPECT_TRUE(driver.shows("scene 10.zelt"));
}

TEST_F(Browser, AFilesMenuStandsRightOfItsButtonWithATailPointingBackAtIt) {
    const Vec2 button = driver.iconAt(SvgIcon::MoreHorizontal);
    driver.click(button);
    const zgui::DrawItem* duplicate = driver.find("Duplicate");
    ASSERT_TRUE(duplicate);
    // Holds the innermost panel around the entry: a further panel replaces it only when it lies
    // within the one found so far. It is a copy, so it does not depend on the draw list.
    std::optional<zgui::DrawItem> panel;
    for (const zgui::DrawItem& item : driver.drawList().items)
        if (item.look.kind == zgui::LookKind::Panel && item.contentBox.contains(duplicate->borderBox) &&
            (!panel || panel->contentBox.contains(item.contentBox)))
            panel = item;
    ASSERT_TRUE(panel);
    EXPECT_GT(panel->borderBox.min.x, button.x);
    // The tail points left, towards the button, as the menu stands on its right.
    EXPECT_EQ(panel->look.tail, Vec2(-1, 0));
}

TEST_F(Browser, NamesThatFitAreShownAsTheyAreAndLongerOnesCutShort) {
    // Forty characters fit a listed name; one more is cut to thirty-seven and an ellipsis.
    const std::string fits = std::string(35, 'a') + ".zelt", longer = std::string(36, 'b') + ".zelt";
    // With the five characters of the extension the names are 40 and 41 long, one on each side of
    // the limit.
    std::ofstream((folder / fits).toString());
    std::ofstream((folder / longer).toString());
    // Leaving the folder and coming back lists the two files made since it was last read.
    dialog.browser().goUp();
    driver.frame();
    dialog.browser().navigateTo(folder);
    driver.frame();
    // Returns the id that the text was drawn under, because a whole name and a shortened one
    // differ in that as well as in their characters.
    const auto shownAs = [&](std::string_view text) -> std::string {
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.text.text.text() && std::string_view(item.text.text.text()) == text) return item.text.text.id();
        return "not shown";
    };
    EXPECT_EQ(shownAs(fits), "Zq.File_s");
    // The 37 characters kept and the three dots come to 40 again, the longest that fits.
    EXPECT_EQ(shownAs(longer.substr(0, 37) + "..."), "Xxx.Unlocalized_s");
}

// Draws one menu at a time instead of the whole dialog. The lists of folders are settings that
// outlast a test, so copies are taken when the fixture is built and written back when it goes.
struct MenuOfBrowser : Browser {
    /// The user's favourite and recent folders, which the tests change.
    const std::vector<std::string> keptFavorites = morvane::settings::favoriteFolders.get();
    const std::vector<std::string> keptRecents = morvane::settings::recentFolders.get();
    // Runs before the base destructor, so the lists are restored while the temporary folder still
    // exists.
    ~MenuOfBrowser() override {
        morvane::settings::favoriteFolders.set(keptFavorites);
        morvane::settings::recentFolders.set(keptRecents);
    }

    // The menu stays in place after this call and is drawn by every later frame. Menus that
    // capture a test's locals by reference must be replaced before those locals end.
    void show(std::function<void()> menu) {
        alone = std::move(menu);
        driver.frame();
    }
};

TEST_F(MenuOfBrowser, AFavouriteMovesWithinItsListAndARecentFolderCanOnlyBeShown) {
    for (const char* name : {"b", "c"}) {
        ASSERT_TRUE((folder / name).createDirectory());
        dialog.browser().navigateTo(folder / name);
        dialog.browser().addCurrentFolderToFavorites();
    }
    // Choosing a file makes its folder a recent one, whatever the user's own recent folders are.
    dialog.browser().takeChosenFile();
    ASSERT_FALSE(dialog.browser().recents().empty());
    const std::vector<Path> start = dialog.browser().favorites();
    // With three entries, the one before the last has a neighbour on either side and can move both
    // ways.
    ASSERT_GE(start.size(), 3u);
    const size_t last = start.size() - 1;
    const struct {
        size_t index;
        // The first favourite cannot move up, nor the last one down. A recent folder has neither
        // move nor removal, even at an index that is valid in both lists.
        bool favorite, up, down, remove;
    } cases[] = {
        {0, true, false, true, true},
        {last, true, true, false, true},
        {last - 1, true, true, true, true},
        {0, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("entry {} of the {}", c.index, c.favorite ? "favourites" : "recent folders"));
        show([&] { dialog.guiFolderMenu(c.index, c.favorite); });
        EXPECT_TRUE(driver.shows("Show in the file manager"));
        EXPECT_EQ(driver.shows("Move up"), c.up);
        EXPECT_EQ(driver.shows("Move down"), c.down);
        EXPECT_EQ(driver.shows("Remove from favourites"), c.remove);
    }
    // An entry past the end of its list has no menu.
    show([&] { dialog.guiFolderMenu(start.size(), true); });
    EXPECT_FALSE(driver.shows("Show in the file manager"));

    show([&] { dialog.guiFolderMenu(last, true); });
    driver.click("Move up");
    EXPECT_EQ(dialog.browser().favorites()[last - 1], start[last]);
    EXPECT_EQ(dialog.browser().favorites()[last], start[last - 1]);
    // The menu still stands for the index of the last entry, not for the folder that moved away
    // from it. Of x, b, c the move has made x, c, b, so this removes b and leaves c at the end.
    driver.click("Remove from favourites");
    EXPECT_EQ(dialog.browser().favorites().size(), start.size() - 1);
    EXPECT_EQ(dialog.browser().favorites().back(), start[last]);
}

TEST_F(MenuOfBrowser, AFileCanBeDuplicatedOrDeletedAndAFolderOnlyShown) {
    ASSERT_TRUE((folder / "inner").createDirectory());
    // The browser read the folder before "inner" was made, so the listing has to be refreshed to
    // hold it.
    dialog.browser().refreshListing();
    // Returns a copy of the entry, because duplicating a file below changes the listing that it
    // comes from.
    const auto entryOf = [&](std::string_view name) {
        const auto found = std::ranges::find_if(dialog.browser().listing(),
                                                [&](const FileEntry& entry) { return entry.path.filename() == name; });
        EXPECT_NE(found, dialog.browser().listing().end()) << name;
        return *found;
    };
    const FileEntry inner = entryOf("inner");
    show([&] { dialog.guiFileMenu(inner); });
    EXPECT_TRUE(driver.shows("Show in the file manager"));
    EXPECT_FALSE(driver.shows("Duplicate"));
    EXPECT_FALSE(driver.shows("Delete"));

    const FileEntry scene = entryOf("scene 04.zelt");
    const size_t listed = dialog.browser().listing().size();
    show([&] { dialog.guiFileMenu(scene); });
    driver.click("Duplicate");
    // The listing has grown without a refresh from the test: the menu's command reads the folder
    // again by itself.
    EXPECT_EQ(dialog.browser().listing().size(), listed + 1);
    EXPECT_TRUE(scene.path.exists());
    // Deleting only asks first: the dialog's bottom row holds the question.
    driver.click("Delete");
    // Clearing the callback brings the whole dialog back, and with it the question that the menu
    // has left waiting.
    alone = nullptr;
    driver.frame();
    EXPECT_TRUE(driver.shows("Delete scene 04.zelt? This cannot be undone."));
    EXPECT_TRUE(scene.path.exists());
}

TEST_F(MenuOfBrowser, TheHiddenFoldersOfADeepPathAndTheDrivesEachGoWhereTheyName) {
    // Eight folders deep: the first two wait behind the breadcrumb's button.
    std::string deep;
    for (const char* name : {"one", "two", "three", "four", "five", "six", "seven", "eight"})
        deep += std::string("/") + name;
    dialog.browser().navigateTo(Path(PathRoot::RawExternal, deep));
    show([&] { dialog.guiHiddenComponentsMenu(); });
    EXPECT_TRUE(driver.shows("one"));
    EXPECT_TRUE(driver.shows("two"));
    EXPECT_FALSE(driver.shows("three"));
    driver.click("two");
    // Choosing a hidden folder goes to the whole path up to it, and what lay below it is dropped.
    EXPECT_EQ(dialog.browser().currentFolder().toString(), "/one/two");
    // Six folders fit the breadcrumb: none is hidden.
    show([&] { dialog.guiHiddenComponentsMenu(); });
    EXPECT_FALSE(driver.shows("one"));

    // The drives come from the machine that runs the test, so their names are taken from the same
    // list and not written out here.
    const std::vector<Path> drives = listDrives();
    ASSERT_FALSE(drives.empty());
    show([&] { dialog.guiDrivesMenu(); });
    for (const Path& drive : drives)
        EXPECT_TRUE(driver.shows(drive.toString())) << drive.toString();
    driver.click(drives.back().toString());
    EXPECT_EQ(dialog.browser().currentFolder(), drives.back());
}

TEST_F(Browser, AFilesSizeIsShownInTheLargestUnitThatItFillsWhole) {
    // Sparse files, which take no room on the disk whatever their size.
    const Path sizes = folder / "sizes";
    ASSERT_TRUE(sizes.createDirectory());
    // Each pair of sizes stands on the two sides of a unit's limit, and the division rounds down:
    // 1048575 bytes are 1023 KB, not 1 MB. The last size is one byte short of 5 GB and so shows 4
    // GB.
    const struct {
        uintmax_t bytes;
        const char* shown;
    } cases[] = {
        {0, "0 B"},        {1023, "1023 B"},        {1024, "1 KB"},       {1048575, "1023 KB"},
        {1048576, "1 MB"}, {1073741823, "1023 MB"}, {1073741824, "1 GB"}, {5368709119, "4 GB"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string file = (sizes / fmt::format("{}.zelt", i)).toString();
        std::ofstream{file};
        // Sets the length without writing any data, so even the files of several gigabytes are
        // made at once.
        std::filesystem::resize_file(file, cases[i].bytes);
    }
    // Eight files fit on one page of ten, so every row is drawn without turning a page.
    dialog.browser().navigateTo(sizes);
    driver.frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each on the row of its file.
        const Rect2f name = driver.boxOf(fmt::format("{}.zelt", i));
        const auto& items = driver.drawList().items;
        const bool shown = std::ranges::any_of(items, [&](const zgui::DrawItem& item) {
            return item.text.text.text() == std::string(cases[i].shown) &&
                   std::abs(item.borderBox.center().y - name.center().y) < name.size().y;
        });
        EXPECT_TRUE(shown) << cases[i].bytes;
    }
}

TEST_F(Browser, AFolderChosenInTheBreadcrumbsMenuClosesIt) {
    // Thirteen folders deep, so that the seventh, chosen from the menu, still hides the first.
    std::string deep;
    for (int i = 0; i < 13; ++i)
        deep += fmt::format("/f{}", i);
    dialog.browser().navigateTo(Path(PathRoot::RawExternal, deep));
    driver.frame();
    // Returns nothing when the icon is not drawn, so the test can stop before it clicks on a box
    // that is not there.
    const auto iconBox = [&](zgui::SvgIcon icon) -> std::optional<Rect2f> {
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.icon == icon) return item.borderBox;
        return std::nullopt;
    };
    const std::optional<Rect2f> hidden = iconBox(zgui::SvgIcon::ChevronDoubleLeft);
    ASSERT_TRUE(hidden);
    driver.click(hidden->center());
    ASSERT_TRUE(driver.shows("f0")) << "the menu of the hidden folders opened";
    // Thirteen folders less the six that are shown leave f0 to f6 in the menu, so f6 is its last
    // entry.
    driver.click("f6");
    EXPECT_EQ(dialog.browser().currentFolder().toString(), "/f0/f1/f2/f3/f4/f5/f6");
    driver.frame();
    // The new path has seven folders and hides f0 as well. The name could therefore only come from
    // a menu that is still open.
    EXPECT_FALSE(driver.shows("f0")) << "the menu stayed open";
}

TEST_F(Browser, ClosesOutsideTheHeadsetUnlessAskedFor) {
    // The dialog is already open here. With the setting off it has to close by itself within the
    // two frames, and without asking to open anything.
    morvane::settings::useInAppFileDialog.set(false);
    driver.frame();
    driver.frame();
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_TRUE(commands.opened.empty());
}

} // namespace
} // namespace zq
