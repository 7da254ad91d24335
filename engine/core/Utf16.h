#pragma once

#include <string>
#include <string_view>

namespace morvane {

/// For stored formats that hold 16-bit text. Ill-formed input gives the error texts of the UTF-32 conversions.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace morvane
