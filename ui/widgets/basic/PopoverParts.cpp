/*
 * Builds the popover header, caption and tooltip body from columns and text widgets, with the id
 * of each outermost widget taken from the caller's source location. `guiTitledTooltip` draws
 * nothing itself but packs a call of the tooltip body into a callback.
 */
#include "ui/widgets/basic/PopoverParts.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

void _guiPopoverHeader(LocString title, bool closable, std::source_location site) {
    const auto column = gui().add(Col{.spacing = 6, .zone = {.id = ZoneGui::idOf(site)}});
    // The spacer has size 0, so the gap over the title is the column's spacing of 6 alone.
    gui().add(Spacer{});
    const auto row = gui().add(Row{.alignH = Align::Justify});
    gui().addTitle(Heading{.label = std::move(title), .zone = {.size = Size::XSmall}});
    if (closable) gui().add(CloseButton{.closePopup = true, .zone = {.size = Size::XSmall}});
}

void _guiCaption(LocString text, std::source_location site) {
    gui().add(Detail{.label = std::move(text), .zone = {.id = ZoneGui::idOf(site), .size = Size::Small}});
}

void guiTitledTooltipBody(LocString title, LocString body, float width, float padding, std::source_location site) {
    const auto column = gui().add(
        Col{.spacing = 12, .zone = {.id = ZoneGui::idOf(site), .width = width, .padding = Insets::all(padding)}});
    gui().add(Heading{.label = std::move(title), .stretchy = true, .zone = {.size = Size::XXSmall}});
    gui().add(
        Body{.label = std::move(body), .stretchy = true, .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
}

// The callback owns copies of both strings, since it can run after the parameters are gone.
zgui::Tooltip guiTitledTooltip(LocString title, LocString body, float width, float margin) {
    return {.title = title, .body = [title, body, width, margin] { guiTitledTooltipBody(title, body, width, margin); }};
}

} // namespace zq
