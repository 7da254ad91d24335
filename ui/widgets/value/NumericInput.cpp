#include "ui/widgets/value/NumericInput.h"

#include <algorithm>

#include "engine/core/Text.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Slider.h"

namespace zgui {
namespace {

double valueOf(const NumericInput& input) {
    if (const auto* integer = std::get_if<int32_t*>(&input.value)) return **integer;
    const auto* real = std::get_if<float*>(&input.value);
    return real ? **real : 0;
}

void store(const NumericInput& input, double value) {
    using Limits = std::numeric_limits<int32_t>;
    if (const auto* integer = std::get_if<int32_t*>(&input.value))
        **integer = static_cast<int32_t>(std::clamp<double>(value, Limits::min(), Limits::max()));
    if (const auto* real = std::get_if<float*>(&input.value)) **real = static_cast<float>(value);
}

double clamped(const NumericInput& input, double value) {
    return std::max(input.min, std::min(value, input.max));
}

const FormatFloat& formatterOf(const NumericInput& input) {
    return input.formatter                               ? *input.formatter
           : std::holds_alternative<float*>(input.value) ? *defaultFloatFormat
                                                         : *defaultIntFormat;
}

const ParseFloat& parserOf(const NumericInput& input) {
    return input.parser      ? *input.parser
           : input.formatter ? parserForDimension(input.formatter->dimension())
                             : parseWithoutUnits;
}

double stepped(const NumericInput& input, int direction) {
    const double value = valueOf(input);
    if (input.list.empty())
        return clamped(input, input.logarithmic ? std::ldexp(value, direction) : value + direction * input.step);

    // Compared as stored, since a float differs from the double that it was made from.
    const auto asStored = [&](double entry) {
        return std::holds_alternative<float*>(input.value) ? static_cast<float>(entry) : entry;
    };
    if (direction > 0) return *std::ranges::upper_bound(input.list.begin(), input.list.end() - 1, value, {}, asStored);
    return *(std::ranges::lower_bound(input.list.begin() + 1, input.list.end(), value, {}, asStored) - 1);
}

bool commitNumericText(const NumericInput& input, std::string_view text) {
    const float typed = parserOf(input).parse(replaceAll(text, "−", "-"));
    if (std::isnan(typed)) return false;
    const double inRange = clamped(input, typed);
    const double filtered = input.entryFilter ? input.entryFilter->apply(static_cast<float>(inRange)) : inRange;
    if (!std::isfinite(filtered)) return false;
    store(input, filtered);
    return true;
}

/// The content of the value button's popover. It closes only that popover, which may stand in another.
bool addEntryForm(ZoneGui& gui, const NumericInput& input) {
    Zone& panel = *gui.frame().result.zone;
    bool closes = false;
    {
        const auto header = gui.add(Row{.alignH = Align::Justify, .hugV = true});
        gui.add(Body{.label = hasText(input.popoverTitle) ? input.popoverTitle : input.label});
        closes |= gui.add(CloseButton{});
    }

    const FormatFloat& formatter = input.popoverFormatter ? *input.popoverFormatter : formatterOf(input);
    const std::string offered = textForEditing(static_cast<float>(valueOf(input)), formatter, parserOf(input));
    const TextInputResult field =
        gui.add(TextInput{.text = LocString::literal(offered), .editRequest = !panel.match, .zone = {.width = 80}});

    // The press on Ok also ends the edit, so its text is at hand only in that frame.
    const auto buttons = gui.add(Row{.alignH = Align::End, .hugV = true});
    closes |= gui.add(Button{.label = "Dialog.Cancel", .variant = Button::Variant::Secondary});
    const bool accepted = gui.add(Button{.label = "Dialog.Ok",
                                         .variant = Button::Variant::Accent,
                                         .activate = {.event = TriggerEvent::OnPrimaryPress}}) ||
                          field.committed;

    const bool changed = accepted && field.closed && field.text != offered;
    const bool stored = changed && commitNumericText(input, field.text);
    const bool escaped = field.closed && !accepted && !gui.input().primary.pressed;
    if (closes || escaped || (accepted && stored == changed)) gui.engine().setOpen(*panel.parent, false);
    return stored;
}

} // namespace

bool NumericInput::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    ZoneRequest request = zone.request();
    request.style.orient = Orient::Vertical;
    request.style.crossAlign = Align::Start;
    request.style.spacing = 4;
    request.style.stretch[0] = stretchy;
    gui.open(id, request, {.size = size});
    if (!compact && hasText(label)) gui.add(Body{.label = label, .zone = {.size = smaller(size)}});

    bool typed = false;
    ActionButton valueButton{.label = formatterOf(*this).format(static_cast<float>(valueOf(*this))), .stretchy = true};
    valueButton.zone.tooltip = compact && hasText(label) ? Tooltip{.title = label} : zone.tooltip;
    if (list.empty()) {
        valueButton.zone.popover =
            Popover{.content = [&] { typed = addEntryForm(gui, *this); },
                    .placement = Placement::BelowStart,
                    .open = opensOn(TriggerEvent::OnPrimaryRelease),
                    .close = closesOn(TriggerEvent::OnPrimaryOrSecondaryPress, TriggerLocation::Outside)};
    }

    int direction = 0;
    {
        const auto row = gui.add(Row{.compact = true});
        if (step != 0) direction -= gui.add(ActionButton{.icon = SvgIcon::Minus, .stretchy = stretchySteps});
        gui.add(valueButton);
        if (step != 0) direction += gui.add(ActionButton{.icon = SvgIcon::Plus, .stretchy = stretchySteps});
    }
    if (direction != 0) store(*this, stepped(*this, direction));
    gui.showPopups(zone);
    gui.end();
    return typed || direction != 0;
}

} // namespace zgui
