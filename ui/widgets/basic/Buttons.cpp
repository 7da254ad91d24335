/*
 * Adds the clickable widgets and tells the caller whether each was triggered in this frame. A
 * widget's `addTo` first takes size, colours and neighbours from the enclosing frame, then opens
 * its own zone, adds any icon and label as children, and leaves popups and closing to
 * `finishButton`. That order matters: once the zone is open, `gui.frame()` is the button's own
 * frame, with another background and no earlier siblings. Several of these methods write the final
 * border, padding or popover placement into their own `zone` parameters, which must happen before
 * the request is built from them.
 */
#include "ui/widgets/basic/Buttons.h"

#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

using enum ColorToken;

/// The padding at a button's ends: the edge's, plus an extra beside an icon or a label.
struct EndPadding {
    SizeRow edge, besideIcon, besideLabel;

    // Without a label both ends get the edge padding alone, with or without an icon. With one, the
    // start depends on what stands there, and the end always faces the label. The fourth entries
    // of `kButtonPadding` (4, 7, 10) give 4 + 7 = 11 before an icon and 4 + 10 = 14 after the
    // label.
    Insets of(Size size, SvgIcon icon, const LocString& label) const {
        if (!hasText(label)) return Insets::symmetric(edge[size], 0);
        const float start = icon != SvgIcon::None ? besideIcon[size] : besideLabel[size];
        return Insets::sides(edge[size] + start, 0, edge[size] + besideLabel[size], 0);
    }
};
constexpr EndPadding kActionPadding{kActionEdgePadding, {0, 0, 3, 3, 3, 3, 3}, {0, 0, 5, 5, 5, 5, 0, 0, 5}};
// `CloseButton` uses only the edge row, since it shows an icon and no label.
constexpr EndPadding kButtonPadding{{0, 0, 3, 4, 7, 10, 13}, {0, 0, 7, 7, 7, 7, 7}, {0, 0, 10, 10, 10, 10}};

constexpr Insets kHairline = Insets::all(1);
constexpr float kGapBetweenJoined = 2;
/// The mark in the corner of a button that opens its popover when held: its size and its inset from the corner, which
/// is larger in the headset.
constexpr float kHoldMarkSize = 6, kHoldMarkInset = 3, kHoldMarkInsetInHeadset = 6;

// Background and outline are already resolved for the zone's look. The content stays as tokens,
// because the icon and the label are widgets of their own that take tokens.
struct ButtonColors {
    StateColors background, outline;
    StateTokens content;
};

// Call this while the enclosing frame is still current and after border and padding are final,
// since `applyParams` subtracts them from the control height. The default width of 0 sets no
// minimum, so the content decides it. `HitMode::Target` replaces the mode that a tooltip or
// popover would have set.
ZoneRequest buttonRequest(ZoneGui& gui, const ZoneParams& params, Size size, const ZoneLook& look,
                          const ButtonColors& colors, const TriggerCondition& activate = {}) {
    ZoneRequest request = gui.frame().applyParams(params, {0, kControlHeight[size]}, kWidgetDepth);
    request.look = look;
    ZoneStyle& style = request.style;
    style.mainAlign = Align::Center;
    style.depthStart = DepthStart::Front;
    style.spacing = kContentSpacing[size];
    style.hitMode = HitMode::Target;
    style.activate = activate;
    // An event of None means that the widget named none, and the usual click takes its place: the
    // press in the headset, the release on the window. The rest of the condition is kept.
    if (activate.event == TriggerEvent::None) style.activate.event = gui.clickEvent();
    style.background = colors.background;
    style.outline = colors.outline;
    return request;
}

void addIcon(ZoneGui& gui, SvgIcon icon, const StateTokens& color, Size size) {
    if (icon != SvgIcon::None) gui.add(Icon{.icon = icon, .color = color, .zone = {.size = size}});
}

// The selected state is tested first, so `quiet` has no effect on a selected button, and
// `emphasized` none on an unselected one.
ButtonColors colorsOf(ZoneGui& gui, const ActionButton& button) {
    if (button.selected && button.emphasized)
        return {gui.colors(
                    {accent_background_default, accent_background_hover, accent_background_hover, disabled_background}),
                {},
                contentOf(static_white)};
    if (button.selected)
        return {gui.colors({gray_800, gray_900, gray_1000, disabled_background}), {}, contentOf(gray_25)};

    // The colour of the enclosing frame, so a quiet button's box merges into its surroundings at
    // rest and when disabled.
    const uint32_t behind = gui.frame().background;
    if (button.quiet) return {{behind, gui.color(gray_200), gui.color(gray_300), behind}, {}, kNeutralContent};
    const StateColors grey = gui.colors({gray_100, gray_200, gray_300, disabled_background});
    // The outline repeats the fill in each state, so the hairline border does not stand out from
    // it.
    return {grey, grey, kNeutralContent};
}

ButtonColors colorsOf(ZoneGui& gui, const Button& button) {
    const uint32_t behind = gui.frame().background;
    const bool fills = button.style == Button::Style::Fill;
    // Callers pass three shades, for rest, hover and press; the disabled one is filled in here for
    // all variants.
    const auto filled = [&](StateColors background, StateTokens content) {
        background.disabled = gui.color(disabled_background);
        return ButtonColors{background, {}, content};
    };
    // Takes ready colours for the fill under the pointer but tokens for the line. When disabled,
    // the line takes the colour behind the button and so disappears into it.
    const auto outlined = [&](uint32_t hovered, uint32_t pressed, StateTokens line, StateTokens content) {
        ButtonColors colors{{behind, hovered, pressed}, gui.colors(line), content};
        colors.outline.disabled = behind;
        return colors;
    };
    // In the outline style, hovering changes only the line and the text. The fill comes with the
    // press, and the text turns white to stay readable on it.
    const auto coloured = [&](StateTokens shades, ColorToken text, ColorToken hoveredText) {
        return fills ? filled(gui.colors(shades), contentOf(static_white))
                     : outlined(behind, gui.color(shades.pressed), shades,
                                {text, hoveredText, static_white, disabled_content});
    };
    // Shades are mixed from the colour behind the button, so they suit any surface. A fill goes
    // 80% of the way to its own colour at rest, 94% under the pointer and all the way when
    // pressed; an outlined button is tinted by just 11% and 17%.
    const auto plain = [&](ColorToken own, ColorToken opposite) {
        return fills ? filled({gui.tint(own, 0.8f), gui.tint(own, 0.94f), gui.color(own)}, contentOf(opposite))
                     : outlined(gui.tint(own, 0.11f), gui.tint(own, 0.17f), StateTokens::all(own), contentOf(own));
    };

    switch (button.variant) {
        case Button::Variant::Primary:
            return fills ? filled(gui.colors(
                                      {neutral_background_default, neutral_background_hover, neutral_background_down}),
                                  contentOf(gray_25))
                         : outlined(gui.color(gray_100), gui.color(gray_50), {gray_800, gray_900, gray_1000},
                                    kNeutralContent);
        case Button::Variant::Secondary:
            return fills ? filled(gui.colors({gray_100, gray_200, gray_100}), kNeutralContent)
                         : outlined(gui.color(gray_100), gui.color(gray_200), {gray_300, gray_400, gray_500},
                                    kNeutralContent);
        case Button::Variant::Accent:
            return coloured({accent_background_default, accent_background_hover, accent_background_down}, blue_900,
                            blue_1000);
        case Button::Variant::Negative:
            return coloured({negative_background_default, negative_background_hover, negative_background_down}, red_900,
                            red_1000);
        case Button::Variant::StaticWhite: return plain(static_white, static_black);
        // Leaves the switch for the return below it, so that the function ends in a return
        // whatever the variant.
        case Button::Variant::StaticBlack: break;
    }
    return plain(static_black, static_white);
}

// `dark` counts only for a transparent button, where it selects black instead of a light tint
// under the pointer. The cross is white in both of those cases.
ButtonColors colorsOf(ZoneGui& gui, const CloseButton& button) {
    if (!button.transparent) return {gui.colors({none, gray_200, gray_300}), {}, kStrongContent};
    const StateColors background = button.dark
                                       ? gui.colors({none, static_black, static_black})
                                       : StateColors{0, gui.tint(static_white, 0.1f), gui.tint(static_white, 0.2f)};
    return {background, {}, StateTokens::all(static_white)};
}

} // namespace

void joinNeighbours(ZoneGui& gui, ZoneStyle& style) {
    constexpr float kSharedBorder = 0.5f;
    if (!gui.frame().compact) return;
    const int axis = static_cast<int>(gui.frame().orient());
    style.border = kHairline;
    style.border.end[axis] = kSharedBorder;
    style.squareEdges.end[axis] = true;
    // With no recorded child before it, this button begins the group and keeps its full border and
    // its corners at the start.
    if (!gui.frame().lastChild.zone) return;
    style.border.start[axis] = kSharedBorder;
    style.squareEdges.start[axis] = true;
}

// Expects the button's zone to be the open one, and closes it. The trigger is copied first,
// because the frame that holds it is gone after `end`. Popups come before `end` since they belong
// to the open zone.
bool finishButton(ZoneGui& gui, const ZoneParams& params, const std::optional<SignalPayload>& signal,
                  bool tooltipBesidePopover) {
    const bool triggered = gui.frame().result.triggered;
    if (triggered && signal) g_signals.raise(*signal);
    gui.showPopups(params, tooltipBesidePopover);
    gui.end();
    return triggered;
}

bool ActionButton::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    // With `customSizing` the caller's own border and padding stand; otherwise both are replaced.
    if (!customSizing) {
        zone.border = kHairline;
        zone.padding = kActionPadding.of(size, icon, label);
    }
    ButtonColors colors = colorsOf(gui, *this);
    // Clears the fill only; the outline and content colours stay as chosen.
    if (transparent) colors.background = {};

    ZoneLook look{.kind = LookKind::RoundedBox, .cornerRadius = controlCornerRadius(size, gui.frame().inHeadset)};
    if (zone.popover) {
        const TriggerEvent opensBy = zone.popover->open.event;
        // A popover on the secondary button gets the mark in the corner, on the left when the
        // interface is mirrored. The look is built anew, so kind and radius are carried over. A
        // popover's default opening event is of this sort.
        if (hasAny(opensBy, TriggerEvent::OnSecondaryPressOrRelease))
            look = {.kind = look.kind,
                    .cornerRadius = look.cornerRadius,
                    .icon = SvgIcon::Hold,
                    .iconAnchor = (gui.input().mirrored ? IconAnchor::MinX : IconAnchor::MaxX) | IconAnchor::MinY,
                    .iconInset = Vec2(gui.frame().inHeadset ? kHoldMarkInsetInHeadset : kHoldMarkInset),
                    .iconSize = Vec2(kHoldMarkSize),
                    .content = gui.colors(colors.content)};
        // `AtSecondaryClick` is a popover's default placement, but a primary press leaves no
        // secondary click to stand at. Any other placement is kept.
        if (hasAny(opensBy, TriggerEvent::OnPrimaryPress) && zone.popover->placement == Placement::AtSecondaryClick)
            zone.popover->placement = Placement::BelowStart;
    }

    ZoneRequest request = buttonRequest(gui, zone, size, look, colors, activate);
    request.style.debugName = "ActionButton";
    request.style.propagateTrigger = closePopup;
    request.style.stretch[0] = stretchy;
    // The gap goes into the enclosing frame, so it is added before the zone opens. A spacer does
    // not record itself as the latest child, so `joinNeighbours` still finds the button before it.
    if (gui.frame().compact && gui.frame().lastChild.zone && gui.frame().orient() == Orient::Horizontal)
        gui.add(Spacer{.size = kGapBetweenJoined});
    joinNeighbours(gui, request.style);

    gui._openZone(id, request);
    addIcon(gui, icon, colors.content, size);
    if (hasText(label)) {
        // A label that may overflow is stretchy, so it is fitted to the room the button has
        // instead of setting the button's width.
        gui.add(Body{.label = label,
                     .weight = Weight::Medium,
                     .color = colors.content,
                     .stretchy = labelOverflow != Overflow::Contain,
                     .zone = {.size = smaller(size), .overflow = labelOverflow}});
    }
    // An action button's open popover takes the place of its tooltip.
    return finishButton(gui, zone, signal, false);
}

// The caller's padding is always replaced, the border only in the outline style. A radius of half
// the control height rounds the ends fully. This button does not join its own edges in a compact
// group, yet it is recorded there as the latest child.
bool Button::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    if (style == Style::Outline) zone.border = kHairline;
    zone.padding = kButtonPadding.of(size, icon, label);

    const ButtonColors colors = colorsOf(gui, *this);
    ZoneRequest request = buttonRequest(
        gui, zone, size, {.kind = LookKind::Pill, .cornerRadius = kControlHeight[size] / 2}, colors, activate);
    request.style.debugName = "Button";
    request.style.propagateTrigger = closePopup;
    request.style.stretch[0] = stretchy;

    gui._openZone(id, request);
    addIcon(gui, icon, colors.content, size);
    if (hasText(label)) gui.addTitle(Heading{.label = label, .color = colors.content, .zone = {.size = smaller(size)}});
    return finishButton(gui, zone, signal);
}

bool CloseButton::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    zone.padding = Insets::symmetric(kButtonPadding.edge[size], 0);
    const ButtonColors colors = colorsOf(gui, *this);
    // No activation condition is passed, so this button always acts on `clickEvent`.
    ZoneRequest request = buttonRequest(
        gui, zone, size, {.kind = LookKind::RoundedBox, .cornerRadius = kControlHeight[size] / 2}, colors);
    request.style.debugName = "CloseButton";
    request.style.propagateTrigger = closePopup;

    gui._openZone(id, request);
    addIcon(gui, SvgIcon::PanelClose, colors.content, size);
    return finishButton(gui, zone, signal);
}

bool CustomButton::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    const uint32_t behind = gui.frame().background;
    // Unless the caller sets a size, the swatch is a square of twice the icon size, border and
    // padding included, and equally deep: an icon size of 10 would give 20.
    ZoneRequest request = gui.frame().applyParams(zone, Vec2(2 * kIconSize[size]), 2 * kIconSize[size]);
    request.look = {.kind = LookKind::Custom,
                    .cornerRadius = controlCornerRadius(size, gui.frame().inHeadset),
                    .content = gui.colors(color),
                    .customType = type,
                    .customReference = reference};
    request.style.background = selected ? gui.colors({gray_400, gray_200, gray_100, gray_100})
                                        : StateColors{behind, gui.color(gray_100), gui.color(gray_200), behind};
    request.style.debugName = "CustomButton";
    request.style.hitMode = HitMode::Target;
    request.style.activate = activate;
    // The same fallback as in `buttonRequest`, which this widget does not go through.
    if (activate.event == TriggerEvent::None) request.style.activate.event = gui.clickEvent();

    // A swatch stands apart: no button beside it joins it.
    gui._openZone(id, request, {}, ChildRecord::None);
    return finishButton(gui, zone, std::nullopt);
}

// Reports the click but leaves `selected` alone; the caller must change it for the next frame.
bool DetailTab::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    zone.border = kHairline;
    // A tab with only a label has no padding, so its text stands directly within the hairline
    // border.
    zone.padding = icon == SvgIcon::None && hasText(label) ? Insets{} : kActionPadding.of(size, icon, label);
    // Selection shows only at rest; the hovered, pressed and disabled colours are the same for
    // both.
    const StateTokens content{selected ? gray_800 : gray_500, gray_900, gray_900, gray_400};
    // A box of the colour behind it at rest, which lets what lies behind show through under the pointer.
    const uint32_t behind = gui.frame().background;
    const ButtonColors colors{.background = {behind, 0, 0, behind}};

    ZoneRequest request = buttonRequest(
        gui, zone, size, {.kind = LookKind::RoundedBox, .cornerRadius = zone.cornerRadiusWith(0)}, colors);
    request.style.debugName = "DetailTab";
    gui._openZone(id, request, {}, ChildRecord::None);
    addIcon(gui, icon, content, size);
    if (hasText(label)) gui.add(Detail{.label = label, .color = content, .zone = {.size = smaller(size)}});
    return finishButton(gui, zone, std::nullopt);
}

} // namespace zgui
