/*
 * Builds a one-line field each frame: it opens a zone that may be in its editing state, feeds that
 * frame's pointer and keys to the gui's `TextEditor`, and then adds the text as a child. The
 * zone's open state is the edit state, so opening and closing triggers begin and end an edit, and
 * an outcome from the editor closes the zone in turn. Pointer positions are found in the previous
 * frame's layout, so they are applied before the new keys. The editor's text is drawn while the
 * zone is open, otherwise the field's text, value or placeholder.
 */
#include "ui/widgets/text/TextInput.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {
namespace {

using enum ColorToken;
using EditAction = TextInput::EditAction;

constexpr float kDefaultWidth = 48;

Align alignmentOf(const TextInput& field) {
    return field.horizontal.value_or(field.numeric ? Align::Center : Align::Start);
}

// Writes border, padding and margin into the field's own zone parameters, which must happen before
// `applyParams` reads them.
ZoneRequest requestFor(ZoneGui& gui, TextInput& field, Size size) {
    const bool boxed = field.style == TextInput::Style::ActionButton;
    field.zone.border = Insets::all(boxed ? 1 : 0);
    field.zone.padding = Insets::symmetric(boxed ? kActionEdgePadding[size] : 0, 0);
    if (!boxed) field.zone.margin = {};

    ZoneRequest request =
        gui.frame().applyParams(field.zone, {kDefaultWidth, boxed ? kControlHeight[size] : 0}, kWidgetDepth);
    request.look = {.kind = LookKind::RoundedBox, .cornerRadius = controlCornerRadius(size, gui.frame().inHeadset)};
    ZoneStyle& style = request.style;
    style.debugName = "TextInput";
    style.depthStart = DepthStart::Front;
    joinNeighbours(gui, style);
    style.propagateTrigger = false;
    style.stretch[0] = field.stretchy;
    style.requestedOpen = field.editRequest;
    // A field without an edit action gets no triggers, and here `editRequest` passes through
    // whole, so false closes it as well.
    if (field.editAction == EditAction::None) return request;

    style.hitMode = HitMode::Target;
    style.open = opensOn(TriggerEvent::Manual | TriggerEvent::OnPrimaryPress);
    // While an edit is requested, one press is enough even for a DoublePress field.
    if (field.editAction == EditAction::DoublePress && !field.editRequest.value_or(false)) style.open.pressCount = 2;
    style.close = closesOn(TriggerEvent::OnPrimaryOrSecondaryPress, TriggerLocation::Outside);
    // A false request is dropped here; passed on, it would ask for closing in each frame and work
    // against an edit begun by a press.
    if (!field.editRequest.value_or(false)) style.requestedOpen.reset();
    return request;
}

void colorField(ZoneGui& gui, ZoneStyle& style, const TextInput& field, bool editing) {
    // A field that cannot be edited by pressing counts as quiet, and so has no background even
    // while a request holds it open.
    const bool quiet = field.quiet || field.editAction == EditAction::None;
    const bool looksEditable = !quiet && (editing || field.editAction == EditAction::SinglePress);
    const uint32_t paper = gui.color(gray_25);
    style.background = looksEditable ? StateColors{paper, paper, paper, gui.tint(static_white, 0.1f)} : StateColors{};

    // The background is already set at this point, so a plain field can have one but gets no
    // outline.
    if (field.style == TextInput::Style::Plain) return;
    if (editing)
        style.outline = gui.colors(quiet ? StateTokens{gray_500, gray_600, gray_600, gray_200}
                                         : StateTokens{gray_900, gray_900, gray_900, disabled_background});
    else if (looksEditable)
        style.outline = gui.colors({gray_500, gray_600, gray_700, disabled_background});
}

/// The gap between characters that is nearest the pointer, in the text as it was last laid out.
int positionUnderPointer(ZoneGui& gui, const Zone& field) {
    // The previous frame's zone for this field, whose first child is the text that `addText` put
    // there. `_editText` comes here only when the field was open before, so what was laid out is
    // the editor's text.
    const Zone& shown = *field.match->firstChild;
    const int length = gui.textEditor().length();
    const std::string text = gui.textEditor().text();
    const auto advance = [&](int count) { return gui.engine().measurer().advance(text, shown.text.style, count); };

    // Text wider than the box leaves no spare width, and so no indent whatever the alignment.
    const float spare = std::max(0.f, shown.innerBox().width() - advance(length));
    const float indent = shown.style.mainAlign == Align::End      ? spare
                         : shown.style.mainAlign == Align::Center ? spare / 2
                                                                  : 0;
    // Turns the pointer into a distance from the start of the text: the box's edge and the indent
    // are taken off, and the part scrolled out of view is added.
    const float x = field.state.pointer.x - shown.innerBox().min.x - indent + shown.state.textScroll;

    int low = 0;
    // Bisects for the first character whose middle lies right of `x`; the gap before it is the
    // answer, or `length` if there is none. With characters 10 wide, 14 gives gap 1 and 16 gives
    // gap 2, as the second character's middle is at 15. `middle` stays below `length`, so `middle
    // + 1` is a valid count.
    for (int high = length; low < high;) {
        const int middle = (low + high) / 2;
        if (x < (advance(middle) + advance(middle + 1)) / 2)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void addText(ZoneGui& gui, const TextInput& field, Size size, bool editing) {
    Body body{
        .weight = field.weight, .stretchy = true, .horizontal = alignmentOf(field), .zone = {.size = smaller(size)}};
    body.zone.height = kBodyFont[smaller(size)];
    // While editing, the text must not be shortened, since cursor and selection count positions in
    // the whole of it.
    body.zone.overflow = editing ? Overflow::Clip : Overflow::Truncate;
    if (editing) {
        body.label = LocString::literal(gui.textEditor().text());
        body.selection = gui.textEditor().selection();
    } else {
        // Falls back in steps: the text, then the value, then the placeholder if the chosen one is
        // empty.
        body.label = hasText(field.text) && !field.showValue ? field.text : field.value;
        body.color = field.editAction == EditAction::DoublePress ? field.color : kNeutralContent;
        if (!hasText(body.label)) {
            body.label = field.placeholder;
            // Quieter than a value, yet as readable as any other text.
            body.color = StateTokens::all(neutral_subdued_content_default);
        }
    }
    gui.add(body);
}

} // namespace

TextEditor::Outcome ZoneGui::_editText(const TextInput& field, const ZoneResult& result) {
    TextEditor& editor = textEditor();
    const ZoneState& state = result.zone->state;
    if (!result.wasOpen) {
        // A bound string is edited even when empty. An unbound empty text starts the edit from
        // `value` instead.
        const LocString& text = field.bind || !field.text.empty() ? field.text : field.value;
        editor.reset(text.text(), {field.maxLength, field.numeric});
    } else if (result.pressed) {
        // In the opening frame this branch is not reached, so the press that began the edit leaves
        // everything selected.
        editor.press(positionUnderPointer(*this, *result.zone), state.clickCount);
    } else if (result.held && state.pointer != state.primaryPressPoint) {
        editor.drag(positionUnderPointer(*this, *result.zone), state.clickCount);
    }

    // Must follow the pointer handling, because typing changes the text that the old layout was
    // measured for. A field disabled during its edit ends it and ignores the frame's keys.
    const TextEditor::Outcome outcome = result.zone->enabled ? editor.type(input()) : TextEditor::Outcome::End;
    // Runs for an ending outcome too, so characters typed in the same frame before Enter or Escape
    // reach the bound string.
    if (field.bind && !input().typed.empty()) *field.bind = editor.text();
    return outcome;
}

TextInputResult TextInput::addTo(ZoneGui& gui, ZoneId id) {
    const Size size = gui.sizeOf(zone);
    // Copied before anything else, so that drawing and editing can read `text` whether or not a
    // string is bound.
    if (bind) text = LocString::literal(*bind);
    const ZoneResult field = gui._openZone(id, requestFor(gui, *this, size));
    colorField(gui, field.zone->style, *this, field.open);
    if (!field.zone->enabled && editAction != EditAction::None) gui.holdKeysForDisabledField(field);

    // `opened` and `closed` can both be true in one frame, when a key that ends the edit arrives
    // as the field opens.
    TextInputResult result{.editing = field.open, .opened = field.open && !field.wasOpen, .inScope = field.inScope};
    if (field.open) {
        const TextEditor::Outcome outcome = gui._editText(*this, field);
        result.text = gui.textEditor().text();
        result.editing = outcome == TextEditor::Outcome::Continue;
        result.committed = outcome == TextEditor::Outcome::Commit;
    } else if (field.wasOpen) {
        result.text = gui.textOfLastFrame();
    }
    // Passes `field.open` and not `result.editing`: in the frame in which a key ends the edit, the
    // editor's text is still the one to show.
    addText(gui, *this, size, field.open);

    result.closed = !result.editing && (field.open || field.wasOpen);
    // The press that opens the edit is not reported, because `editing` is then true.
    result.pressed = editAction == EditAction::DoublePress && field.pressed && !result.editing;
    result.pressedWithShift = result.pressed && gui.input().shiftDown;
    result.pressedWithCommand = result.pressed && gui.input().commandDown;
    if (result.editing) {
        gui.markEditingText();
    } else {
        // `field.open` is still true here when the editor ended the edit, but not when a press
        // outside closed the zone, so such a press does not trigger the parent.
        field.zone->childTriggered |= field.open && finishTriggersParent;
        // The editor's outcome does not close the zone by itself; without this call the field
        // would be open again in the next frame.
        gui.engine().setOpen(*field.zone, false);
        if (const Tooltip* tooltip = zone.currentTooltip()) gui.showPopups({.tooltip = *tooltip});
    }
    gui.end();
    return result;
}

} // namespace zgui
