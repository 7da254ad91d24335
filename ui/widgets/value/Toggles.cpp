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

bool openToggleRow(ZoneGui& gui, ZoneId id, const ZoneParams& params, Align align, bool stretchy, const char* kind) {
    const Size size = gui.sizeOf(params);
    ZoneRequest request = params.request({0, kControlHeight[size]}, kWidgetDepth);
    ZoneStyle& style = request.style;
    style.debugName = kind;
    style.mainAlign = align;
    style.spacing = kToggleSpacing[size];
    style.stretch[0] = stretchy;
    style.hitMode = HitMode::Target;
    style.activate.event = gui.clickEvent();
    style.propagateTrigger = false;
    return gui.open(id, request, {.size = size}).triggered;
}

/// The box or the track, whose mark or knob eases towards `position`.
void addAtom(ZoneGui& gui, Vec2 dims, const ZoneLook& look, float position, bool emphasized) {
    const StateTokens& accent = look.kind == LookKind::Switch ? kSwitchAccent : kAccent;
    const StateTokens ink = position == 1 && emphasized ? accent : kNeutralContent;
    const ZoneStyle style{.minDims = dims,
                          .minDepth = kWidgetDepth,
                          .smoothing = 0.5f,
                          .background = gui.colors(position > 0 ? ink : kPaper),
                          .outline = gui.colors(ink),
                          .debugName = look.kind == LookKind::Switch ? "SwitchAtom" : "CheckboxAtom"};
    gui.leaf(ZoneGui::idOf(), {style, look}).zone->state.targetPosition.x = position;
}

void addLabel(ZoneGui& gui, const LocString& label, Size size) {
    if (hasText(label)) gui.add(Body{.label = label, .zone = {.size = smaller(size)}});
}

} // namespace

bool Checkbox::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    const bool triggered = openToggleRow(gui, id, zone, Align::Center, false, "Checkbox");
    if (value && triggered) *value = !*value && !indeterminate;

    const ZoneLook look{.kind = LookKind::Checkbox,
                        .cornerRadius = 4,
                        .content = StateColors::all(gui.color(emphasized ? static_white : gray_50))};
    addAtom(gui, Vec2(kAtomHeight[size]), look, indeterminate ? 0.5f : value && *value, emphasized);
    addLabel(gui, label, size);
    return finishButton(gui, zone, std::nullopt);
}

bool Switch::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    if (openToggleRow(gui, id, zone, Align::Justify, stretchy, "Switch") && value) *value = !*value;

    const bool on = value && *value;
    if (stretchy) addLabel(gui, label, size);
    addAtom(gui, {kTrackWidth[size], kAtomHeight[size]},
            {.kind = LookKind::Switch, .content = gui.colors(on ? kPaper : kNeutralContent)}, on, emphasized);
    if (!stretchy) addLabel(gui, label, size);
    return finishButton(gui, zone, std::nullopt);
}

} // namespace zgui
