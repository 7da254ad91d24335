/*
 * Finds widgets in the draw list of the interface and clicks them through scripted input. Boxes
 * are scaled from interface units to window pixels and their y is flipped, and the centre of such
 * a box becomes the pixel to click.
 */
#include "tests/app/DrawnWidgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "engine/core/Translations.h"

namespace morvane::test {

using namespace zq;

float interfaceScale() {
    return FormwellSystem::instance()->core()->interfaceScale();
}

Rect2f windowBoxOf(const zgui::DrawItem& item) {
    const Rect2f box = item.borderBox;
    const float scale = interfaceScale();
    // Negating y swaps the two edges: at scale 2, a box from y = -30 to -10 becomes 20 to 60.
    return {Vec2{box.min.x, -box.max.y} * scale, Vec2{box.max.x, -box.min.y} * scale};
}

std::optional<Rect2f> findDrawn(const std::function<bool(const zgui::DrawItem&)>& matches) {
    const auto& items = zgui::gui().engine().drawList().items;
    // Later items are drawn over earlier ones, so the search runs from the back.
    const auto found = std::find_if(items.rbegin(), items.rend(), matches);
    if (found == items.rend()) return std::nullopt;
    return windowBoxOf(*found);
}

std::optional<Rect2f> findDrawnText(std::string_view id) {
    const std::string& text = wqt::lookup(id);
    // Compares the translated text, so ids with the same translation find the same item.
    return findDrawn([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
}

std::optional<Rect2f> findDrawnIcon(zgui::SvgIcon icon) {
    return findDrawn([&](const zgui::DrawItem& item) { return item.look.icon == icon; });
}

Vec2i pixelOf(Vec2 point) {
    return {int(std::lround(point.x)), int(std::lround(point.y))};
}

Vec2i pixelOf(const zgui::DrawItem& item) {
    const Vec2 centre = item.borderBox.center() * interfaceScale();
    return {int(std::lround(centre.x)), int(std::lround(-centre.y))};
}

void clickAt(EditorHarness& editor, Vec2i pixel, MouseButton button) {
    ScriptedUser& user = editor.user();
    user.moveTo(pixel);
    // The interface sees the pointer at its new place before the button goes down.
    editor.settle();
    user.press(button);
    editor.frame();
    editor.frame();
    user.release(button);
    editor.settle();
    editor.settleSculpting();
}

void clickAt(EditorHarness& editor, const std::optional<Rect2f>& box, MouseButton button) {
    // A failure returns from this function alone; the calling test goes on.
    ASSERT_TRUE(box) << "not shown";
    clickAt(editor, pixelOf(box->center()), button);
}

} // namespace morvane::test
