#pragma once

// Twin of engine/render/HighlightFlags.h.
const uint kSelected = 0x1u;
const uint kHovered = 0x2u;
const uint kLinkHovered = 0x4u;
const uint kSelectedElsewhere = 0x8u;
const uint kFocused = 0x10u;
const uint kInScope = 0x20u;
const uint kLinkSelected = 0x40u;
const uint kHandModel = 0x80u;
const uint kSubtractPreview = 0x100u;
const uint kIntersectPreview = 0x200u;
const uint kProp = 0x400u;

// What the outline of the scene view looks for.
const uint kOutlined = kSelected | kHovered;

// Whether any of `wanted` is set.
bool hasFlag(uint flags, uint wanted) {
    return (flags & wanted) != 0u;
}
