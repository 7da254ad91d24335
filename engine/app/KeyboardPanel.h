#pragma once

namespace morvane {

class KeyboardCapture;

/// The developer panel "Keyboard": the captured text with its cursor, the way it is edited, and the switch that starts
/// and stops capturing. Draws into the developer GUI's frame, which must have begun. Main thread.
/// False in the frame in which its close button is pressed.
bool drawKeyboardPanel(KeyboardCapture& capture);

/// Draws the panel in a frame in which `debug.debugInternalKeyboard` asks for it, and withdraws the request: whoever
/// wants the panel asks in every frame. Capturing ends in the frame in which the panel is closed, or is first not
/// drawn.
void drawRequestedKeyboardPanel(KeyboardCapture& capture);

/// Whether the panel's close button was pressed in this frame, so that whoever asks for the panel stops asking. The
/// panel is drawn before the developer windows, and so its window's title bar is the panel's.
bool keyboardPanelClosed();

} // namespace morvane
