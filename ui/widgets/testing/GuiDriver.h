#pragma once

#include "engine/core/Clock.h"
#include "ui/widgets/ZoneGui.h"

namespace zgui::test {

/// Every character is half as wide as the font size, and a line is as high.
class MonospaceMeasurer : public TextMeasurer {
public:
    Vec2 measure(std::string_view text, const ZoneExtra& style, float wrapWidth) const override;
    float advance(std::string_view text, const ZoneExtra& style, int count) const override;
};

/// The frontmost item of the list that shows this text, or null.
const DrawItem* findText(const DrawList& list, std::string_view text);
/// The frontmost item of the list drawn with this icon, or null.
const DrawItem* findIcon(const DrawList& list, SvgIcon icon);

/// Runs frames of some widgets in a window of their own, with an injected pointer and clock and no device.
class GuiDriver {
public:
    static constexpr Vec2 kWindowSize{800, 600};
    static constexpr double kFrameSeconds = 1.0 / 60;

    /// `content` is added at the top left of the window, which is centred on `windowCentre`, or with `space` on a
    /// surface of the headset around its origin. Runs the first frame.
    explicit GuiDriver(std::function<void()> content, Vec2 windowSize = kWindowSize, Vec2 windowCentre = {},
                       std::optional<SpatialPlacement> space = {});

    /// Runs one frame with `input`, and then clears the edges, the wheel and the typed text.
    void frame();
    void wait(double seconds);

    void moveTo(Vec2 point);
    /// Whether the pointer, resting at `point` for a second, brings up `text`; it then leaves for the window's corner.
    bool restingShows(Vec2 point, std::string_view text);
    void press(ButtonInput ZoneInput::* button = &ZoneInput::primary);
    void release(ButtonInput ZoneInput::* button = &ZoneInput::primary);
    /// Also runs the frame that shows the outcome.
    void click(Vec2 point, ButtonInput ZoneInput::* button = &ZoneInput::primary);
    void click(std::string_view text) { click(boxOf(text).center()); }
    void type(std::u32string text);
    /// Presses at `from`, moves to `to` in `steps` frames and lets go, then runs the frame that shows the outcome.
    /// `runFrame`, if given, runs each frame in place of `frame`, as the owner of the widgets does.
    void drag(Vec2 from, Vec2 to, int steps, const std::function<void()>& runFrame = {});

    const DrawList& drawList() const { return *m_drawList; }
    /// The frontmost item that shows this text, or null.
    const DrawItem* find(std::string_view text) const;
    bool shows(std::string_view text) const { return find(text) != nullptr; }
    /// The item that shows this text above `below`, starting where `below` starts, as a heading stands over its
    /// paragraph; or null.
    const DrawItem* findAbove(std::string_view text, const DrawItem& below) const;
    /// Throws when there is no such text.
    Rect2f boxOf(std::string_view text) const;
    std::vector<DrawItem> itemsOf(LookKind kind) const;
    std::vector<Rect2f> boxesOf(LookKind kind) const;
    /// The centre of the last item drawn with the icon; throws when there is none.
    Vec2 iconAt(SvgIcon icon) const;

    ZoneInput input;
    ManualClock clock;

private:
    MonospaceMeasurer m_measurer;
    ZoneGui m_gui{m_measurer};
    std::function<void()> m_content;
    Vec2 m_windowSize, m_windowCentre;
    std::optional<SpatialPlacement> m_space;
    const DrawList* m_drawList = nullptr;
};

} // namespace zgui::test
