// The asset-library panel's result grid, nine thumbnails to a page, and its two rows of tag chips.

#include "editor/editing/Editor.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/FoundAssetImport.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/resource/ResMan.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;
using shape_search::AssetKind;
using shape_search::ShapeSearchEngine;

namespace {

constexpr int kColumns = 3;
constexpr float kCellSize = 74, kPreviewSize = 256, kEmptyRounding = 15, kThumbnailRounding = 16;
constexpr float kNoticeWidth = 248, kNoticeHeight = 246, kNoticeSpacing = 6, kPreviewSpacing = 2;

void sendClickEvent(const char* subtype) {
    morvane::analytics::sendAnalyticsEvent(morvane::analytics::Event("AUTHORING", "SearchByShape", "click", subtype));
}

/// Shared by every cell that shows the file, and loaded once.
bool thumbnailPending(const morvane::Path& path) {
    // The lock covers just this lookup, so the answer is a snapshot that may be outdated by the
    // time the caller uses it.
    const std::lock_guard lock(shape_search::pendingDownloadsMutex());
    return shape_search::pendingDownloads().contains(path);
}

} // namespace

// Asks the resource manager once per path and keeps the reference in the panel's map, which is why
// a bare pointer can be handed out: it relies on the entry staying there. Without a resource
// manager nothing is stored, so the next call tries again.
morvane::Texture* GuiAssetLibrary::thumbnailTexture(const morvane::Path& path) {
    auto found = m_thumbnailTextures.find(path);
    if (found == m_thumbnailTextures.end()) {
        morvane::ResMan* resources = morvane::ResMan::instance();
        if (!resources) return nullptr;
        found = m_thumbnailTextures.emplace(path, resources->getRef<morvane::Texture>(path)).first;
    }
    return found->second.getMutable();
}

// Draws either a notice or one page of the grid with its pager. Page turns are applied after the
// table is drawn, so they show from the next call on.
void GuiAssetLibrary::_guiSwatches(const GuiAccessibleState& state, ShapeSearchEngine& engine, bool noQuery) {
    const size_t count = _swatches.size();
    // A missing query wins over swatches that are still there. Going back to page 0 lets the next
    // results open at their start.
    if (noQuery || count == 0) {
        _page = 0;
        const auto notice = zgui::gui().add(Col{.alignH = Align::Center,
                                                .alignV = Align::Center,
                                                .zone = {.width = kNoticeWidth, .height = kNoticeHeight}});
        zgui::gui().add(Icon{.icon = noQuery ? SvgIcon::ShadedCube : SvgIcon::MessageAlert,
                             .color = kStrongContent,
                             .zone = {.size = Size::XLarge}});
        zgui::gui().add(Spacer{.size = kNoticeSpacing});
        zgui::gui().add(
            Body{.label = noQuery ? "ShapeSearch.NoQuery" : "ShapeSearch.NoResults", .zone = {.size = Size::Large}});
        return;
    }
    {
        const auto table = zgui::gui().add(Table{.columns = kColumns});
        const size_t first = size_t(_page) * kCellsPerPage;
        // A page is drawn in full even when the results run out, so the grid keeps its size. With
        // 12 results, page 1 starts at 9: cells 9 to 11 hold results, 12 to 17 are blank.
        for (size_t i = first; i < first + kCellsPerPage; ++i) {
            const auto cell = zgui::gui().add(Row{.alignH = Align::Start});
            if (i < count)
                guiResultCell(state, engine, i);
            else
                zgui::gui().add(
                    zgui::Image{.rounding = kEmptyRounding,
                                .zone = {.id = ZoneGui::idOf() + i, .width = kCellSize, .height = kCellSize}});
        }
    }
    // Rounds up: 12 results give (12 + 8) / 9 = 2 pages, and 9 give 1. An empty list has returned
    // above, so there is at least one page.
    const int32_t pages = int32_t((count + kCellsPerPage - 1) / kCellsPerPage);
    const auto pager = zgui::gui().add(Row{.alignH = Align::Justify});
    const auto buttons = zgui::gui().add(Row{});
    // The enabled flags of the two buttons are the bounds of the page; neither branch checks it
    // again.
    if (zgui::gui().add(ActionButton{.icon = SvgIcon::ChevronLeft,
                                     .quiet = true,
                                     .stretchy = true,
                                     .zone = {.enabled = _page > 0, .size = Size::Small}}))
        --_page;
    if (zgui::gui().add(ActionButton{.icon = SvgIcon::ChevronRight,
                                     .quiet = true,
                                     .stretchy = true,
                                     .zone = {.enabled = _page < pages - 1, .size = Size::Small}}))
        ++_page;
}

// Takes a cell from waiting for its thumbnail, through showing it, to importing on a click. It
// runs for the current page alone, so it requests no thumbnails for the other pages.
void GuiAssetLibrary::guiResultCell(const GuiAccessibleState& state, ShapeSearchEngine& engine, size_t index) {
    Swatch& swatch = _swatches[index];
    // Once ready, a swatch skips both the lock and the file check. The pending test comes first so
    // that a file whose download is still under way is not taken for a finished one.
    if (!swatch.thumbnailReady && !thumbnailPending(swatch.thumbnailPath)) {
        // With no file and no pending download, the request is repeated on each frame that draws
        // the cell, provided that the swatch allows fetching.
        if (swatch.thumbnailPath.isFile())
            swatch.thumbnailReady = true;
        else if (swatch.fetchThumbnail)
            (void)engine.fetchAsset(swatch.name, AssetKind::Thumbnail, false);
    }
    // A thumbnail that is there but cannot be shown, damaged or still loading, leaves the cell without a picture; the
    // asset is imported by a click on it all the same.
    morvane::Texture* texture = swatch.thumbnailReady ? thumbnailTexture(swatch.thumbnailPath) : nullptr;
    // The cast turns a negative index into a huge one, which fails the same bound as an index past
    // the matches. Beyond this test m_results is not null.
    if (!swatch.thumbnailReady || !m_results || size_t(swatch.matchIndex) >= m_results->matches.size()) {
        zgui::gui().add(ActionButton{.icon = SvgIcon::ShadedCube,
                                     .quiet = true,
                                     .zone = {.id = ZoneGui::idOf() + index,
                                              .enabled = false,
                                              .size = Size::Large,
                                              .width = kCellSize,
                                              .height = kCellSize}});
        return;
    }
    // A copy, so neither the tooltip nor the import depends on m_results staying as it is.
    const shape_search::FoundAsset asset = m_results->matches[size_t(swatch.matchIndex)];
    const std::string name = morvane::Path(morvane::PathRoot::RawExternal, asset.meshPath).stem();
    // An import is a step of its own, which no open step may hold.
    const bool idle = state.editor && state.editor->canOpenXaGroup(true);
    // The fetch sits in the tooltip's body, so hovering requests the full asset before any click.
    // Its kind follows _convertToMorvane, as the import's does. The engine and the panel are not
    // copied and must outlive the tooltip.
    const auto preview = [this, &engine, asset, texture, name] {
        (void)engine.fetchAsset(asset.meshPath, _convertToMorvane ? AssetKind::Volume : AssetKind::Mesh,
                                asset.source == shape_search::AssetSource::Local);
        const auto column = zgui::gui().add(Col{.alignH = Align::Center, .zone = {.width = kPreviewSize}});
        zgui::gui().add(
            zgui::Image{.picture = {.texture = texture}, .zone = {.width = kPreviewSize, .height = kPreviewSize}});
        const auto text = zgui::gui().add(Col{.spacing = kPreviewSpacing, .alignH = Align::Start});
        zgui::gui().add(Heading{.label = "ShapeSearch.LocalAssetName", .zone = {.size = Size::XXSmall}});
        zgui::gui().add(Body{.label = LocString::format("Xxx.Unlocalized_s", name),
                             .stretchy = true,
                             .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
    };
    // The callback writes to this local, so it has to run inside add(): the flag is read right
    // after it and is gone once the function returns.
    bool clicked = false;
    zgui::gui().add(
        zgui::Image{.picture = {.texture = texture},
                    .rounding = kThumbnailRounding,
                    .onClick = [&clicked] { clicked = true; },
                    .zone = {.id = ZoneGui::idOf() + index,
                             .enabled = idle,
                             .width = kCellSize,
                             .height = kCellSize,
                             // A preview could not be read in the headset; without it nothing is prefetched either.
                             .tooltip = state.headsetViewLive ? std::optional<Tooltip>() : Tooltip{.body = preview}}});
    if (!clicked) return;
    sendClickEvent("gui-thumbnail");
    // A swap needs both replace mode 1 and results that came from a query. The import gets the
    // address of the panel's own flag, not a copy.
    const shape_search::FoundAssetImport request{.match = asset,
                                                 .swap = _replaceMode == 1 && m_results->fromQuery,
                                                 .asVolume = _convertToMorvane,
                                                 .queryPose = _matchPose,
                                                 .importDone = &_skipNextSelectionChange};
    const morvane::Result started =
        shape_search::importFoundAsset({.editor = state.editor, .coordinator = state.coordinator}, engine, request);
    if (!started.ok()) morvane::logSevere("{}", started.error().text());
}

// Both rows go through one lambda and differ in their arrays, event and ids. A click flips a flag
// and marks the results dirty; the swatches themselves are not filtered here.
void GuiAssetLibrary::_guiFilters(bool noQuery) {
    zgui::gui().add(Detail{.label = "ShapeSearch.FilterSectionTitle"});
    const auto chips = [&](std::array<std::string, kChipCount>& tags, std::array<bool, kChipCount>& selected,
                           const char* event, size_t idBase) {
        const auto row = zgui::gui().add(Row{.alignH = Align::Divide});
        for (size_t i = 0; i < kChipCount; ++i) {
            // An empty slot keeps a disabled chip, so both rows stay divided into kChipCount
            // parts. Its selected flag is left as it was.
            if (noQuery || tags[i].empty()) {
                zgui::gui().add(
                    ActionButton{.label = "@",
                                 .stretchy = true,
                                 .zone = {.id = ZoneGui::idOf() + idBase + i, .enabled = false, .size = Size::Small}});
                continue;
            }
            if (zgui::gui().add(ActionButton{.label = LocString::format("Xxx.Unlocalized_s", tags[i]),
                                             .selected = selected[i],
                                             .stretchy = true,
                                             .zone = {.id = ZoneGui::idOf() + idBase + i, .size = Size::Small}})) {
                selected[i] = !selected[i];
                sendClickEvent(event);
                _resultsDirty = true;
            }
        }
    };
    zgui::gui().add(Body{.label = "ShapeSearch.Filter", .zone = {.size = Size::XSmall}});
    // The second row's ids start kChipCount after the first row's, so the two rows share none.
    chips(_includeTags, _includeSelected, "gui-include-tag", _swatches.size());
    zgui::gui().add(Body{.label = "ShapeSearch.FilterExclude", .zone = {.size = Size::XSmall}});
    chips(_excludeTags, _excludeSelected, "gui-exclude-tag", _swatches.size() + kChipCount);
}

} // namespace zq
