#pragma once

namespace morvane {

/// Asks for the next frame to be drawn, for a change to the picture that no event of the window tells of, such as work
/// that another thread finished for the GPU. Any thread.
void requestRedraw();

/// Whether a redraw was asked for since the last call. The main loop calls it once a frame.
bool takeRedrawRequest();

} // namespace morvane
