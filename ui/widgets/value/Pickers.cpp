/*
 * Adds the controls that choose from a popover, and the colour area and bars that are edited by
 * dragging. Dropdown and Picker open a button zone, fill it, attach the popover to it and then end
 * the zone; they share their way of opening and closing. The four colour atoms differ only in
 * their look and in the colour components they name, and all end in addColorAtom, which writes the
 * dragged position straight into the bound colour. A missing value or colour pointer still draws
 * the control, but nothing is written.
 */
#include "ui/widgets/value/Pickers.h"

#include <algorithm>

#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/zone/ValueDrag.h"

namespace zgui {
namespace {

using enum ColorToken;

void openOnPress(ZoneStyle& style) {
    style.hitMode = HitMode::Target;
    style.spacing = 4;
    style.open = opensOn(TriggerEvent::OnPrimaryPress);
    style.close = Popover{}.close;
}

// An entry function replaces the labels and icons altogether. The selection compares the bound
// value as it is, while the button clamps it: with 3 labels and a value of 7, the button shows the
// last entry but the list marks none. Icons are read at the label's index, so a list of them that
// is not empty must be as long as the labels.
Option entryOf(const Picker& picker, int32_t index) {
    if (picker.entry) return picker.entry(index);
    return {.icon = picker.icons.empty() ? SvgIcon::None : picker.icons[index],
            .label = picker.labels[index],
            .selected = picker.value && *picker.value == index,
            .closePopup = picker.closePopups};
}

// Only the id and the enabled state go to this outer container; the rest of the picker's zone is
// used for the button. Justify takes precedence over the label style.
ContainerResult openLabelledContainer(ZoneGui& gui, ZoneId id, const Picker& picker) {
    const ZoneParams params{.id = id, .enabled = picker.zone.enabled};
    if (picker.justify) return gui.add(Row{.alignH = Align::Justify, .hugV = true, .zone = params});
    if (picker.labelStyle == Picker::LabelStyle::Side)
        return gui.add(Row{.hugH = !picker.stretchy, .hugV = true, .zone = params});
    return gui.add(Col{.hugH = !picker.stretchy, .hugV = true, .zone = params});
}

// Writes the border and padding into the picker's own zone before the request is made from it, so
// the picker has to be one that may be changed.
ZoneRequest buttonRequest(ZoneGui& gui, Picker& picker, Size size) {
    picker.zone.border = Insets::all(1);
    picker.zone.padding = Insets::all(4);
    ZoneRequest request = gui.frame().applyParams(picker.zone, {0, kControlHeight[size]}, kWidgetDepth);
    request.look = {.kind = LookKind::RoundedBox, .cornerRadius = controlCornerRadius(size, gui.frame().inHeadset)};
    ZoneStyle& style = request.style;
    style.debugName = "Picker";
    style.depthStart = DepthStart::Front;
    openOnPress(style);
    style.mainAlign = Align::Justify;
    style.stretch[0] = true;
    style.rememberOpenPath = true;
    // A click on an entry travels on past the button only when a choice is meant to close the
    // surrounding popovers as well.
    style.propagateTrigger = picker.closePopups;
    // A disabled picker is a faint lightening of what it stands on.
    style.background = picker.quiet ? gui.colors({none, gray_200, gray_300})
                                    : StateColors{gui.color(gray_100), gui.color(gray_200), gui.color(gray_200),
                                                  gui.tint(static_white, 0.1f)};
    if (!picker.quiet) style.outline = gui.colors({gray_100, gray_200, gray_300, disabled_background});
    return request;
}

// The entry on the button: the one the entry function makes for the bound value as it stands, or the labelled
// entry at the clamped index; nothing while there is no value or no entry.
void addCurrentEntry(ZoneGui& gui, const Picker& picker, Size size) {
    const Size entrySize = smaller(size);
    const bool current = picker.value && picker.count > 0;
    if (picker.entry) {
        // The entry function receives the value unclamped, so it must be able to answer for an
        // index outside 0 to count - 1.
        const Option shown = current ? picker.entry(*picker.value) : Option{};
        if (shown.icon == SvgIcon::None) {
            gui.add(Body{.label = shown.label,
                         .color = kNeutralContent,
                         .zone = {.enabled = shown.zone.enabled, .size = entrySize}});
            return;
        }
        const auto row = gui.add(Row{.hugH = true, .hugV = true, .zone = {.enabled = shown.zone.enabled}});
        gui.add(Icon{.icon = shown.icon, .zone = {.size = entrySize}});
        gui.add(Body{.label = shown.label, .color = kNeutralContent, .zone = {.size = entrySize}});
        return;
    }
    // The clamp keeps an outdated index from reading past the labels. It needs a count of at least
    // 1, which `current` has checked; without a current entry the index is not used.
    const int32_t index = current ? std::clamp(*picker.value, 0, picker.count - 1) : 0;
    const LocString label = current ? picker.labels[index] : LocString{};
    if (picker.icons.empty()) {
        gui.add(Body{.label = label, .color = kNeutralContent, .zone = {.size = entrySize}});
        return;
    }
    const auto row = gui.add(Row{.hugH = true, .hugV = true});
    gui.add(Icon{
        .icon = current ? picker.icons[index] : SvgIcon::None, .color = kStrongContent, .zone = {.size = entrySize}});
    gui.add(Body{.label = label, .color = kNeutralContent, .zone = {.size = entrySize}});
}

// Edits one component of the colour along x and, when `y` is given, a second along y. Both come
// from a single drag, so the two components are written in the same frame.
ZoneFlags addColorAtom(ZoneGui& gui, ZoneId id, ZoneRequest request, hsvcolor* color, float hsvcolor::* x,
                       float hsvcolor::* y) {
    constexpr float kGrabReach = 12;
    request.look.cornerRadius = 1.5f;
    request.style.hitMode = HitMode::Target;
    request.style.stretch[0] = true;
    ZoneResult result = gui.leaf(id, request);
    if (!color) return gui.flagsOf(result);

    result.triggered = result.released && result.zone->enabled;
    // The hue is recognised by its member pointer and wraps round at the ends; the other
    // components stop there.
    const DragTrack track{.grabReach = Vec2(kGrabReach),
                          .wrap = x == &hsvcolor::hue ? DragWrap::Repeat : DragWrap::Clamp,
                          .twoAxes = y != nullptr};
    const std::optional<Vec2> dragged = ZoneGui::_dragValues(result, {color->*x, y ? color->*y : 0}, track);
    if (dragged) color->*x = dragged->x;
    if (dragged && y) color->*y = dragged->y;
    // Taken after the drag has been stored, so that the look shows this frame's colour and not the
    // one before it.
    result.zone->look.pickedColor = *color;
    // Replaces the release set above: from here on `triggered` means that the colour was written,
    // which can happen in many frames of one drag.
    result.triggered = dragged.has_value();
    return gui.flagsOf(result);
}

// The width of 0 is only a starting size, since addColorAtom makes the bar stretch along x.
ZoneFlags addColorBar(ZoneGui& gui, ZoneId id, const ZoneParams& zone, LookKind kind, const char* name, hsvcolor* color,
                      float hsvcolor::* edited) {
    ZoneRequest request = gui.frame().applyParams(zone, {0, 24}, kWidgetDepth);
    request.look.kind = kind;
    request.style.debugName = name;
    return addColorAtom(gui, id, request, color, edited, nullptr);
}

} // namespace

void Dropdown::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    zone.padding = Insets::symmetric(16, 8);
    ZoneRequest request = gui.frame().applyParams(zone, {}, kWidgetDepth);
    request.look.kind = LookKind::RoundedBox;
    request.style.debugName = "Dropdown";
    request.style.depthStart = DepthStart::Front;
    openOnPress(request.style);
    request.style.mainAlign = Align::Center;
    request.style.openOnHover = true;

    // The background depends on whether the menu is open, which is known only once the zone has
    // been opened, so it is set on the zone and not in the request.
    const ZoneResult result = gui._openZone(id, request);
    result.zone->style.background = gui.colors(result.open ? StateTokens{gray_200, gray_200, gray_400, none}
                                                           : StateTokens{none, gray_100, gray_400});
    if (hasText(label))
        gui.add(Body{.label = label,
                     .color = {gray_700, neutral_content_hover, neutral_content_down, disabled_content},
                     .zone = {.size = smaller(size)}});
    // The content function runs only while the menu is open. The popover has to be added before
    // end(), while the button is still the current zone.
    if (result.open) gui.showPopover({.content = content, .spacing = 0}, gui.anchorFor(Placement::BelowStart));
    gui.end();
}

bool Picker::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    // With labels the count always follows them, whatever the caller set; with an entry function
    // the caller's count stands.
    if (!entry) count = static_cast<int32_t>(labels.size());
    const ContainerResult container = openLabelledContainer(gui, id, *this);
    if (hasText(label)) gui.add(Body{.label = label, .zone = {.size = smaller(size)}});

    // The zone stays open until end() below, so the current entry, the chevron and the popover all
    // belong to the button.
    const ZoneResult button = gui._openZone(ZoneGui::idOf(), buttonRequest(gui, *this, size));
    addCurrentEntry(gui, *this, size);
    gui.add(Spacer{.size = 12});
    gui.add(Icon{.icon = SvgIcon::ChevronDown});

    // The list is laid out even while it is closed, so that the button is as wide as its widest entry.
    Anchor anchor = gui.anchorFor(Placement::BelowStart);
    anchor.sizeToTarget[0] = anchor.contributeToParent[0] = true;
    anchor.hidden = !button.open;
    std::optional<int32_t> chosen;
    // Runs inside showPopover, which is why `chosen` can be read right after that call. Should
    // several entries report a choice in one frame, the last one wins.
    const auto addEntries = [&] {
        for (int32_t index = 0; index < count; ++index)
            if (gui.add(entryOf(*this, index))) chosen = index;
    };
    gui.showPopover({.content = addEntries, .spacing = 0}, anchor, zone.size);

    // The hidden list is laid out too, so a choice counts only while the button is open. Choosing
    // the entry that is already current still counts and gives true.
    const bool written = button.open && chosen && value;
    if (written) *value = *chosen;
    // A chosen entry that closes the popovers closes the list with them; an entry function's options decide that
    // themselves.
    if (written && !closePopups && !entry) gui.engine().setOpen(*button.zone, false);
    // The zone's own popups, such as its tooltip, wait until the list is closed.
    if (!button.open) gui.showPopups(zone);
    gui.end();
    return written;
}

ZoneFlags ColorAreaAtom::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = gui.frame().applyParams(zone, {192, 192}, kWidgetDepth);
    request.look.kind = LookKind::ColorArea;
    request.style.debugName = "ColorAreaAtom";
    return addColorAtom(gui, id, request, color, &hsvcolor::saturation, &hsvcolor::value);
}

ZoneFlags HueBarAtom::addTo(ZoneGui& gui, ZoneId id) const {
    return addColorBar(gui, id, zone, LookKind::HueBar, "HueBarAtom", color, &hsvcolor::hue);
}

ZoneFlags SatBarAtom::addTo(ZoneGui& gui, ZoneId id) const {
    return addColorBar(gui, id, zone, LookKind::SatBar, "SatBarAtom", color, &hsvcolor::saturation);
}

ZoneFlags ValBarAtom::addTo(ZoneGui& gui, ZoneId id) const {
    return addColorBar(gui, id, zone, LookKind::ValBar, "ValBarAtom", color, &hsvcolor::value);
}

} // namespace zgui
