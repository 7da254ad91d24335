#pragma once

#include "ui/widgets/ZoneGui.h"

namespace zgui {

/// An icon beside a field, which explains itself as soon as the pointer is on it.
struct Message {
    /// Screens give the kind by its number. The default kind shows the information mark as Info does; a number past
    /// Warning shows no icon, and the message still shows on hover.
    enum class Kind : int32_t { Default, Info, Help, Alert, Warning };

    Tooltip message;
    Kind kind = Kind::Default;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id);
};

/// A coloured light with a label.
struct Status {
    /// Screens give the variant by its number; a number past Negative lights the light gray.
    enum class Variant : int32_t { Informative, Neutral, Positive, Notice, Negative };

    LocString label;
    Variant variant = Variant::Informative;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// A title and a percentage over a bar. Gives true when its close button triggers.
struct Progress {
    LocString title, detail;
    float fraction = 0;
    bool closable = false;
    /// For a coloured or dark background.
    bool staticWhite = false;
    ZoneParams zone;

    bool addTo(ZoneGui& gui, ZoneId id) const;
};

} // namespace zgui
