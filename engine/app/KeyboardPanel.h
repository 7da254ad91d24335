#pragma once

namespace morvane {

class InternalKeyboardWrangler;

/// Draws the keyboard's developer panel in a frame in which `debug.debugInternalKeyboard` asks for it, and withdraws
/// the request: whoever wants the panel asks in every frame. Capturing ends in the frame in which the panel is closed,
/// or is first not drawn.
void drawRequestedKeyboardPanel(InternalKeyboardWrangler& keyboard);

/// Whether the panel's close button was pressed in this frame, so that whoever asks for the panel stops asking. The
/// panel is drawn before the developer windows, and so its window's title bar is the panel's.
bool keyboardPanelClosed();

} // namespace morvane
