#include "ui/widgets/value/Toggles.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

using enum ColorToken;

constexpr SizeRow kToggleSpacing{0, 0, 8, 9, 10, 11, 13};
constexpr SizeRow kAtomHeight{0, 0, 11, 12, 14, 16, 18}, kTrackWidth{0, 0, 20, 23, 26, 29, 33};
constexpr StateTokens kPaper = StateTokens::all(gray_25);
constexpr StateTokens kAccent{accent_background_default, accent_background_hover, accent_background_down,
                              disabled_content};
/// A track that is on but cannot be switched fades as a background does.
constexpr StateTokens kSwitchAccent{accent_background_default, accent_background_hover, accent_background_down,
                                    disabled_background};

bool openToggleRow(ZoneGui& gui, ZoneId id, const ZoneParams& params, Align align, bool stretchy, const char* kind,
                   ChildRecord record) {
    const Size size = gui.sizeOf(params);
    ZoneRequest request = gui.frame().applyParams(params, {0, kControlHeight[size]}, kWidgetDepth);
    ZoneStyle& style = request.style;
    style.debugName = kind;
    style.mainAlign = align;
    style.spacing = kToggleSpacing[size];
    style.stretch[0] = stretchy;
    style.hitMode = HitMode::Target;
    style.activate.event = gui.clickEvent();
    style.propagateTrigger = false;
    return gui._openZone(id, request, {.size = size}, record).triggered;
}

/// A box or a track, as a target of its own whose mark or knob eases towards `position`. Inside a row, the row keeps
/// the pointer.
ZoneResult addAtom(ZoneGui& gui, ZoneId id, const ZoneParams& params, Vec2 dims, const ZoneLook& look, float position,
                   const StateTokens& fill, const StateTokens& outline) {
    ZoneRequest request = gui.frame().applyParams(params, dims, kWidgetDepth);
    request.look = look;
    ZoneStyle& style = request.style;
    style.hitMode = HitMode::Target;
    style.activate.event = gui.clickEvent();
    style.propagateTrigger = false;
    style.smoothing = 0.5f;
    style.background = gui.colors(fill);
    style.outline = gui.colors(outline);
    style.debugName = look.kind == LookKind::Switch ? "SwitchAtom" : "CheckboxAtom";
    const ZoneResult made = gui.leaf(id, request);
    made.zone->state.targetPosition.x = position;
    return made;
}

void addLabel(ZoneGui& gui, const LocString& label, Size size) {
    if (hasText(label)) gui.add(Body{.label = label, .zone = {.size = smaller(size)}});
}

} // namespace

bool CheckboxAtom::addTo(ZoneGui& gui, ZoneId id) const {
    const ZoneLook look{.kind = LookKind::Checkbox, .cornerRadius = 4, .content = StateColors::all(gui.color(gray_50))};
    // A mixed box holds its value on while it shows the half mark, so that a click on it always turns it off.
    if (value && indeterminate) *value = true;
    const float shown = indeterminate ? 0.5f : value && *value;
    const bool triggered = addAtom(gui, id, zone, {24, 24}, look, shown, fill, outline).triggered;
    if (value && triggered) *value = !*value;
    return triggered;
}

void SwitchAtom::addTo(ZoneGui& gui, ZoneId id) const {
    const ZoneLook look{.kind = LookKind::Switch, .content = gui.colors(knob)};
    const ZoneResult made = addAtom(gui, id, zone, {48, 24}, look, value && *value, track, trackOutline);
    // The knob sets out for the new side in the frame of the click.
    if (value && made.triggered) made.zone->state.targetPosition.x = *value = !*value;
}

bool Checkbox::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    // The box shows the value as it stood before this frame's click; the mark eases to the new one from the next.
    const bool ticked = value && *value;
    const StateTokens& ink = ticked && emphasized ? kAccent : kNeutralContent;
    const bool triggered = openToggleRow(gui, id, zone, Align::Center, false, "Checkbox", ChildRecord::None);
    gui.add(CheckboxAtom{.value = value,
                         .fill = ticked || indeterminate ? ink : kPaper,
                         .outline = ink,
                         .indeterminate = indeterminate,
                         .zone = {.width = kAtomHeight[size], .height = kAtomHeight[size]}});
    if (value && triggered) *value = !*value;
    addLabel(gui, label, size);
    return finishButton(gui, zone, std::nullopt);
}

bool Switch::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    // A caller may ask whether the pointer is on the switch, which is no neighbour of the buttons after it.
    if (openToggleRow(gui, id, zone, Align::Justify, stretchy, "Switch", ChildRecord::Pointer) && value)
        *value = !*value;

    const bool on = value && *value;
    const StateTokens& ink = on && emphasized ? kSwitchAccent : kNeutralContent;
    if (stretchy) addLabel(gui, label, size);
    gui.add(SwitchAtom{.value = value,
                       .track = on ? ink : kPaper,
                       .trackOutline = ink,
                       .knob = on ? kPaper : kNeutralContent,
                       .zone = {.width = kTrackWidth[size], .height = kAtomHeight[size]}});
    if (!stretchy) addLabel(gui, label, size);
    return finishButton(gui, zone, std::nullopt);
}

} // namespace zgui
