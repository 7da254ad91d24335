#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "tests/app/EditorHarness.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {

/// Widgets where the running editor's last frame drew them, as boxes in the window's pixels, for tests that click them
/// through window events as a user would.

/// Window pixels for each interface unit in the editor's last frame, which is less than the user's interface scale in
/// a window too small for the interface.
float interfaceScale();
/// The frontmost item that matches: an open popover's before what lies under it.
std::optional<Rect2f> findDrawn(const std::function<bool(const zgui::DrawItem&)>& matches);
/// The frontmost item that shows the text of the translation id.
std::optional<Rect2f> findDrawnText(std::string_view id);
std::optional<Rect2f> findDrawnIcon(zgui::SvgIcon icon);
/// The item's border box in the window's pixels; the interface's y grows upwards from the window's top edge.
Rect2f windowBoxOf(const zgui::DrawItem& item);
Vec2i pixelOf(Vec2 point);
/// The whole window pixel nearest the middle of the item's border box.
Vec2i pixelOf(const zgui::DrawItem& item);

/// Rests the pointer on `pixel`, presses there for two frames and lets go, then settles the editor and its sculpting.
void clickAt(EditorHarness& editor, Vec2i pixel, MouseButton button = MouseButton::Left);
/// The same at the centre of `box`; a test fails where the box was not drawn.
void clickAt(EditorHarness& editor, const std::optional<Rect2f>& box, MouseButton button = MouseButton::Left);

} // namespace morvane::test
