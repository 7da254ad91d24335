#pragma once

#include <string>

namespace nerisupport {

/// UTF-8 to UTF-16, strictly: overlong forms, surrogates, code points past U+10FFFF and truncated sequences throw
/// `std::runtime_error` "Failed to convert UTF-8 to UTF-16 WSTRING  : Invalid input UTF-8 string?". The text ends at
/// its first NUL.
std::u16string windows_convert_utf8_to_wstring_utf16(const std::string& text);
/// UTF-16 to UTF-8; an unpaired surrogate throws `std::runtime_error`
/// "Failed to convert WSTRING UTF-16 to UTF-8: Invalid input UTF-16 wstring?". The text ends at its first NUL.
std::string windows_convert_wstring_utf16_to_utf8(const std::u16string& text);

} // namespace nerisupport
