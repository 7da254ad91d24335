#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace zq {

/// The most bytes that a JSON text can take for what it holds, found as it is read, piece by piece, and never held:
/// its strings, numbers and punctuation as they stand, with room at each break for a line break and indentation as
/// deep as its nesting. None when a string or a number is longer than any a document holds, or when its values would
/// take more memory than the machine has once parsed. `read` gives the next bytes into its span, as many as are left
/// up to its size. The text is not checked to be JSON: its parse does that.
std::optional<uint64_t> largestJsonSize(const std::function<size_t(std::span<std::byte>)>& read);

} // namespace zq
