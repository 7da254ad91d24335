#include "ui/widgets/value/NumericInput.h"

#include <algorithm>
#include <utility>

#include "engine/core/Text.h"
#include "ui/units/NumberText.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericKeypad.h"
#include "ui/widgets/value/Slider.h"

namespace zgui {
namespace {

/// Round the popover's content, in interface units: less than other popovers have, for the keypad's sake.
constexpr float kPopoverPadding = 2;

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
    if (input.list.empty()) {
        if (!input.logarithmic) return clamped(input, value + direction * input.step);
        // A whole number halves as a shift does, toward minus infinity: -5 becomes -3 as 5 becomes 2.
        if (std::holds_alternative<int32_t*>(input.value))
            return clamped(input, direction > 0 ? value * 2 : std::floor(value / 2));
        return clamped(input, std::ldexp(value, direction));
    }

    // Compared as stored, since a float differs from the double that it was made from.
    const auto asStored = [&](double entry) {
        return std::holds_alternative<float*>(input.value) ? static_cast<float>(entry) : entry;
    };
    // The buttons move the place in the list, by the step or doubling and halving it, in the list's own order, which
    // need not be the values' order; min and max bound the place. A value that is not listed first takes the place of
    // its neighbour in value.
    const auto last = static_cast<int32_t>(input.list.size()) - 1;
    int32_t index = 0;
    if (const auto listed = std::ranges::find(input.list, value, asStored); listed != input.list.end()) {
        index = static_cast<int32_t>(listed - input.list.begin());
        if (input.logarithmic)
            index = direction > 0 ? index << 1 : index >> 1;
        else
            index += direction * static_cast<int32_t>(input.step);
    } else if (direction > 0) {
        index = static_cast<int32_t>(
            std::ranges::upper_bound(input.list.begin(), input.list.end() - 1, value, {}, asStored) -
            input.list.begin());
    } else {
        index = static_cast<int32_t>(
            std::ranges::lower_bound(input.list.begin() + 1, input.list.end(), value, {}, asStored) -
            input.list.begin() - 1);
    }
    index = std::clamp(index, static_cast<int32_t>(input.min), static_cast<int32_t>(input.max));
    return input.list[size_t(std::clamp(index, 0, last))];
}

/// A key of the keypad: a digit's, or one that edits the number, or a blank that does nothing.
struct KeypadKey {
    LocId label;
    SvgIcon icon = SvgIcon::None;
    std::optional<NumericKeypad::Key> key;
    char32_t digit = U'0';
};

using Key = NumericKeypad::Key;
/// Four to a row. The decimal key shows "." whatever the language writes.
const KeypadKey kKeypadKeys[] = {{"@7", SvgIcon::None, Key::Digit, U'7'}, {"@8", SvgIcon::None, Key::Digit, U'8'},
                                 {"@9", SvgIcon::None, Key::Digit, U'9'}, {"@"},
                                 {"@4", SvgIcon::None, Key::Digit, U'4'}, {"@5", SvgIcon::None, Key::Digit, U'5'},
                                 {"@6", SvgIcon::None, Key::Digit, U'6'}, {"@"},
                                 {"@1", SvgIcon::None, Key::Digit, U'1'}, {"@2", SvgIcon::None, Key::Digit, U'2'},
                                 {"@3", SvgIcon::None, Key::Digit, U'3'}, {"", SvgIcon::ArrowLeft, Key::Backspace},
                                 {"@±", SvgIcon::None, Key::Sign},        {"@0", SvgIcon::None, Key::Digit, U'0'},
                                 {"@.", SvgIcon::None, Key::Decimal},     {"", SvgIcon::Cancel, Key::Clear}};
constexpr int kKeypadColumns = 4;
constexpr float kKeypadSpacing = 4;
constexpr float kFieldWidth = 80;

/// What the open popover types with. One numeric field's popover is open at a time, and its keypad's number lasts
/// until the next one opens.
struct EntryState {
    /// The field being drawn, from the popup's bind to its finish.
    const NumericInput* input = nullptr;
    /// A typed value was stored while the field was drawn.
    bool committed = false;
    /// Fixed as the popover opens: there was no keyboard to type with.
    bool keypadMode = false;
    NumericKeypad keypadText;
    /// A press beside the field, such as the second press of a double click on the value, ended its edit while the
    /// popover stayed open: the field takes the keys again in the next frame.
    bool refocus = false;
};

EntryState& entryState() {
    static EntryState state;
    return state;
}

bool commitTo(const NumericInput& input, std::string_view text) {
    const float typed = parserOf(input).parse(replaceAll(text, "−", "-"));
    if (std::isnan(typed)) return false;
    const double inRange = clamped(input, typed);
    const double filtered = input.entryFilter ? input.entryFilter->apply(static_cast<float>(inRange)) : inRange;
    if (!std::isfinite(filtered)) return false;
    store(input, filtered);
    return true;
}

/// The keypad types only the number, which means what it did in the field: it is read in the unit that was shown.
std::string keypadEntry(const NumericKeypad& number, std::string_view shown, const FormatFloat& formatter,
                        const ParseFloat& parser) {
    const std::string_view unit = splitNumberAndUnit(shown, parser.punctuation()).unit;
    if (unit.empty() || !findUnit(formatter.dimension(), unit)) return number.utf8();
    return fmt::format("{} {}", number.utf8(), unit);
}

/// Adds the keys, which edit the number as they are pressed.
void addKeypad(ZoneGui& gui, NumericKeypad& number) {
    const auto keys = gui.add(Table{.columns = kKeypadColumns, .spacing = kKeypadSpacing});
    ZoneId id = ZoneGui::idOf();
    for (const KeypadKey& key : kKeypadKeys) {
        const bool pressed = gui.add(ActionButton{.icon = key.icon,
                                                  .label = key.label,
                                                  .stretchy = true,
                                                  .zone = {.id = id++, .enabled = key.key.has_value()}});
        if (pressed && key.key) number.press(*key.key, key.digit);
    }
}

/// The content of the value button's popover: a field that takes the keys, or without a keyboard a keypad. It closes
/// only that popover, which may stand in another.
bool addEntryForm(ZoneGui& gui, const NumericInput& input) {
    Zone& panel = *gui.frame().result.zone;
    const bool opening = !panel.match;
    EntryState& state = entryState();
    bool closes = false;
    {
        const auto header = gui.add(Row{.alignH = Align::Justify, .hugV = true});
        gui.add(Body{.label = hasText(input.popoverTitle) ? input.popoverTitle : input.label});
        closes |= gui.add(CloseButton{});
    }

    const FormatFloat& formatter = input.popoverFormatter ? *input.popoverFormatter : formatterOf(input);
    const std::string currentText = textForEditing(static_cast<float>(valueOf(input)), formatter, parserOf(input));
    if (opening) {
        state.keypadMode = !gui.input().keyboard;
        const NumberSeparators separators = numberSeparators(parserOf(input).punctuation());
        state.keypadText.reset(currentText, separators.decimalPoint, separators.grouping);
        state.refocus = false;
    }
    TextInputResult field;
    if (state.keypadMode) {
        gui.add(TextInput{.text = LocString::literal(state.keypadText.utf8()),
                          .editAction = TextInput::EditAction::None,
                          .zone = {.width = kFieldWidth}});
        addKeypad(gui, state.keypadText);
    } else {
        field = gui.add(TextInput{.text = LocString::literal(currentText),
                                  .editRequest = opening || std::exchange(state.refocus, false),
                                  .zone = {.width = kFieldWidth}});
    }

    // The press on Ok also ends the edit, so its text is at hand only in that frame.
    const auto buttons = gui.add(Row{.alignH = Align::End, .hugV = true});
    closes |= gui.add(Button{.label = "Dialog.Cancel", .variant = Button::Variant::Secondary});
    const bool accepted = gui.add(Button{.label = "Dialog.Ok",
                                         .variant = Button::Variant::Accent,
                                         .activate = {.event = TriggerEvent::OnPrimaryPress}}) ||
                          field.committed;

    if (state.keypadMode) {
        // A number that reads as none keeps the popover open, and the value as it was.
        const bool stored =
            accepted && commitNumericText(keypadEntry(state.keypadText, currentText, formatter, parserOf(input)));
        if (closes || stored) gui.engine().setOpen(*panel.parent, false);
        return stored;
    }
    const bool changed = accepted && field.closed && field.text != currentText;
    const bool stored = changed && commitNumericText(field.text);
    const bool escaped = field.closed && !accepted && !gui.input().primary.pressed;
    const bool stays = !(closes || escaped || (accepted && stored == changed));
    if (!stays) gui.engine().setOpen(*panel.parent, false);
    state.refocus = stays && field.closed && !accepted;
    return stored;
}

} // namespace

bool commitNumericText(std::string_view text) {
    const NumericInput* input = entryState().input;
    return input && commitTo(*input, text);
}

void installNumericInputPopup() {
    entryState() = {};
    NumericInputPopup popup(
        [](const NumericInput& input) {
            EntryState& state = entryState();
            state.input = &input;
            state.committed = false;
        },
        [] {
            EntryState& state = entryState();
            if (state.input) state.committed = addEntryForm(gui(), *state.input);
        },
        [] {
            EntryState& state = entryState();
            state.input = nullptr;
            return std::exchange(state.committed, false);
        });
    popup.popover.padding = Insets::all(kPopoverPadding);
    gui().setNumericInputPopup(std::move(popup));
}

bool NumericInput::addTo(ZoneGui& gui, ZoneId id) const {
    const Size size = gui.sizeOf(zone);
    ZoneRequest request = gui.frame().applyParams(zone);
    request.style.debugName = "NumericInput";
    request.style.orient = Orient::Vertical;
    request.style.crossAlign = Align::Start;
    request.style.spacing = 4;
    request.style.stretch[0] = stretchy;
    gui._openZone(id, request, {.size = size});
    if (!compact && hasText(label)) gui.add(Body{.label = label, .zone = {.size = smaller(size)}});

    ActionButton valueButton{.label = formatterOf(*this).format(static_cast<float>(valueOf(*this))), .stretchy = true};
    // The button stands for the field, so it shows the field's tooltip for the field's state.
    const Tooltip* fieldTooltip = zone.currentTooltip();
    if (compact && hasText(label))
        valueButton.zone.tooltip = Tooltip{.title = label};
    else if (fieldTooltip)
        valueButton.zone.tooltip = *fieldTooltip;
    // A field with a list of values is never typed into.
    NumericInputPopup* popup = list.empty() ? gui.numericInputPopup() : nullptr;
    if (popup) {
        popup->bind(*this);
        // A click on the value opens it below the value, and a press elsewhere closes it.
        Popover& popover = valueButton.zone.popover.emplace(popup->popover);
        popover.placement = Placement::BelowStart;
        popover.open = opensOn(TriggerEvent::OnPrimaryRelease);
        popover.close = closesOn(TriggerEvent::OnPrimaryOrSecondaryPress, TriggerLocation::Outside);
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
    const bool typed = popup && popup->finish();
    return typed || direction != 0;
}

} // namespace zgui
