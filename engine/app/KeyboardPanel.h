#pragma once

namespace morvane {

class KeyboardCapture;

/// The developer panel "Keyboard": the captured text with its cursor, the way it is edited, and the switch that starts
/// and stops capturing. Draws into the developer GUI's frame, which must have begun. Main thread.
void drawKeyboardPanel(KeyboardCapture& capture);

/// Draws the panel in a frame in which `debug.debugInternalKeyboard` asks for it, and withdraws the request: whoever
/// wants the panel asks in every frame.
void drawRequestedKeyboardPanel(KeyboardCapture& capture);

} // namespace morvane
