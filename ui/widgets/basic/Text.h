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
    FontWeight weight = FontWeight::Regular;
    StateTokens color = contentOf(ColorToken::neutral_content_default);
    bool stretchy = false;
    Align horizontal = Align::Start;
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
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// Large bold text.
struct Heading {
    LocString label;
    bool extraBold = false;
    StateTokens color = contentOf(ColorToken::neutral_content_default);
    bool stretchy = false;
    Align horizontal = Align::Start;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// Bold text of about the body's size, as on buttons and over sections.
struct Title {
    LocString label;
    bool extraBold = false;
    StateTokens color = contentOf(ColorToken::neutral_content_default);
    bool stretchy = false;
    Align horizontal = Align::Start;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// The text if it fits `maxWidth` in the theme's detail font, or else a beginning of it with the suffix, or the suffix.
std::string truncateTextToWidth(std::string_view text, std::string_view suffix, float maxWidth);

} // namespace zgui
