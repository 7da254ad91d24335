/*
 * Draws the scene-file browser afresh in every call of gui() and acts on clicks while drawing: a
 * button's add() answers whether it was used, and the handler changes m_browser on the spot. What
 * is drawn later in the same call already shows the change, so data needed after a click is copied
 * first. Containers are held in locals, whose scopes set what lies inside them. Folder, listing,
 * page and choice live in the FileBrowser; the dialog itself adds m_pendingDelete, which a file's
 * menu sets and the bottom row turns into a question. Opening a file ends in open(), which hands
 * its path to the core.
 */
#include "editor/panels/files/OpenFileDialog.h"

#include <ctime>

#include <fmt/chrono.h>

#include "editor/input/InputBinder.h"
#include "editor/panels/DocumentCommands.h"
#include "editor/panels/ScreenServicesLoan.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "ui/screens/JsonScreen.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace zq {

using namespace zgui;

namespace {

/// The breadcrumb shows this many folders; the ones above them wait behind a button.
constexpr size_t kShownComponents = 6;
/// The longest names shown whole: a breadcrumb's folder, a listed name, the chosen file's.
constexpr size_t kComponentLength = 16, kListedNameLength = 40, kChosenNameLength = 60;
/// At most this many page buttons at once, the shown page among them.
constexpr int32_t kPageButtons = 8;
// Pages shown ahead of the current one in the selector, where there are enough of them on both
// sides.
constexpr int32_t kPagesBeforeShown = 4;

// The column headers and the file rows both use the name, size and time widths, which keeps the
// columns in line.
constexpr float kSidebarWidth = 240, kNameWidth = 380, kSizeWidth = 72, kTimeWidth = 156;
constexpr float kRowHeight = 40;
constexpr float kSectionGap = 16;

// Gives the widgets of a loop ids of their own. The 1 added keeps index 0 from sharing the id of
// `base` itself.
ZoneId loopId(ZoneId base, size_t index) {
    return base + static_cast<uint64_t>(index) + 1;
}

void closeBrowser() {
    raise(Signal::OpenFileDialog, DialogAction::Close);
}

// With no limit on the length, shownName() cuts nothing here and just replaces malformed text.
LocString fileText(std::string_view name) {
    return LocString::format("Zq.File_s", shownName(name, std::string::npos));
}

/// A name that fits is shown as the file system gives it; a longer one is cut short.
LocString nameText(std::string_view name, size_t longest) {
    // The comparison also catches a short name with malformed text: its U+FFFD makes `shown`
    // differ from `name`, so it takes the second form although nothing was cut.
    const std::string shown = shownName(name, longest);
    return shown == name ? fileText(shown) : LocString::format("Xxx.Unlocalized_s", shown);
}

// Whole units, rounded down: 1536 bytes show as 1 kilobyte, and one byte less than a megabyte as
// 1023 kilobytes.
LocString sizeText(uint64_t bytes) {
    constexpr uint64_t kKilobyte = 1024, kMegabyte = kKilobyte * 1024, kGigabyte = kMegabyte * 1024;
    if (bytes < kKilobyte) return LocString::format("File.Size.Bytes_i", bytes);
    if (bytes < kMegabyte) return LocString::format("File.Size.Kilobytes_i", bytes / kKilobyte);
    if (bytes < kGigabyte) return LocString::format("File.Size.Megabytes_i", bytes / kMegabyte);
    return LocString::format("File.Size.Gigabytes_i", bytes / kGigabyte);
}

LocString timeText(int64_t seconds) {
    // An unknown time is stored as -1. It gets the same "@" label that a folder has in place of
    // its size.
    if (seconds < 0) return "@";
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Converts to the computer's local time zone; the _r form fills the caller's own struct
    // instead of a shared one.
    localtime_r(&time, &local);
    return LocString::format("Zq.File_s", fmt::format("{:%Y-%m-%d %H:%M:%S}", local));
}

SvgIcon sortIcon(FileSortMode mode, FileSortMode first) {
    if (mode == first) return SvgIcon::ChevronUp;
    // Relies on FileSortMode declaring each descending order right after its ascending one. With
    // SizeDescending, value 3, the Size header passes 2 and gets the down arrow, while Name passes
    // 0 and stays blank. A new mode must keep these pairs together.
    if (static_cast<int32_t>(mode) == static_cast<int32_t>(first) + 1) return SvgIcon::ChevronDown;
    return SvgIcon::Blank;
}

/// A quiet arrow that keeps its place in the row when it cannot be used.
bool navigationButton(SvgIcon icon, bool enabled, ZoneId id) {
    return zgui::gui().add(
        ActionButton{.icon = enabled ? icon : SvgIcon::Blank, .quiet = true, .zone = {.id = id, .enabled = enabled}});
}

// The content is a callback that the popover keeps, so it must own or outlive whatever it uses.
// The menus here capture `this`, which is the one static dialog, and their other values by copy.
Popover menuOnPress(std::function<void()> content, Placement placement = Placement::BelowStart) {
    return Popover{.content = std::move(content),
                   .placement = placement,
                   .open = opensOn(TriggerEvent::OnPrimaryPress),
                   .color = ColorToken::background_pasteboard,
                   .padding = {}};
}

} // namespace

OpenFileDialog::OpenFileDialog() : HostedDialog({.signal = Signal::OpenFileDialog, .framed = false}) {}

OpenFileDialog& OpenFileDialog::instance() {
    // Built on the first call, so `registration` below can use it during static initialisation,
    // whatever order the globals of other source files are built in.
    static OpenFileDialog dialog;
    return dialog;
}

const DialogRegistration registration{DialogSlot::OpenFile, OpenFileDialog::instance()};

void OpenFileDialog::onOpen() {
    // A question left unanswered when the browser was closed must not come back with the next
    // opening.
    m_pendingDelete.reset();
    m_browser.open();
}

void OpenFileDialog::onClose() {
    // Writes the favourites and recents to the settings, whichever way the browser was closed.
    m_browser.close();
}

void OpenFileDialog::gui() {
    // Outside the headset, the desktop's own dialog serves unless the browser is asked for.
    if (!morvane::settings::useInAppFileDialog.get() && !inputBinder().isDown(NamedInput::SpatialInputInUse))
        closeBrowser();
    // A designer's draft of the browser, redrawn from its file as it changes.
    if (showDynamicJson()) {
        // Lives until the return below, so the loan covers the whole evaluation of the screen.
        const ScreenServicesLoan lent(state());
        evalOpenFileScreen(zgui::gui());
        return;
    }

    const auto column = zgui::gui().add(Col{.spacing = 0});
    {
        const auto top = zgui::gui().add(Panel{.stretchH = true});
        guiTopRow();
    }
    zgui::gui().add(Spacer{.size = kSectionGap});
    {
        const auto middle = zgui::gui().add(Panel{});
        const auto row = zgui::gui().add(Row{.spacing = 0});
        guiSidebar();
        zgui::gui().add(Divider{});
        guiFileArea();
    }
    zgui::gui().add(Spacer{.size = kSectionGap});
    guiBottomRow();
}

void OpenFileDialog::guiTopRow() {
    // A copy of the names, so a click that changes the folder halfway through the row leaves the
    // loops below with the path they started from.
    const std::vector<std::string> components = splitPathComponents(m_browser.currentFolder());
    const auto row = zgui::gui().add(
        Row{.spacing = 4, .color = ColorToken::background_layer_1, .zone = {.padding = Insets::all(12)}});
    if (components.size() <= kShownComponents) {
        zgui::gui().add(ActionButton{.icon = SvgIcon::ChevronRight,
                                     .quiet = true,
                                     .zone = {.popover = menuOnPress([this] { guiDrivesMenu(); })}});
        // The first folder of a short path stands right after the drives, by its whole name and with no chevron of
        // its own.
        if (!components.empty()) folderButton(components, 0, SvgIcon::None, fileText(components.front()));
        for (size_t i = 1; i < components.size(); ++i)
            guiPathComponentButton(components, i);
        return;
    }
    zgui::gui().add(
        ActionButton{.icon = SvgIcon::ChevronDoubleLeft,
                     .quiet = true,
                     .zone = {.popover = menuOnPress([this] { guiHiddenComponentsMenu(); }, Placement::Above)}});
    // Of nine folders this shows those at 3 to 8; guiHiddenComponentsMenu() lists 0 to 2. Both use
    // kShownComponents, so each folder appears in exactly one of the two places.
    for (size_t i = components.size() - kShownComponents; i < components.size(); ++i)
        guiPathComponentButton(components, i);
}

void OpenFileDialog::guiDrivesMenu() {
    const auto menu = zgui::gui().add(Col{.spacing = 0, .zone = {.padding = Insets::all(8)}});
    // Asked for again each time the menu is drawn, not kept between frames.
    const std::vector<Path> drives = listDrives();
    for (size_t i = 0; i < drives.size(); ++i)
        if (zgui::gui().add(ActionButton{.label = fileText(drives[i].toString()),
                                         .quiet = true,
                                         .closePopup = true,
                                         .zone = {.id = loopId(ZoneGui::idOf(), i)}}))
            m_browser.navigateTo(drives[i]);
}

void OpenFileDialog::guiHiddenComponentsMenu() {
    const std::vector<std::string> components = splitPathComponents(m_browser.currentFolder());
    const auto menu = zgui::gui().add(Col{.spacing = 8, .zone = {.padding = Insets::all(8)}});
    // Adding on the left instead of subtracting from size() matters: the path is read anew here,
    // and with fewer than six folders the unsigned difference would wrap and the loop would run
    // past the end.
    for (size_t i = 0; i + kShownComponents < components.size(); ++i)
        guiPathComponentButton(components, i, true);
}

// Shared by the breadcrumb and the menu of hidden folders. The index serves twice: it makes the
// button's id distinct within its loop and tells joinPathComponents() how much of the path to
// keep. In a menu, the click also closes the popup.
void OpenFileDialog::folderButton(const std::vector<std::string>& components, size_t index, SvgIcon icon,
                                  LocString label, bool inMenu) {
    if (zgui::gui().add(ActionButton{.icon = icon,
                                     .label = std::move(label),
                                     .quiet = true,
                                     .closePopup = inMenu,
                                     .zone = {.id = loopId(ZoneGui::idOf(), index)}}))
        m_browser.navigateTo(joinPathComponents(components, index));
}

void OpenFileDialog::guiPathComponentButton(const std::vector<std::string>& components, size_t index, bool inMenu) {
    folderButton(components, index, SvgIcon::ChevronRight, nameText(components[index], kComponentLength), inMenu);
}

// The tabs come before the list, so a click on one changes which list is drawn below in the same
// frame. Recent folders appear in stored order, the latest at the bottom, and have no button for
// adding.
void OpenFileDialog::guiSidebar() {
    const auto outer = zgui::gui().add(Col{.color = ColorToken::background_layer_2});
    const auto inner = zgui::gui().add(
        Col{.spacing = 24, .hugH = true, .hugV = true, .zone = {.width = kSidebarWidth, .padding = Insets::all(16)}});
    {
        const auto tabs = zgui::gui().add(Row{.spacing = 8, .alignH = Align::Divide});
        if (zgui::gui().add(ActionButton{
                .label = "VRFile.Favorites", .selected = m_browser.showFavorites(), .quiet = true, .stretchy = true}))
            m_browser.setShowFavorites(true);
        if (zgui::gui().add(ActionButton{
                .label = "VRFile.Recent", .selected = !m_browser.showFavorites(), .quiet = true, .stretchy = true}))
            m_browser.setShowFavorites(false);
    }
    const auto row = zgui::gui().add(Row{});
    const auto lines = zgui::gui().add(Col{});
    if (!m_browser.showFavorites()) {
        for (size_t i = 0; i < m_browser.recents().size(); ++i)
            guiFolderLine(i, false);
        return;
    }
    for (size_t i = 0; i < m_browser.favorites().size(); ++i)
        guiFolderLine(i, true);
    if (zgui::gui().add(Option{.icon = SvgIcon::Plus, .label = "VRFile.AddCurrentDirectory"}))
        m_browser.addCurrentFolderToFavorites();
}

void OpenFileDialog::guiFolderLine(size_t index, bool favorite) {
    const std::vector<Path>& folders = favorite ? m_browser.favorites() : m_browser.recents();
    // The lists can change between a caller's count and this call, so the index is checked against
    // the list as it is now.
    if (index >= folders.size()) return;
    const Path folder = folders[index];
    const ZoneId id = loopId(ZoneGui::idOf(), index * 2 + (favorite ? 1 : 0));
    const auto row = zgui::gui().add(Row{.alignH = Align::Justify, .zone = {.id = id}});
    if (zgui::gui().add(Option{.icon = SvgIcon::Folder, .label = fileText(folder.filename())}))
        m_browser.navigateTo(folder);
    zgui::gui().add(
        ActionButton{.icon = SvgIcon::MoreHorizontal,
                     .quiet = true,
                     .zone = {.popover = menuOnPress([this, index, favorite] { guiFolderMenu(index, favorite); })}});
}

// Draws the menu of one sidebar line. It receives a position and looks the folder up on each draw,
// so after a move or a removal the same index may name another folder, or none, in which case
// nothing is drawn.
void OpenFileDialog::guiFolderMenu(size_t index, bool favorite) {
    const std::vector<Path>& folders = favorite ? m_browser.favorites() : m_browser.recents();
    if (index >= folders.size()) return;
    const Path folder = folders[index];
    const auto menu = zgui::gui().add(Col{.spacing = 0, .zone = {.padding = Insets::all(8)}});
    if (zgui::gui().add(Option{.icon = SvgIcon::DeviceDesktop, .label = "VRFile.ShowOnDesktop", .closePopup = true}))
        showInExplorer(folder);
    // The remaining options reorder or shorten the favourites; a recent folder can just be shown
    // on the desktop.
    if (!favorite) return;
    // The position is tested first, so the top favourite has no option to move up at all, and
    // likewise the last one below has none to move down.
    if (index > 0 && zgui::gui().add(Option{.icon = SvgIcon::ArrowUp, .label = "VRFile.MoveUp", .closePopup = true}))
        m_browser.moveFavorite(index, -1);
    if (index + 1 < folders.size() &&
        zgui::gui().add(Option{.icon = SvgIcon::ArrowDown, .label = "VRFile.MoveDown", .closePopup = true}))
        m_browser.moveFavorite(index, 1);
    if (zgui::gui().add(Option{.icon = SvgIcon::Minus, .label = "VRFile.RemoveFromFavorites", .closePopup = true}))
        m_browser.removeFavorite(index);
}

// The navigation row and headers come before the rows, so going back or sorting takes effect on
// the rows of the same frame. The page selector comes after them, so a new page appears with the
// next frame.
void OpenFileDialog::guiFileArea() {
    const auto area = zgui::gui().add(Col{.spacing = 0});
    guiNavigationRow();
    zgui::gui().add(Divider{});
    guiColumnHeaders();
    zgui::gui().add(Divider{.zone = {.size = Size::Small}});
    {
        const auto rows = zgui::gui().add(Col{.spacing = 0});
        zgui::gui().add(Spacer{.size = 4});
        // A reference to the browser's own vector, which may be refilled when a click in the loop
        // enters a folder. That is why each turn computes the index from the current page and
        // checks it against the current size.
        const std::vector<FileEntry>& listing = m_browser.listing();
        const ZoneId base = ZoneGui::idOf();
        for (int32_t row = 0; row < FileBrowser::kEntriesPerPage; ++row) {
            // With 23 entries, page 2 covers the indices 20 to 29: three rows are listed and seven
            // stay empty.
            const auto index = static_cast<size_t>(m_browser.page() * FileBrowser::kEntriesPerPage + row);
            if (index < listing.size() && listing[index].path.isValid()) {
                guiFileListing(listing[index], index);
                continue;
            }
            // Every page is as high as a full one.
            const auto empty =
                zgui::gui().add(Row{.zone = {.id = loopId(base, static_cast<size_t>(row)), .height = kRowHeight}});
        }
    }
    zgui::gui().add(Spacer{.size = 4});
    guiPageSelector();
}

void OpenFileDialog::guiNavigationRow() {
    const auto row =
        zgui::gui().add(Row{.spacing = 8, .hugH = true, .hugV = true, .zone = {.padding = Insets::all(8)}});
    if (navigationButton(SvgIcon::ArrowLeft, m_browser.canGoBack(), ZoneGui::idOf())) m_browser.goBack();
    if (navigationButton(SvgIcon::ArrowRight, m_browser.canGoForward(), ZoneGui::idOf())) m_browser.goForward();
    if (zgui::gui().add(ActionButton{.icon = SvgIcon::ArrowUp, .quiet = true})) m_browser.goUp();
    zgui::gui().add(Spacer{.size = 8});
    // A folder's name is its whole name, dots and all; only the top of the file system has none.
    const std::string name = m_browser.currentFolder().filename();
    zgui::gui().addTitle(Heading{.label = name.empty() ? LocString("VRFile.CurrentDirectoryName") : fileText(name),
                                 .zone = {.size = Size::Medium}});
}

void OpenFileDialog::guiColumnHeaders() {
    // Read once, so after a click on one header all three arrows still show the old order for this
    // frame.
    const FileSortMode mode = m_browser.sortMode();
    const auto header = [&](LocString label, FileSortMode first, FileSortColumn column) {
        // The header shows its own arrow, and the click leaves the choice between ascending and
        // descending to sortBy().
        if (zgui::gui().add(Option{.icon = sortIcon(mode, first), .label = label, .zone = {.size = Size::Large}}))
            m_browser.sortBy(column);
    };
    const auto row = zgui::gui().add(Row{.spacing = 0,
                                         .alignH = Align::Start,
                                         .hugH = true,
                                         .hugV = true,
                                         .zone = {.padding = Insets::sides(0, 4, 0, 4)}});
    zgui::gui().add(Spacer{.size = 4});
    {
        const auto name = zgui::gui().add(Row{.hugH = true, .zone = {.width = kNameWidth, .padding = {}}});
        header("VRFile.Name", FileSortMode::NameAscending, FileSortColumn::Name);
    }
    const auto end = zgui::gui().add(Row{.spacing = 0, .alignH = Align::End, .hugH = true});
    {
        const auto size = zgui::gui().add(Row{.alignH = Align::Start, .hugH = true, .zone = {.width = kSizeWidth}});
        header("VRFile.Size", FileSortMode::SizeAscending, FileSortColumn::Size);
    }
    {
        const auto time = zgui::gui().add(Row{.alignH = Align::Start, .hugH = true, .zone = {.width = kTimeWidth}});
        header("VRFile.DateModified", FileSortMode::TimeAscending, FileSortColumn::Time);
    }
    // Leaves room at the right, where the file rows have their menu button.
    zgui::gui().add(Spacer{.size = 40});
}

void OpenFileDialog::guiFileListing(const FileEntry& entry, size_t index) {
    // `entry` lies in the browser's listing, and choosing a folder below refills that listing
    // while this row is still being drawn. The size, the time and the menu therefore use the copy.
    const FileEntry shown = entry;
    const auto row =
        zgui::gui().add(Row{.spacing = 0,
                            .alignH = Align::Start,
                            .zone = {.id = loopId(ZoneGui::idOf(), index), .padding = Insets::sides(4, 0, 4, 0)}});
    {
        const auto name = zgui::gui().add(Col{.spacing = 0, .hugH = true, .hugV = true, .zone = {.width = kNameWidth}});
        if (zgui::gui().add(Option{.icon = shown.isFolder ? SvgIcon::Folder : SvgIcon::Document,
                                   .label = nameText(shown.path.filename(), kListedNameLength),
                                   .zone = {.size = Size::Large}}))
            m_browser.choose(shown);
    }
    {
        const auto details = zgui::gui().add(Row{.spacing = 0, .alignH = Align::Start, .zone = {.padding = {}}});
        zgui::gui().add(Spacer{.size = 36});
        {
            const auto size =
                zgui::gui().add(Col{.alignH = Align::Start, .hugH = true, .hugV = true, .zone = {.width = kSizeWidth}});
            zgui::gui().add(
                Detail{.label = shown.isFolder ? LocString("@") : sizeText(shown.size), .zone = {.size = Size::Small}});
        }
        zgui::gui().add(Spacer{.size = 16});
        {
            const auto time = zgui::gui().add(Col{.hugH = true, .hugV = true, .zone = {.width = kTimeWidth}});
            zgui::gui().add(Detail{.label = timeText(shown.modified), .zone = {.size = Size::Small}});
        }
    }
    const auto menuColumn = zgui::gui().add(Col{.hugH = true, .hugV = true});
    // The callback holds its own copy of the entry, because the listing may be read again while
    // the menu is open, for instance after another sort.
    zgui::gui().add(ActionButton{.icon = SvgIcon::MoreHorizontal,
                                 .quiet = true,
                                 .zone = {.size = Size::Medium,
                                          .popover = Popover{.content = [this, shown] { guiFileMenu(shown); },
                                                             .placement = Placement::Right,
                                                             .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                             .spacing = 0,
                                                             .tail = true}}});
}

void OpenFileDialog::guiFileMenu(const FileEntry& entry) {
    const auto menu = zgui::gui().add(Col{.spacing = 0});
    if (zgui::gui().add(Option{.icon = SvgIcon::DeviceDesktop, .label = "VRFile.ShowOnDesktop", .closePopup = true}))
        showInExplorer(entry.path);
    // Copying and deleting are offered for files alone, as duplicate() and remove() expect a scene
    // file.
    if (entry.isFolder) return;
    // Success needs no message, since the copy turns up in the refreshed listing; a failure is
    // shown as a toast.
    if (zgui::gui().add(Option{.icon = SvgIcon::Duplicate, .label = "VRFile.DuplicateFile", .closePopup = true}))
        if (const Result done = m_browser.duplicate(entry.path); !done)
            GuiToaster::instance().toast(ToastVariant::Negative, done.error());
    zgui::gui().add(Spacer{.size = 5});
    zgui::gui().add(Divider{});
    zgui::gui().add(Spacer{.size = 5});
    // Deletes nothing yet. It records the path, and guiBottomRow() asks the question from then on.
    if (zgui::gui().add(Option{.icon = SvgIcon::Delete, .label = "VRFile.DeleteFile", .closePopup = true}))
        m_pendingDelete = entry.path;
}

void OpenFileDialog::guiPageSelector() {
    // Taken before the buttons, so a click on one does not shift the numbers drawn after it.
    const int32_t pages = m_browser.pageCount(), page = m_browser.page();
    const auto column = zgui::gui().add(Col{.alignH = Align::Center, .zone = {.padding = {}}});
    zgui::gui().add(Divider{.zone = {.size = Size::Small}});
    const auto row =
        zgui::gui().add(Row{.spacing = 8, .hugH = true, .hugV = true, .zone = {.margin = Insets::sides(0, 12, 0, 12)}});
    // Offered from the third page on; from the second, the single step back already reaches the
    // first. The last button mirrors this at the other end.
    if (navigationButton(SvgIcon::ChevronDoubleLeft, page >= 2, ZoneGui::idOf())) m_browser.setPage(0);
    if (navigationButton(SvgIcon::ChevronLeft, page >= 1, ZoneGui::idOf())) m_browser.setPage(page - 1);
    // The row of numbers slides with the page but stays full at both ends. Of 20 pages, page index
    // 10 gives 6 to 13, labelled 7 to 14. Index 19 would end at 23, is cut to 20 and then starts
    // at 12. With three pages, all three are shown; an empty folder shows none.
    const int32_t last = std::min(std::max(0, page - kPagesBeforeShown) + kPageButtons, pages);
    const int32_t first = std::max(0, last - kPageButtons);
    const ZoneId base = ZoneGui::idOf();
    for (int32_t j = first; j < last; ++j)
        if (zgui::gui().add(ActionButton{.label = LocString::format("Zq.SmallInt_s", j + 1),
                                         .selected = j == page,
                                         .quiet = true,
                                         .emphasized = true,
                                         .zone = {.id = loopId(base, static_cast<size_t>(j))}}))
            m_browser.setPage(j);
    if (navigationButton(SvgIcon::ChevronRight, page < pages - 1, ZoneGui::idOf())) m_browser.setPage(page + 1);
    if (navigationButton(SvgIcon::ChevronDoubleRight, page < pages - 2, ZoneGui::idOf())) m_browser.setPage(pages - 1);
}

void OpenFileDialog::guiBottomRow() {
    const auto panel = zgui::gui().add(Panel{.stretchH = true, .color = ColorToken::background_layer_1});
    const auto row = zgui::gui().add(Row{});
    zgui::gui().add(Spacer{.size = kSectionGap});
    // The question takes the place of the file's name and of the Cancel and Open buttons, so no
    // file can be opened until it is answered. It stays while the user browses other folders,
    // because the whole path was recorded.
    if (m_pendingDelete) {
        guiDeleteQuestion();
        return;
    }
    // The choice outlasts paging and sorting, so the name shown here may belong to a file that is
    // not on the current page.
    if (m_browser.hasSelectedFile())
        zgui::gui().add(Heading{.label = nameText(m_browser.selectedFile().filename(), kChosenNameLength),
                                .zone = {.size = Size::Medium}});
    else
        zgui::gui().add(Heading{.label = "VRFile.SelectAFile",
                                .color = contentOf(ColorToken::neutral_content_default),
                                .zone = {.size = Size::Medium}});
    const auto buttons =
        zgui::gui().add(Row{.spacing = 12, .alignH = Align::End, .zone = {.padding = Insets::all(12)}});
    if (zgui::gui().add(
            Button{.label = "VRFile.Cancel", .variant = Button::Variant::Secondary, .style = Button::Style::Outline}))
        closeBrowser();
    if (zgui::gui().add(Button{.label = "VRFile.Open",
                               .variant = Button::Variant::Accent,
                               .zone = {.enabled = m_browser.hasSelectedFile()}}))
        open();
}

// Deleting a scene cannot be undone, so the browser asks first.
void OpenFileDialog::guiDeleteQuestion() {
    // Reads m_pendingDelete without a check of its own; guiBottomRow() calls this after making
    // sure that it is set.
    zgui::gui().add(Heading{.label = LocString::format("VRFile.DeleteQuestion_s",
                                                       shownName(m_pendingDelete->filename(), kChosenNameLength)),
                            .zone = {.size = Size::Medium}});
    const auto buttons =
        zgui::gui().add(Row{.spacing = 12, .alignH = Align::End, .zone = {.padding = Insets::all(12)}});
    if (zgui::gui().add(
            Button{.label = "VRFile.Cancel", .variant = Button::Variant::Secondary, .style = Button::Style::Outline}))
        m_pendingDelete.reset();
    if (zgui::gui().add(Button{.label = "VRFile.DeleteFile", .variant = Button::Variant::Negative})) {
        if (const Result done = m_browser.remove(*m_pendingDelete); !done)
            GuiToaster::instance().toast(ToastVariant::Negative, done.error());
        // Comes after remove(), which works on a reference into m_pendingDelete. It also runs when
        // the deletion failed: the toast tells the user, and the question goes away.
        m_pendingDelete.reset();
    }
}

void OpenFileDialog::open() {
    // Before closing, because this also adds the folder to the recents, which onClose() stores.
    // The path is a copy and does not depend on the browser's state afterwards.
    const Path chosen = m_browser.takeChosenFile();
    closeBrowser();
    // Without a core the browser still closes, and no document is requested.
    if (state().core) state().core->requestOpenDocument(chosen);
}

} // namespace zq
