#pragma once

#include <memory>

#include "engine/core/Result.h"
#include "engine/window/Window.h"

namespace morvane {

class InputQueue;

/// Opens the one window on the desktop where the settings say, and keeps them up to date from then on.
ResultOf<std::unique_ptr<Window>> openDesktopWindow(const std::string& title, InputQueue& input,
                                                    Window::Listener listener);

} // namespace morvane
