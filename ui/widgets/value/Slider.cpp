/*
 * Builds a slider from a draggable track, a label and a value that can be typed. Slider::addTo
 * opens the outer zone, addParts places the track and the text in it, and the flags of both are
 * merged into one result. Dragging goes through the mapping and the snap, typing through the
 * parser, the range and the entry filter; both write to the same bound float. With a pending cell
 * and updates on release, the whole slider works on that cell first and the bound float is written
 * when the user lets go.
 */
#include "ui/widgets/value/Slider.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"

namespace zgui {
namespace {

using enum ColorToken;

constexpr SizeRow kStackedHeight{0, 0, 36, 42, 48, 58, 68}, kStackedPadding{0, 0, 1, 2, 2, 4, 6};
constexpr SizeRow kSliderSpacing{0, 0, 3, 4, 5, 6, 7}, kTrackHeight{0, 0, 14, 18, 20, 22, 24};
constexpr float kDefaultTrackWidth = 128;

// Ranges of exactly 0 to 1 or -1 to 1 count as shares, which are shown in percent unless the
// slider has its own formatter.
bool isShare(const Slider& slider) {
    return slider.max == 1 && (slider.min == 0 || slider.min == -1);
}

const FormatFloat& formatterOf(const Slider& slider) {
    return slider.formatter ? *slider.formatter : isShare(slider) ? formatPercentInteger : formatDecimal;
}

const ParseFloat& parserOf(const Slider& slider) {
    if (slider.parser) return *slider.parser;
    // What is shown in percent is typed in percent.
    const FormatFloat* formatter = &formatterOf(slider);
    // Compared by address: only these two formatter objects select the percent parser, and a
    // different formatter is matched by its dimension.
    if (formatter == &formatPercent || formatter == &formatPercentInteger) return parsePercent;
    return slider.formatter ? parserForDimension(slider.formatter->dimension()) : parseWithoutUnits;
}

/// NaN when it is to be ignored.
float intoRange(float value, const Slider& slider) {
    const float span = slider.max - slider.min, inRange = std::max(slider.min, std::min(value, slider.max));
    if (std::isnan(value)) return value;
    switch (slider.wrap) {
        case DragWrap::Clamp: return inRange;
        case DragWrap::Repeat:
            // std::fmod keeps the sign of its first argument, so a value below the minimum needs
            // one span more. In a range of 0 to 360, 370 becomes 10, and -30 becomes -30 + 360 =
            // 330.
            return slider.min + std::fmod(value - slider.min, span) + (value < slider.min ? span : 0);
        case DragWrap::Inside: return value == inRange ? value : NAN;
        case DragWrap::Unclamped: return value;
    }
    MORVANE_FAIL("Unknown wrap mode.");
    return NAN;
}

/// Wide enough for its text, so that a length with its unit is not cut off.
float valueFieldWidth(ZoneGui& gui, const LocString& text, Size size) {
    // A text 40.5 wide gives 41 + 16 = 57, while one 20 wide stays at the least width of 48.
    constexpr float kLeastWidth = 48, kAroundText = 16;
    return std::max(
        kLeastWidth,
        std::ceil(gui.engine().measurer().measure(text.text(), {.size = kBodyFont[smaller(size)]}, 0).x) + kAroundText);
}

ZoneFlags addValueText(ZoneGui& gui, const Slider& slider, Size size) {
    const float value = slider.value ? *slider.value : 0;
    const LocString shown = slider.valueText.empty() ? formatterOf(slider).format(value) : slider.valueText;
    if (!slider.editable || !slider.value) {
        gui.add(Body{.label = shown,
                     .horizontal = Align::End,
                     .zone = {.size = smaller(size), .width = 3 * kBodyFont[smaller(size)]}});
        return {};
    }

    const ParseFloat& parser = parserOf(slider);
    // Kept to compare with the text when the field closes. It may use another formatter than the
    // shown value, for instance one with more decimals.
    const std::string offered =
        textForEditing(value, slider.editFormatter ? *slider.editFormatter : formatterOf(slider), parser);
    const TextInputResult field = gui.add(
        TextInput{.text = LocString::literal(offered),
                  .value = shown,
                  .showValue = true,
                  .horizontal = Align::End,
                  .stretchy = slider.labelStyle == Slider::LabelStyle::Top,
                  .quiet = true,
                  .zone = {.size = size, .width = valueFieldWidth(gui, shown, size), .height = kTrackHeight[size]}});
    // A text that was only looked at must not round the value.
    if (field.closed && field.text != offered) {
        const float typed = intoRange(parser.parse(field.text), slider);
        // The filter runs after the range, so its result is not clamped again. A text that is no
        // number, or that intoRange rejects, arrives as NaN and leaves the value alone.
        const float filtered = std::isnan(typed) ? typed : slider.entryFilter->apply(typed);
        if (std::isfinite(filtered)) *slider.value = filtered;
    }
    return {.pressed = field.opened, .released = field.closed, .held = field.editing, .triggered = field.closed};
}

ZoneFlags addParts(ZoneGui& gui, const Slider& slider, Size size) {
    // The atom holds a pointer to the value, not a copy, so a track added after the text already
    // shows a number typed in this frame.
    SliderAtom atom{slider.value,
                    {slider.min, slider.max, slider.logarithmic, slider.remap},
                    slider.snap,
                    slider.updatePolicy,
                    {.size = size, .width = slider.trackWidth}};
    ZoneFlags track, text;
    {
        const auto row = gui.add(Row{.alignH = Align::Justify});
        if (hasText(slider.label)) gui.add(Body{.label = slider.label, .zone = {.size = smaller(size)}});
        if (slider.labelStyle == Slider::LabelStyle::Side) {
            const auto beside = gui.add(Row{.hugH = slider.trackWidth > 0 || hasText(slider.label), .hugV = true});
            track = gui.add(atom);
            text = addValueText(gui, slider, size);
        } else {
            text = addValueText(gui, slider, size);
        }
    }
    if (slider.labelStyle == Slider::LabelStyle::Top) track = gui.add(atom);

    // The caller sees one control, whether the track or the text field was used.
    track.pressed |= text.pressed;
    track.released |= text.released;
    track.held |= text.held;
    track.triggered |= text.triggered;
    return track;
}

// The cell has to live on between frames, since `active` carries over whether the slider was held
// in the previous one. The slider is a copy, so pointing it at the cell does not touch the
// caller's.
ZoneFlags addThroughPendingCell(ZoneGui& gui, ZoneId id, Slider slider) {
    PendingFloat& cell = *slider.pending;
    float* bound = slider.value;
    // Follows the bound value only while idle; during a drag it would undo the movement.
    if (!cell.active) cell.value = bound ? *bound : 0;
    slider.value = &cell.value;
    // Lets the cell move in every frame of the drag, and keeps addTo from coming back here without
    // end.
    slider.updatePolicy = UpdatePolicy::Continuous;

    ZoneFlags flags = slider.addTo(gui, id);
    // Held for three frames and then let go, the slider reports nothing in those three and
    // triggers once in the fourth, when the bound value is written.
    flags.triggered = !flags.held && (flags.triggered || cell.active);
    if (flags.triggered && bound) *bound = cell.value;
    cell.active = flags.held;
    return flags;
}

} // namespace

std::string textForEditing(float value, const FormatFloat& formatter, const ParseFloat& parser) {
    std::string text = formatter.format(value).text();
    // The offered text must be readable by the parser that gets it back, so a parser with a
    // decimal point gets its punctuation, whatever the formatter wrote.
    if (numberSeparators(parser.punctuation()).decimalPoint == U'.') convertToUSPunctuation(text);
    return text;
}

ZoneFlags SliderAtom::addTo(ZoneGui& gui, ZoneId id) const {
    const float height = kTrackHeight[gui.sizeOf(zone)];
    ZoneRequest request = gui.frame().applyParams(zone, {kDefaultTrackWidth, height}, kWidgetDepth);
    request.look = {.kind = LookKind::Slider,
                    .content = StateColors::all(gui.color(gray_300)),
                    .secondContent = gui.frame().background};
    ZoneStyle& style = request.style;
    style.debugName = "SliderAtom";
    style.hitMode = HitMode::Target;
    style.activate.event = TriggerEvent::OnPrimaryRelease;
    style.propagateTrigger = false;
    style.stretch[0] = true;
    style.background = gui.colors({gray_700, gray_700, gray_700, disabled_background});
    style.outline = gui.colors({gray_800, gray_900, gray_1000, disabled_content});

    ZoneResult result = gui.leaf(id, request);
    // Continuous updates trigger in each frame that the track is held, the others only in the
    // frame of the release. The value is written below only when this is set.
    result.triggered |=
        result.zone->enabled && (updatePolicy == UpdatePolicy::Continuous ? result.held : result.released);
    if (!value) return gui.flagsOf(result);

    // The handle's centre stays half a track height away from each end, so a track 20 high is
    // inset by 10.
    const std::optional<Vec2> position = ZoneGui::_dragValues(
        result, {mapping.positionOf(*value), 0}, {.handleInset = Vec2(height / 2), .grabReach = Vec2(height / 2)});
    // The exact ends skip the snap and so stay within reach: with a snap to multiples of 3 in a
    // range of 0 to 10, 10 is kept and does not become 9.
    if (const std::optional<float> dragged = position && result.triggered ? mapping.valueAt(position->x) : std::nullopt)
        *value = snap && *dragged != mapping.min && *dragged != mapping.max ? snap->apply(*dragged) : *dragged;
    return gui.flagsOf(result);
}

ZoneFlags Slider::addTo(ZoneGui& gui, ZoneId id) {
    // Comes before anything is changed or opened, because the copy runs through this method again
    // and opens the zone itself.
    if (pending && updatePolicy == UpdatePolicy::OnRelease) return addThroughPendingCell(gui, id, *this);

    const Size size = gui.sizeOf(zone);
    const bool stacked = labelStyle == LabelStyle::Top;
    if (stacked) zone.padding = Insets::symmetric(0, kStackedPadding[size]);
    ZoneRequest request = gui.frame().applyParams(zone, {0, (stacked ? kStackedHeight : kControlHeight)[size]});
    ZoneStyle& style = request.style;
    style.debugName = "Slider";
    style.orient = Orient::Vertical;
    style.mainAlign = Align::Center;
    style.spacing = kSliderSpacing[size];
    style.hitMode = HitMode::Backing;
    style.stretch[0] = stretchy;

    gui._openZone(id, request);
    const ZoneFlags flags = addParts(gui, *this, size);
    gui.showPopups(zone);
    gui.end();
    return flags;
}

} // namespace zgui
