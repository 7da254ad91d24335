#pragma once

#include <source_location>

#include "ui/widgets/ZoneParams.h"

// The pieces that the editor's popovers and rich tooltips are made of.
namespace zq {

/// The first element of a popover: a gap, then its title and, when `closable`, a button that closes the popover.
void _guiPopoverHeader(LocString title, bool closable, std::source_location site = std::source_location::current());

/// A small label over the control that follows it.
void _guiCaption(LocString text, std::source_location site = std::source_location::current());

/// The content of a tooltip with a heading over a body that wraps at `width`; both measures are in interface units.
void guiTitledTooltipBody(LocString title, LocString body, float width, float padding,
                          std::source_location site = std::source_location::current());

/// What the editor's tooltip cards pass to `guiTitledTooltipBody`.
inline constexpr float kTooltipCardWidth = 260, kTooltipCardPadding = 12;

/// A tooltip card: `title` over `body`, wrapping at `width` inside `margin` on every side.
zgui::Tooltip guiTitledTooltip(LocString title, LocString body, float width = kTooltipCardWidth,
                               float margin = kTooltipCardPadding);

} // namespace zq
