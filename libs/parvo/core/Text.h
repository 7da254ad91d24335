#pragma once

#include <cstdint>
#include <locale>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvo {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

namespace PARVOUtils {

/// Same length, and equal characters after upper-casing under `locale` (the global one by default).
bool equalsIgnoreCase(std::string_view a, std::string_view b, const std::locale& locale = std::locale());

/// Remove what the global locale classes as space or blank, in place.
void trim(std::string& text);
void trimLeft(std::string& text);
void trimRight(std::string& text);

/// Letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case hexadecimal digits.
std::string urlEncode(std::string_view bytes);

/// Two lower-case hexadecimal digits a byte, high nibble first.
std::string toHex(const uint8_t* bytes, size_t length);
inline std::string toHex(const std::vector<uint8_t>& bytes) {
    return toHex(bytes.data(), bytes.size());
}

/// Standard Base64 with "=" padding.
std::string base64Encode(const uint8_t* bytes, size_t length);
inline std::string base64OfText(std::string_view text) {
    return base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

/// The URL without its query and fragment, which may hold signatures and tokens, and without the user and password
/// of its authority: what a log line or an error message may show.
std::string urlForLog(std::string_view url);

/// A header name holds no CR, LF, NUL or ":", a value no CR, LF or NUL: nothing that could start another header.
bool isSafeHeaderName(std::string_view name);
bool isSafeHeaderValue(std::string_view value);

/// Headers whose values are secrets and never reach a log line.
bool isSecretHeader(std::string_view name);

} // namespace PARVOUtils

} // namespace parvo
