#pragma once

#include "ui/widgets/ZoneGui.h"

namespace zgui {

/// Whether a label shows anything.
inline bool hasText(const LocString& label) {
    return !label.empty() && *label.text() != '\0';
}

/// Running text.
struct Body {
    LocString label;
    Weight weight = Weight::Regular;
    StateTokens color = contentOf(ColorToken::neutral_content_default);
    bool stretchy = false;
    Align horizontal = Align::Start;
    /// Of the text across its zone.
    Align vertical = Align::Center;
    std::optional<TextSelection> selection;
    ZoneParams zone;

    ZoneResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// Small secondary text.
struct Detail {
    LocString label;
    StateTokens color = StateTokens::all(ColorToken::neutral_subdued_content_default);
    bool stretchy = false;
    Align horizontal = Align::Start;
    /// Sets the letters a little apart, for capitals.
    bool spaced = false;
    /// Kept for the screens that set it; small text is always drawn in the regular face.
    Weight weight = Weight::Medium;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// Large bold text; `ZoneGui::addTitle` shows it at about the body's size instead, as on buttons and over sections. A
/// Regular weight draws in the bold face and a Bold one in the heavier face; no other weight is for it.
struct Heading {
    LocString label;
    Weight weight = Weight::Regular;
    StateTokens color = contentOf(ColorToken::neutral_content_default);
    bool stretchy = false;
    Align horizontal = Align::Start;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// The text if it fits `maxWidth` in the theme's detail font, or else a beginning of it with the suffix, or the suffix.
std::string truncateTextToWidth(std::string_view text, std::string_view suffix, float maxWidth);

} // namespace zgui
