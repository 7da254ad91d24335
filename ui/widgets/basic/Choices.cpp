/*
 * Builds strips of tabs and the rows of menus as zones under the current frame. While a tab group
 * is open, its tabs note on the group's frame which of them is selected and whether one has a
 * label; closing the group reads both to settle the spacing and to add the track and the marker. A
 * tab therefore has to be added straight into an open group. Tabs and options open their own zone,
 * add icon and text to it, and leave popups, closing and the signal to `finishButton`, whose
 * result they return.
 */
#include "ui/widgets/basic/Choices.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

using enum ColorToken;

constexpr float kBarThickness = 2;
// Gaps by size class: for horizontal groups with a label, for horizontal groups of icons alone,
// and for vertical groups.
constexpr SizeRow kTabSpacing{0, 0, 0, 21, 24, 27, 30}, kIconTabSpacing{0, 0, 0, 7, 10, 13, 17},
    kStackedTabSpacing{0, 0, 0, 4, 4, 5, 5};
constexpr SizeRow kTabHeight{0, 0, 0, 40, 48, 56, 64}, kCompactTabHeight{0, 0, 0, 24, 32, 40, 48};
constexpr SizeRow kOptionPadding{0, 0, 0, 9, 12, 15, 18}, kOptionRadius{0, 0, 0, 7, 8, 9, 10};
constexpr SizeRow kOptionIconGap{0, 0, 0, 5, 6, 7, 8}, kOptionMarkGap{0, 0, 0, 9, 10, 11, 12};

// Fills the option's open zone from start to end: check mark column, icon, then label and detail.
// The order of the calls is the order on screen.
void addOptionContent(ZoneGui& gui, const Option& option, Size size, bool emphasized) {
    constexpr float kLeastDetailGap = 24;
    // White while hovered, because an accented row then has the accent colour behind its text.
    const StateTokens labelColor =
        emphasized ? StateTokens{neutral_content_default, static_white, static_white, disabled_content}
                   : kNeutralContent;
    const StateTokens detailColor = emphasized
                                        ? StateTokens{gray_600, static_white, static_white, disabled_content}
                                        : StateTokens{gray_600, disabled_content, disabled_content, disabled_content};

    // A value of false still adds a blank icon and the gap, so that labels line up in a menu with
    // checked and unchecked rows. Without a value the column is left out.
    if (option.selected) {
        gui.add(Icon{.icon = *option.selected ? SvgIcon::Checkmark : SvgIcon::Blank,
                     .color = StateTokens::all(blue_800),
                     .zone = {.size = smaller(size)}});
        gui.add(Spacer{.size = kOptionMarkGap[size]});
    }
    if (option.icon != SvgIcon::None) {
        gui.add(Icon{.icon = option.icon, .color = labelColor, .zone = {.size = smaller(size)}});
        gui.add(Spacer{.size = kOptionIconGap[size]});
    }
    // Held in a variable so that the row stays open for the label and the detail. Justifying sends
    // the detail to the far end, and the spacing keeps the two at least 24 apart.
    const auto texts = gui.add(Row{.spacing = kLeastDetailGap, .alignH = Align::Justify});
    gui.add(Detail{.label = option.label,
                   .color = labelColor,
                   .stretchy = option.zone.overflow == Overflow::Truncate,
                   .zone = {.size = size, .overflow = option.zone.overflow}});
    if (hasText(option.detail)) gui.add(Body{.label = option.detail, .color = detailColor, .zone = {.size = size}});
}

} // namespace

// Gives the bar a size only across its direction, {0, 2} when horizontal. Its length has to come
// from the anchor's `sizeToTarget`.
void TabAtom::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = gui.frame().applyParams(
        zone, orient == Orient::Horizontal ? Vec2{0, kBarThickness} : Vec2{kBarThickness, 0}, kWidgetDepth);
    ZoneStyle& style = request.style;
    style.background = gui.colors(color);
    style.debugName = "TabAtom";
    request.look.kind = LookKind::Bar;
    gui.leaf(id, request);
}

// Has to run while the group's frame is still the current one and after its tabs are in, since it
// reads what `Tab::addTo` noted there and adds the bars as children of the group.
void ZoneGui::_closeTabGroup() {
    const ZoneFrame& group = frame();
    const bool horizontal = group.orient() == Orient::Horizontal;
    // The group opened with the gap for labelled tabs, as its tabs were not known yet. If none
    // brought a label, the gap shrinks, in the fifth class from 24 to 10. `size` has a value here
    // because `TabGroup::addTo` stores one.
    if (!group.hasLabelledTab && horizontal) group.result.zone->style.spacing = kIconTabSpacing[*group.size];
    // Inside the group against its lower edge when it is horizontal, and against its start edge when it is vertical.
    const Vec2 edge = horizontal ? Vec2{0, 1} : Vec2{-1, 0};
    // The bar takes the target's length along the group and keeps its own thickness across it, so
    // one description serves for a track as long as the group and a marker as long as a tab.
    const auto bar = [&](const Zone& target, ColorToken color, float lift) {
        return TabAtom{.orient = group.orient(),
                       .color = StateTokens::all(color),
                       .zone = {.anchor = Anchor{.target = &target,
                                                 .targetFraction = edge,
                                                 .ownFraction = -edge,
                                                 .depth = lift,
                                                 .sizeToTarget = {horizontal, !horizontal}}}};
    };
    if (!group.quiet) add(bar(*group.result.zone, gray_200, 0));
    constexpr float kMarkerLift = 1;
    // Without a selected tab there is no marker. Over a track it is lifted by 1 to lie in front; a
    // quiet group has no track to clear, so it stays at 0.
    if (group.selectedTab) add(bar(*group.selectedTab, gray_800, group.quiet ? 0 : kMarkerLift));
}

ContainerResult TabGroup::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    ZoneRequest request = gui.frame().applyParams(zone);
    ZoneStyle& style = request.style;
    style.debugName = "TabGroup";
    style.orient = orient;
    style.crossAlign = crossAlign;
    // The group fills its main axis, so the track, which copies its length, can run on past the
    // last tab.
    style.stretch[style.mainAxis()] = true;
    style.spacing = (orient == Orient::Horizontal ? kTabSpacing : kStackedTabSpacing)[size];
    return {gui, gui._openZone(id, request, {.size = size, .compact = compact, .tabGroup = true, .quiet = quiet},
                               ChildRecord::None)};
}

// Replaces the padding that the caller gave in `zone`, and in a horizontal group that is not
// compact the margin too.
bool Tab::addTo(ZoneGui& gui, ZoneId id) {
    constexpr float kIndentBesideBar = 16;
    // Taken before the tab's zone opens; afterwards `gui.frame()` would be the tab's own frame,
    // and the notes for the group would miss it.
    ZoneFrame& group = gui.frame();
    const bool horizontal = group.orient() == Orient::Horizontal;
    const Size size = gui.sizeOf(zone);
    const float spacing = kContentSpacing[size], side = icon != SvgIcon::None ? spacing : 0;

    // Leaves room for the marker: 2 below a horizontal tab, and 2 + 16 = 18 before the content of
    // a vertical one.
    zone.padding = horizontal ? Insets::sides(side, 0, side, kBarThickness)
                              : Insets::sides(kBarThickness + kIndentBesideBar, 0, 0, 0);
    if (horizontal && !group.compact) zone.margin = Insets::sides(0, 0, 0, spacing);
    // A horizontal tab gives up as much height as its margin adds, so both together make the full
    // `kTabHeight`, 48 in the fifth class. Change the two together.
    const float height = group.compact ? kCompactTabHeight[size] : kTabHeight[size] - (horizontal ? spacing : 0);

    ZoneRequest request = gui.frame().applyParams(zone, {0, height}, kWidgetDepth);
    // A box without colours: the tab paints no background of its own, and only a tooltip rounds it.
    request.look = {.kind = LookKind::RoundedBox, .cornerRadius = zone.cornerRadiusWith(0)};
    ZoneStyle& style = request.style;
    style.debugName = "Tab";
    style.depthStart = DepthStart::Front;
    style.spacing = spacing;
    style.mainAlign = horizontal ? Align::Center : Align::Start;
    style.stretch = {!horizontal, horizontal};
    style.hitMode = HitMode::Target;
    style.activate.event = gui.clickEvent();
    // Choosing a tab does not close a popover around the group; Option leaves that choice to
    // `closePopup`.
    style.propagateTrigger = false;

    const ZoneResult result = gui._openZone(id, request, {}, ChildRecord::None);
    // If several tabs say they are selected, the last one added gets the marker.
    if (selected) group.selectedTab = result.zone;
    // One tab with a label is enough to keep the wide gap for the whole group.
    group.hasLabelledTab |= hasText(label);
    const StateTokens content = selected ? contentOf(gray_900) : kNeutralContent;
    if (icon != SvgIcon::None) gui.add(Icon{.icon = icon, .color = content, .zone = {.size = smaller(size)}});
    if (hasText(label)) gui.add(Body{.label = label, .color = content, .zone = {.size = smaller(size)}});
    return finishButton(gui, zone, signal);
}

bool Option::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    // The menu can accent its rows through its frame, so either flag is enough. It is read before
    // the option opens a frame of its own.
    const bool accented = emphasized || gui.frame().emphasis;
    zone.padding = Insets::symmetric(kOptionPadding[size], 0);

    ZoneRequest request = gui.frame().applyParams(zone, {0, kControlHeight[size]}, kWidgetDepth);
    request.look = {.kind = LookKind::RoundedBox, .cornerRadius = zone.cornerRadiusWith(kOptionRadius[size])};
    ZoneStyle& style = request.style;
    style.debugName = "Option";
    style.depthStart = DepthStart::Front;
    style.background.hovered = gui.color(accented ? accent_background_hover : gray_100);
    style.stretch[0] = true;
    style.hitMode = HitMode::Target;
    style.pressable = false;
    style.propagateTrigger = closePopup;
    // Where the frame asks for it, letting go of a button over the row picks it; elsewhere the
    // primary press already does.
    style.activate.event =
        gui.frame().releaseSelects ? TriggerEvent::OnPrimaryOrSecondaryRelease : TriggerEvent::OnPrimaryPress;

    // A caller may ask whether the pointer is on the option, which is no neighbour of the buttons around it.
    gui._openZone(id, request, {}, ChildRecord::Pointer);
    // The label decides for the whole content: without one, neither icon, check mark nor detail is
    // drawn.
    if (hasText(label)) addOptionContent(gui, *this, size, accented);
    return finishButton(gui, zone, signal);
}

} // namespace zgui
