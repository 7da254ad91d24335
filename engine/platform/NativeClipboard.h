#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace morvane {

/// Puts an image on the system clipboard, as a PNG file's bytes and, when given, a BMP file's, which other programs
/// paste until something else takes the clipboard. The platform layer keeps the bytes and serves them from a
/// connection and a thread of its own. Empty on success, else what failed. Any thread.
std::string offerClipboardImage(std::span<const std::byte> png, std::span<const std::byte> bmp = {});

} // namespace morvane
