#include "ui/widgets/basic/Choices.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

using enum ColorToken;

constexpr float kBarThickness = 2;
constexpr SizeRow kTabSpacing{0, 0, 0, 21, 24, 27, 30}, kIconTabSpacing{0, 0, 0, 7, 10, 13, 17},
    kStackedTabSpacing{0, 0, 0, 4, 4, 5, 5};
constexpr SizeRow kTabHeight{0, 0, 0, 40, 48, 56, 64}, kCompactTabHeight{0, 0, 0, 24, 32, 40, 48};
constexpr SizeRow kOptionPadding{0, 0, 0, 9, 12, 15, 18}, kOptionRadius{0, 0, 0, 7, 8, 9, 10};
constexpr SizeRow kOptionIconGap{0, 0, 0, 5, 6, 7, 8}, kOptionMarkGap{0, 0, 0, 9, 10, 11, 12};

/// A bar as long as `target`, inside its lower edge in a horizontal group and its start edge in a vertical one, and
/// `lift` in front of it.
void addTabBar(ZoneGui& gui, ZoneId id, const Zone& target, ColorToken color, float lift = 0) {
    const bool horizontal = gui.frame().orient() == Orient::Horizontal;
    const Vec2 edge = horizontal ? Vec2{0, 1} : Vec2{-1, 0};
    const Anchor anchor{.target = &target,
                        .targetFraction = edge,
                        .ownFraction = -edge,
                        .depth = lift,
                        .sizeToTarget = {horizontal, !horizontal}};
    gui.leaf(id, {.style = {.minDims = abs(edge) * kBarThickness,
                            .minDepth = kWidgetDepth,
                            .anchor = anchor,
                            .background = StateColors::all(gui.color(color)),
                            .debugName = "TabAtom"},
                  .look = {.kind = LookKind::Bar}});
}

/// Of a horizontal group whose tabs are all icons, the tabs draw closer together; the selected tab has its marker,
/// `markerLift` in front of the track.
void finishTabs(ZoneGui& gui, float markerLift) {
    const ZoneFrame& group = gui.frame();
    if (!group.hasLabelledTab && group.orient() == Orient::Horizontal)
        group.result.zone->style.spacing = kIconTabSpacing[*group.size];
    if (group.selectedTab) addTabBar(gui, ZoneGui::idOf(), *group.selectedTab, gray_800, markerLift);
}

/// A quiet group has no track.
void finishQuietTabGroup(ZoneGui& gui) {
    finishTabs(gui, 0);
}

void finishTabGroup(ZoneGui& gui) {
    constexpr float kMarkerLift = 1;
    addTabBar(gui, ZoneGui::idOf(), *gui.frame().result.zone, gray_200);
    finishTabs(gui, kMarkerLift);
}

void addOptionContent(ZoneGui& gui, const Option& option, Size size, bool emphasized) {
    constexpr float kLeastDetailGap = 24;
    const StateTokens labelColor =
        emphasized ? StateTokens{neutral_content_default, static_white, static_white, disabled_content}
                   : kNeutralContent;
    const StateTokens detailColor = emphasized
                                        ? StateTokens{gray_600, static_white, static_white, disabled_content}
                                        : StateTokens{gray_600, disabled_content, disabled_content, disabled_content};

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
    const auto texts = gui.add(Row{.spacing = kLeastDetailGap, .alignH = Align::Justify});
    gui.add(Detail{.label = option.label,
                   .color = labelColor,
                   .stretchy = option.zone.overflow == Overflow::Truncate,
                   .zone = {.size = size, .overflow = option.zone.overflow}});
    if (hasText(option.detail)) gui.add(Body{.label = option.detail, .color = detailColor, .zone = {.size = size}});
}

} // namespace

ContainerResult TabGroup::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    ZoneRequest request = zone.request();
    ZoneStyle& style = request.style;
    style.debugName = "TabGroup";
    style.orient = orient;
    style.crossAlign = crossAlign;
    style.stretch[style.mainAxis()] = true;
    style.spacing = (orient == Orient::Horizontal ? kTabSpacing : kStackedTabSpacing)[size];
    return {gui,
            gui._openZone(id, request,
                          {.size = size, .compact = compact, .finish = quiet ? finishQuietTabGroup : finishTabGroup})};
}

bool Tab::addTo(ZoneGui& gui, ZoneId id) {
    constexpr float kIndentBesideBar = 16;
    ZoneFrame& group = gui.frame();
    const bool horizontal = group.orient() == Orient::Horizontal;
    const Size size = gui.sizeOf(zone);
    const float spacing = kContentSpacing[size], side = icon != SvgIcon::None ? spacing : 0;

    zone.padding = horizontal ? Insets::sides(side, 0, side, kBarThickness)
                              : Insets::sides(kBarThickness + kIndentBesideBar, 0, 0, 0);
    if (horizontal && !group.compact) zone.margin = Insets::sides(0, 0, 0, spacing);
    const float height = group.compact ? kCompactTabHeight[size] : kTabHeight[size] - (horizontal ? spacing : 0);

    ZoneRequest request = zone.request({0, height}, kWidgetDepth);
    ZoneStyle& style = request.style;
    style.debugName = "Tab";
    style.depthStart = DepthStart::Front;
    style.spacing = spacing;
    style.mainAlign = horizontal ? Align::Center : Align::Start;
    style.stretch = {!horizontal, horizontal};
    style.hitMode = HitMode::Target;
    style.activate.event = gui.clickEvent();
    style.propagateTrigger = false;

    const ZoneResult result = gui._openZone(id, request);
    if (selected) group.selectedTab = result.zone;
    group.hasLabelledTab |= hasText(label);
    const StateTokens content = selected ? contentOf(gray_900) : kNeutralContent;
    if (icon != SvgIcon::None) gui.add(Icon{.icon = icon, .color = content, .zone = {.size = smaller(size)}});
    if (hasText(label)) gui.add(Body{.label = label, .color = content, .zone = {.size = smaller(size)}});
    return finishButton(gui, zone, signal);
}

bool Option::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    const bool accented = emphasized || gui.frame().emphasis;
    zone.padding = Insets::symmetric(kOptionPadding[size], 0);

    ZoneRequest request = zone.request({0, kControlHeight[size]}, kWidgetDepth);
    request.look = {.kind = LookKind::RoundedBox, .cornerRadius = zone.cornerRadiusWith(kOptionRadius[size])};
    ZoneStyle& style = request.style;
    style.debugName = "Option";
    style.depthStart = DepthStart::Front;
    style.background.hovered = gui.color(accented ? accent_background_hover : gray_100);
    style.stretch[0] = true;
    style.hitMode = HitMode::Target;
    style.pressable = false;
    style.propagateTrigger = closePopup;
    style.activate.event =
        gui.frame().releaseSelects ? TriggerEvent::OnPrimaryOrSecondaryRelease : TriggerEvent::OnPrimaryPress;

    gui._openZone(id, request);
    if (hasText(label)) addOptionContent(gui, *this, size, accented);
    return finishButton(gui, zone, signal);
}

} // namespace zgui
