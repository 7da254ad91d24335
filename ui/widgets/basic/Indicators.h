#pragma once

#include "ui/widgets/ZoneGui.h"

namespace zgui {

/// An icon beside a field, which explains itself as soon as the pointer is on it.
struct Message {
    enum class Kind { Info, Help, Alert, Warning };

    Tooltip message;
    Kind kind = Kind::Info;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id);
};

/// A coloured light with a label.
struct Status {
    enum class Variant { Informative, Neutral, Positive, Notice, Negative };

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
