#include "editor/panels/GuiVolumeShapeBrowser.h"

#include <algorithm>
#include <optional>

#include "editor/panels/GuiBrushShape.h"
#include "editor/tools/stamps/VolumeShapeSource.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Text.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

using BusyState = VolumeShapeSource::BusyState;

constexpr int32_t kPageSize = VolumeShapeTreeCache::kThumbnailsPerPage;
constexpr int kColumns = 4;
constexpr float kGridHeight = 196;
constexpr Insets kGridMargin = Insets::symmetric(16, 8);
constexpr Insets kHeaderPadding = Insets::symmetric(16, 4);
constexpr Insets kDeleteMargin = Insets::all(8);
/// The side of a cell of the grid, that of a large custom button.
constexpr float kCellSide = 2 * kIconSize[Size::Large];
constexpr float kFolderNameSpacing = 2;
/// The heading shows at most this much of the folder's path.
constexpr float kFolderTitleWidth = 80;

/// The page in view, the same wherever the browser is drawn, for the life of the program.
int32_t g_page = 0;

int32_t pageCountOf(size_t itemCount) {
    return int32_t((itemCount + kPageSize - 1) / kPageSize);
}

/// Turns back to the first page, and leads one folder up unless the view is at the top.
void addFolderTitle(VolumeShapeSource& source, bool available) {
    VolumeShapeTreeCache* tree = source.treeCache();
    const std::string folder = source.currentFolderLabel();
    bool pressed = false;
    if (folder.empty()) {
        // There is nothing above the top of the stamps to lead to.
        gui().add(Option{.label = "Palette.Tool.Stamps.Home", .zone = {.enabled = false, .size = Size::Small}});
    } else {
        const std::string shown = truncateTextToWidth(folder, "...", kFolderTitleWidth);
        std::optional<Tooltip> whole;
        if (shown != folder) whole = Tooltip{.title = LocString::format("Zq.File_s", folder)};
        pressed = gui().add(Option{.icon = SvgIcon::ArrowLeft,
                                   .label = LocString::format("Xxx.Unlocalized_s", shown),
                                   .zone = {.size = Size::Small, .tooltip = whole}});
    }
    if (!pressed) return;
    g_page = 0;
    if (available && tree && !tree->isAtStampRoot()) tree->setFolder(tree->folder().parent());
}

void addPageButtons(VolumeShapeSource& source, int32_t pageCount) {
    const auto row = gui().add(Row{.hugH = true, .hugV = true});
    const auto turn = [&](SvgIcon icon, bool enabled, int32_t step,
                          std::source_location site = std::source_location::current()) {
        if (!gui().add(ActionButton{.icon = icon,
                                    .quiet = true,
                                    .zone = {.id = ZoneGui::idOf(site), .enabled = enabled, .size = Size::Small}}))
            return;
        g_page += step;
        // Thumbnail requests coalesce, so the page in view is asked for even while the sources are busy.
        if (VolumeShapeTreeCache* tree = source.treeCache()) tree->updateVisibleRange(g_page * kPageSize);
    };
    turn(SvgIcon::ChevronLeft, g_page > 0, -1);
    turn(SvgIcon::ChevronRight, g_page < pageCount - 1, +1);
}

void addHeader(VolumeShapeSource& source, int32_t pageCount) {
    gui().add(Divider{.zone = {.size = Size::Small}});
    const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true, .zone = {.padding = kHeaderPadding}});
    addFolderTitle(source, source.getBusyState() != BusyState::Unavailable);
    addPageButtons(source, pageCount);
}

/// A folder of the listing, as large as a stamp's cell: its icon over its name, with the whole name as its tooltip.
bool addFolderCell(const VolumeShapeItem& folder, ZoneId id) {
    const std::string name = folder.m_path.filename();
    const auto cell = gui().add(Col{.spacing = kFolderNameSpacing,
                                    .alignH = Align::Center,
                                    .alignV = Align::Center,
                                    .hittable = true,
                                    .zone = {.id = id,
                                             .width = kCellSide,
                                             .height = kCellSide,
                                             .tooltip = Tooltip{.title = LocString::format("Zq.File_s", name)}}});
    gui().add(Icon{.icon = SvgIcon::Folder, .zone = {.size = Size::Small}});
    gui().add(Detail{.label = LocString::format("Xxx.Unlocalized_s", name),
                     .stretchy = true,
                     .horizontal = Align::Center,
                     .zone = {.overflow = Overflow::Truncate}});
    return cell.triggered;
}

/// Opens a folder of the listing by its whole name, so that one named "v1.2" opens too.
void openFolder(VolumeShapeSource& source, const VolumeShapeItem& folder) {
    g_page = 0;
    VolumeShapeTreeCache* tree = source.treeCache();
    if (tree && source.getBusyState() != BusyState::Unavailable) tree->openFolder(folder.m_path.filename());
}

/// The shape in use is found in the listing whatever the case of the letters of its path, as the file system finds it.
bool isSameItem(const VolumeShapeItem& a, const VolumeShapeItem& b) {
    return a.m_path.root() == b.m_path.root() && equalsIgnoreCase(a.m_path.relative(), b.m_path.relative());
}

} // namespace

bool GuiVolumeShapeBrowser(VolumeShapeSource& source) {
    if (source.getBusyState() == BusyState::Unavailable || !source.treeCache()) return false;
    // A copy: a pick or a folder opened below changes the listing.
    const std::vector<VolumeShapeItem> items = source.treeCache()->items();
    const int32_t pageCount = pageCountOf(items.size());
    addHeader(source, pageCount);

    const VolumeShapeItem current = source.getSelectedItem();
    const bool showPlugins = feature::somnarStamps.get();
    bool picked = false;
    std::optional<VolumeShapeItem> toDelete;
    {
        const auto row = gui().add(Row{.alignH = Align::Center, .hugV = true});
        const auto grid = gui().add(Table{.columns = kColumns, .zone = {.height = kGridHeight, .margin = kGridMargin}});
        const size_t first = size_t(g_page) * kPageSize;
        const size_t end = std::min(items.size(), first + kPageSize);
        // Only the first of the page's items that is the shape in use shows it.
        size_t currentIndex = end;
        for (size_t index = first; index < end && currentIndex == end; ++index)
            if (isSameItem(items[index], current)) currentIndex = index;
        for (size_t index = first; index < end; ++index) {
            const VolumeShapeItem& item = items[index];
            const ZoneId id = ZoneGui::idOf() + (index - first);
            if (item.m_kind == VolumeShapeKind::StaticStamp || item.m_kind == VolumeShapeKind::ParametricPlugin) {
                if (item.m_kind == VolumeShapeKind::ParametricPlugin && !showPlugins) continue;
                const auto deleteButton = [&] {
                    if (gui().add(
                            ActionButton{.icon = SvgIcon::Delete,
                                         .quiet = true,
                                         .closePopup = true,
                                         .zone = {.enabled = source.canDeleteItem(item), .margin = kDeleteMargin}}))
                        toDelete = item;
                };
                // The renderer draws the stamp in the atlas slot of its place on the page; a stamp whose thumbnail
                // cannot be read says so, in place of an empty cell.
                const bool unreadable = source.treeCache()->isThumbnailUnreadable(item.m_path);
                const ZoneParams zone{
                    .id = id,
                    .size = Size::Large,
                    .popover = Popover{.content = deleteButton},
                    .tooltip = Tooltip{
                        .title = LocString::format(unreadable ? "Palette.Tool.Stamps.Unreadable_s" : "Zq.File_s",
                                                   item.m_path.stem())}};
                const bool pressed =
                    unreadable ? gui().add(ActionButton{
                                     .icon = SvgIcon::MessageWarning, .selected = index == currentIndex, .zone = zone})
                               : gui().add(CustomButton{.type = CustomButtonType::Model,
                                                        .reference = index,
                                                        .selected = index == currentIndex,
                                                        .zone = zone});
                if (pressed) {
                    source.selectItem(item);
                    picked = true;
                    analytics::sendAnalyticsEvent(makeBrushSelectEvent(
                        item.m_kind == VolumeShapeKind::StaticStamp ? "staticStamp" : "parametricStamp"));
                }
            } else if (addFolderCell(item, id)) {
                openFolder(source, item);
            }
        }
    }
    if (toDelete) source.deleteItem(*toDelete);
    return picked;
}

} // namespace zq
