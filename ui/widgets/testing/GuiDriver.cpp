/*
 * Runs a ZoneGui without a device: an action writes the public `input`, runs one or more frames
 * through `frame`, and leaves a draw list that the lookups search. The constructor runs the first
 * frame, so there is a list before a test can ask for one. Lookups describe the last frame that
 * ran, and a change to `input` or to the widgets' own data shows after the next one. Coordinates
 * have their origin at the window's centre by default, with y growing upwards.
 */
#include "ui/widgets/testing/GuiDriver.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "engine/core/Utf8.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/value/NumericInput.h"

namespace zgui::test {

Vec2 MonospaceMeasurer::measure(std::string_view text, const ZoneExtra& style, float wrapWidth) const {
    const float width = advance(text, style, std::numeric_limits<int>::max());
    // A wrap width of zero or less means one line. Otherwise lines break at any character: 10
    // characters at size 20 are 100 wide, and in a width of 40 they take ceil(2.5) = 3 lines, 60
    // high.
    if (wrapWidth <= 0 || width <= wrapWidth) return {width, style.size};
    return {wrapWidth, std::ceil(width / wrapWidth) * style.size};
}

float MonospaceMeasurer::advance(std::string_view text, const ZoneExtra& style, int count) const {
    // Counts code points, not bytes, so an accented letter is as wide as a plain one. Three
    // characters at size 20 give 3 * 20 / 2 = 30. A `count` beyond the end gives the whole text.
    return std::min<size_t>(utf8ToUtf32(text).size(), count) * style.size / 2;
}

GuiDriver::GuiDriver(std::function<void()> content, Vec2 windowSize, Vec2 windowCentre,
                     std::optional<SpatialPlacement> space)
    : m_content(std::move(content)), m_windowSize(windowSize), m_windowCentre(windowCentre), m_space(space) {
    // The application installs it as it starts, and the fields here are typed into as they are there.
    installNumericInputPopup();
    frame();
}

void GuiDriver::frame() {
    clock.advance(kFrameSeconds);
    m_gui.newFrame(input);
    {
        // The named results hold the two containers open until the block ends, which has to happen
        // before `endFrame`.
        const auto window = m_gui.add(RootSpace{
            .zone = {.width = m_windowSize.x, .height = m_windowSize.y, .anchor = Anchor{.point = m_windowCentre}},
            .spatial = m_space});
        const auto column = m_gui.add(Col{});
        m_content();
    }
    m_drawList = &m_gui.endFrame();

    // Only `held` outlives the frame, so a press or release is seen once while the button stays
    // down between them. Pointer, ray direction, theme and mirroring are left alone and hold until
    // a test changes them.
    input.primary = {.held = input.primary.held};
    input.secondary = {.held = input.secondary.held};
    input.wheel = 0;
    input.cancelPressed = false;
    input.typed.clear();
}

void GuiDriver::wait(double seconds) {
    // One long frame, not many short ones; `frame` adds its own sixtieth of a second to the pause.
    clock.advance(seconds);
    frame();
}

void GuiDriver::moveTo(Vec2 point) {
    input.pointer = point;
    frame();
}

bool GuiDriver::restingShows(Vec2 point, std::string_view text) {
    moveTo(point);
    wait(1);
    // Read before the pointer leaves, because the next frame replaces the list.
    const bool shown = shows(text);
    moveTo({});
    return shown;
}

void GuiDriver::press(ButtonInput ZoneInput::* button) {
    input.*button = {.pressed = true, .held = true};
    frame();
}

void GuiDriver::release(ButtonInput ZoneInput::* button) {
    input.*button = {.released = true};
    frame();
}

void GuiDriver::click(Vec2 point, ButtonInput ZoneInput::* button) {
    // No frame runs between the move and the press, so the pointer arrives in the very frame of
    // the press. Call `moveTo` first where a hover has to come before it.
    input.pointer = point;
    press(button);
    release(button);
    frame();
}

void GuiDriver::type(std::u32string text) {
    input.typed = std::move(text);
    frame();
}

void GuiDriver::drag(Vec2 from, Vec2 to, int steps, const std::function<void()>& runFrame) {
    const auto next = [&] { runFrame ? runFrame() : frame(); };
    // `moveTo`, `press` and `release` run a frame themselves, and `next` adds another after each.
    moveTo(from);
    next();
    press();
    next();
    for (int step = 1; step <= steps; ++step) {
        // Counting from 1 makes the last step land exactly on `to`: four steps go to 0.25, 0.5,
        // 0.75 and 1 of the way. With no steps the button is let go at `from`.
        moveTo(from + (to - from) * (float(step) / float(steps)));
        next();
    }
    release();
    next();
}

const DrawItem* findText(const DrawList& list, std::string_view text) {
    const auto& items = list.items;
    // Later items are drawn over earlier ones, so the search runs from the end. The whole text
    // must match, not a part of it.
    const auto found =
        std::find_if(items.rbegin(), items.rend(), [&](const DrawItem& item) { return item.text.text.text() == text; });
    return found == items.rend() ? nullptr : &*found;
}

const DrawItem* findIcon(const DrawList& list, SvgIcon icon) {
    const auto& items = list.items;
    const auto found =
        std::find_if(items.rbegin(), items.rend(), [&](const DrawItem& item) { return item.look.icon == icon; });
    return found == items.rend() ? nullptr : &*found;
}

const DrawItem* GuiDriver::find(std::string_view text) const {
    return findText(*m_drawList, text);
}

const DrawItem* GuiDriver::findAbove(std::string_view text, const DrawItem& below) const {
    constexpr float kSameEdge = 0.5f;
    // Searches from the front of the list, unlike `find`. As y grows upwards, an item is above
    // when its lower edge is at or over the upper edge of `below`.
    for (const DrawItem& item : m_drawList->items)
        if (item.look.kind == LookKind::Text && item.text.text.text() == text &&
            item.borderBox.min.y >= below.borderBox.max.y &&
            std::abs(item.contentBox.min.x - below.contentBox.min.x) < kSameEdge)
            return &item;
    return nullptr;
}

Rect2f GuiDriver::boxOf(std::string_view text) const {
    const DrawItem* item = find(text);
    if (!item) throw std::runtime_error(fmt::format("\"{}\" is not shown", text));
    return item->contentBox;
}

std::vector<DrawItem> GuiDriver::itemsOf(LookKind kind) const {
    // Copies, which stay valid when later frames replace the draw list.
    std::vector<DrawItem> items;
    std::ranges::copy_if(m_drawList->items, std::back_inserter(items),
                         [&](const DrawItem& item) { return item.look.kind == kind; });
    return items;
}

std::vector<Rect2f> GuiDriver::boxesOf(LookKind kind) const {
    std::vector<Rect2f> boxes;
    for (const DrawItem& item : itemsOf(kind))
        boxes.push_back(item.borderBox);
    return boxes;
}

Vec2 GuiDriver::iconAt(SvgIcon icon) const {
    const DrawItem* item = findIcon(*m_drawList, icon);
    if (!item) throw std::runtime_error("no such icon");
    return item->borderBox.center();
}

} // namespace zgui::test
