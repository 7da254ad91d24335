#pragma once

#include <string>
#include <vector>

#include "editor/input/InputBinder.h"

namespace zq {

/// The developer view "Pen and Mouse": what the binder read this frame from the mouse, the pen and the touch screen,
/// and the pointer it made of them.
class PenAndMouseView {
public:
    /// The view's lines, top to bottom. Once a frame while it shows, after the binder's update: it notes the frames
    /// of the clicks that it sees.
    std::vector<std::string> lines(const InputBinder& binder);

private:
    bool m_leftWasDown = false;
    int32_t m_singleFrame = 0, m_doubleFrame = 0;
};

/// Draws the "Pen and Mouse" developer view into the current developer window section, one text line per line of
/// the view; the view remembers the clicks it saw from one frame to the next.
void drawPenAndMouseDebug(const InputBinder& binder);

} // namespace zq
