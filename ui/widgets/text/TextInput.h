#pragma once

#include "ui/widgets/ZoneGui.h"

namespace zgui {

struct TextInputResult {
    /// The edit goes on; began in this frame; ended in this frame; was ended by Enter.
    bool editing = false, opened = false, closed = false, committed = false;
    bool inScope = false;
    /// A field that needs a double press was pressed once.
    bool pressed = false, pressedWithShift = false, pressedWithCommand = false;
    /// The edited text, while editing and in the frame that closes.
    std::string text;
};

/// A field of one line. Enter, Escape, Tab or a press outside ends its edit, and each of them keeps what was typed.
struct TextInput {
    enum class Style { ActionButton, Plain };
    enum class EditAction { SinglePress, DoublePress, None };
    /// What a frame did to the edit: `TextInputResult::opened` and `closed` report them.
    enum class Event { None, Open, Close };

    /// Shown and edited, and written whenever a key changes it.
    std::string* bind = nullptr;
    /// Shown and edited in place of a bound string.
    LocString text;
    /// Shown, unless editing, when the text is empty or `showValue` is set.
    LocString value;
    bool showValue = false;
    /// Shown faintly when there is nothing else.
    LocString placeholder;

    Style style = Style::ActionButton;
    EditAction editAction = EditAction::SinglePress;
    /// True starts the edit. False ends it, but only with EditAction::None.
    std::optional<bool> editRequest;
    Weight weight = Weight::Regular;
    /// Of a DoublePress field at rest.
    StateTokens color = contentOf(ColorToken::neutral_content_default);
    /// Otherwise Center if numeric, or Start.
    std::optional<Align> horizontal;
    bool stretchy = true;
    /// Kept for the screens that set it: the field joins its neighbours when its container is compact.
    bool compact = false;
    /// No background of its own.
    bool quiet = false;
    bool numeric = false;
    /// Ending the edit by a key closes the popover that the field is in.
    bool finishTriggersParent = false;
    int maxLength = 1024;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    TextInput& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    TextInputResult addTo(ZoneGui& gui, ZoneId id);
};

} // namespace zgui
