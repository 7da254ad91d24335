#pragma once

#include <cstdint>

namespace morvane {

/// How an object stands to the pointer, the selection and the scope. Twin of data/shaders/render/HighlightFlags.inl.
struct HighlightFlags {
    enum : uint32_t {
        Selected = 0x1,
        Hovered = 0x2,
        LinkHovered = 0x4,       ///< Shares its content with the hovered link.
        SelectedElsewhere = 0x8, ///< Selected, but not through the current scope.
        Focused = 0x10,
        InScope = 0x20, ///< Without it an object is greyed out.
        LinkSelected = 0x40,
        HandModel = 0x80, ///< A controller of the headset, in the user's hand: never greyed out.
        SubtractPreview = 0x100,
        IntersectPreview = 0x200,
        Prop = 0x400, ///< No part of the document's geometry, so never greyed out.

        Outlined = Selected | Hovered, ///< What the outline of the scene view looks for.
    };
};

} // namespace morvane
