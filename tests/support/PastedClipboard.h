#pragma once

#include <string>

namespace morvane::test {

/// What another program, `xclip`, pastes from the clipboard as the given type, such as "image/png" or "TARGETS".
/// Throws without a display, which scripts/test provides.
std::string pastedClipboard(const char* type);

} // namespace morvane::test
