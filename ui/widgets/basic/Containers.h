#pragma once

#include "ui/widgets/ZoneGui.h"

namespace zgui {

/// The window: the top-level zone that the pointer hits. Give it the window's size as its width and height.
struct RootSpace {
    ZoneParams zone;
    /// Shown in the headset rather than on the window: laid out around `origin`, a point of the surface that no other
    /// space comes near, and placed by `placement` in the frame of its kind.
    std::optional<SpatialPlacement> spatial;

    ContainerResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// A horizontal stack. It stretches both ways unless it hugs its content.
struct Row {
    float spacing = 8;
    Align alignH = Align::Start, alignV = Align::Center;
    bool hugH = false, hugV = false;
    ColorToken color = ColorToken::none;
    Picture image;
    /// Its action buttons join into one strip.
    bool compact = false;
    /// It takes the clicks that its children do not, and triggers on them.
    bool hittable = false;
    bool selected = false;
    ColorToken selectedFillColor = ColorToken::gray_200;
    ZoneParams zone;

    ContainerResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// A vertical stack; see Row.
struct Col {
    float spacing = 8;
    Align alignH = Align::Start, alignV = Align::Start;
    bool hugH = false, hugV = false;
    ColorToken color = ColorToken::none;
    Picture image;
    bool compact = false;
    bool hittable = false;
    bool highlight = false;
    ZoneParams zone;

    ContainerResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// A vertical stack on a rounded background, which confines what is drawn on it.
struct Panel {
    bool stretchH = false, stretchV = false;
    ColorToken color = ColorToken::background_layer_1;
    float rounding = 10;
    float spacing = 8;
    bool hittable = true;
    /// See `ZoneLook::tail`.
    Vec2 tail{};
    ZoneParams zone;

    ContainerResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// A grid that its children fill line by line.
struct Table {
    int columns = 1;
    float spacing = 12;
    bool hitTarget = false, clickable = false;
    ColorToken color = ColorToken::none;
    ZoneParams zone;

    ContainerResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// Shows its content in front of everything else while it is open, and takes all clicks meanwhile. Of its zone
/// parameters it uses the id, the anchor and the padding of its panel.
struct Dialog {
    std::function<void()> content;
    /// Read as the wanted state, and written with the state that results, as when it is cancelled.
    bool* open = nullptr;
    /// Overrides the wanted state.
    std::optional<bool> forceOpen;
    bool closesOutside = false;
    bool panel = false;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

} // namespace zgui
