/*
 * Turns what the binder holds for the mouse, the pen, the touch screen and the common pointer into
 * lines of text and prints them with ImGui. The device values are read afresh on each call; only
 * the last state of the left button and two frame numbers survive between calls, inside the view
 * object.
 */
#include "editor/input/PenAndMouseView.h"

#include <fmt/format.h>
#include <imgui.h>

namespace zq {
namespace {

/// Buttons that the view lists for a pen; those beyond the pen's own read as up.
constexpr int kPenButtonsShown = 7;
constexpr int kFingersShown = 3;

const char* upOrDown(bool down) {
    return down ? "DOWN" : "UP";
}

const char* contactText(PenContact contact) {
    switch (contact) {
        case PenContact::Hovering: return "Hovering";
        case PenContact::Touching: return "In Contact";
        case PenContact::None: break;
    }
    // Reached for None and also for a value outside the enum.
    return "Out of Range";
}

} // namespace

std::vector<std::string> PenAndMouseView::lines(const InputBinder& binder) {
    const InputDevice& mouse = binder.mouse();
    const bool left = mouse.getButton(MouseInputs::Left);
    // Only the change from up to down counts: a button held from frame 100 to 130 leaves 100 here.
    // The old state has to be compared before the next line overwrites it.
    if (left && !m_leftWasDown) m_singleFrame = binder.frameCounter();
    m_leftWasDown = left;
    // No edge is looked for here, so the number moves on for as long as DoubleClick reads as down.
    if (mouse.getButton(MouseInputs::DoubleClick)) m_doubleFrame = binder.frameCounter();

    const Vec2 mousePosition = mouse.getAbsolutePosition(MouseInputs::Position);
    std::vector<std::string> lines = {
        "========== Mouse ==========",
        fmt::format("Pos:   ({}, {})", mousePosition.x, mousePosition.y),
        fmt::format("Left: {}", upOrDown(left)),
        fmt::format("Middle: {}", upOrDown(mouse.getButton(MouseInputs::Middle))),
        fmt::format("Right: {}", upOrDown(mouse.getButton(MouseInputs::Right))),
        fmt::format("Single Frame: {}", m_singleFrame),
        fmt::format("Double Frame: {}", m_doubleFrame),
    };

    const InputDevice& pen = binder.pen();
    const Vec2 penPosition = pen.getAbsolutePosition(PenInputs::Position);
    lines.push_back("=========== Pen ===========");
    lines.push_back(fmt::format("Pos: ({}, {})", penPosition.x, penPosition.y));
    lines.push_back(fmt::format("Contact: {}", contactText(binder.penStatus().contact)));
    lines.push_back(fmt::format("Pressure: {}", pen.getUnsignedAnalog(PenInputs::Pressure)));
    for (int button = 0; button < kPenButtonsShown; ++button) {
        // The length test comes first, so getButton is not asked for an index past the list. A pen
        // with 2 buttons shows buttons 2 to 6 as UP.
        const bool down = button < std::ssize(pen.buttons) && pen.getButton(button);
        lines.push_back(fmt::format("Button {}: {}", button, upOrDown(down)));
    }

    const auto& fingers = binder.touch().absolutePositions;
    lines.push_back("=========== Touch ===========");
    for (int finger = 0; finger < kFingersShown; ++finger) {
        // With one entry in the list, fingers 1 and 2 show as No Contact.
        if (finger < std::ssize(fingers))
            lines.push_back(fmt::format("Finger {}: ({:f}, {:f})", finger, fingers[size_t(finger)].value.x,
                                        fingers[size_t(finger)].value.y));
        else
            lines.push_back(fmt::format("Finger {}: No Contact", finger));
    }

    const Vec2 pointer = binder.vector(NamedInput::PointerPosition), delta = binder.vector(NamedInput::PointerDelta);
    lines.push_back("=========== Common ===========");
    lines.push_back(fmt::format("Pointer Pos:   ({}, {})", pointer.x, pointer.y));
    lines.push_back(fmt::format("Pointer Delta: ({}, {})", delta.x, delta.y));
    return lines;
}

void drawPenAndMouseDebug(const InputBinder& binder) {
    // Static, because a fresh view each frame would take a held button for a new click.
    static PenAndMouseView view;
    for (const std::string& line : view.lines(binder))
        ImGui::TextUnformatted(line.c_str());
}

} // namespace zq
