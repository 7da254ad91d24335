/*
 * Small text helpers for headers, URLs and log lines: comparison and trimming under a locale, byte
 * encodings, and the filters that decide what may go into a header or a log. They keep no state,
 * though trimming and the default comparison follow the global locale, so changing that can change
 * their results.
 */
#include "libs/parvo/core/Text.h"

#include <algorithm>
#include <cstdio>

namespace parvo::PARVOUtils {

namespace {

bool isBlank(char c, const std::locale& locale) {
    return std::isspace(c, locale) || std::isblank(c, locale);
}

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b, const std::locale& locale) {
    // Equal lengths are settled first, which lets the loop index both views with one counter.
    if (a.size() != b.size()) return false;
    const auto& facet = std::use_facet<std::ctype<char>>(locale);
    for (size_t i = 0; i < a.size(); ++i) {
        if (facet.toupper(a[i]) != facet.toupper(b[i])) return false;
    }
    return true;
}

void trimLeft(std::string& text) {
    const std::locale locale;
    // For a text of blanks only this is the end, and the whole text is erased.
    const auto first = std::find_if(text.begin(), text.end(), [&](char c) { return !isBlank(c, locale); });
    text.erase(text.begin(), first);
}

void trimRight(std::string& text) {
    const std::locale locale;
    while (!text.empty() && isBlank(text.back(), locale))
        text.pop_back();
}

void trim(std::string& text) {
    // Trimming the right end first leaves `trimLeft` fewer characters to move; the result is the
    // same either way.
    trimRight(text);
    trimLeft(text);
}

std::string urlEncode(std::string_view bytes) {
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // A negative `char` would be widened with its sign and print more than two digits; as an
        // unsigned byte 0xE9 becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        // "/" is escaped too, so "a b/" becomes "a%20b%2F"; a path that must keep its slashes has
        // to be encoded segment by segment.
        if (unreserved) {
            encoded += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

std::string toHex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // 0x3F splits into 3 and 15, giving "3f".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::string base64Encode(const uint8_t* bytes, size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        // Packs three bytes into 24 bits, with zeros for those past the end. A lone 0x4D gives
        // 0x4D0000, whose first two six-bit groups are 19 and 16, so the text is "TQ==".
        const uint32_t group = uint32_t(bytes[i]) << 16 | (i + 1 < length ? uint32_t(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < length ? bytes[i + 2] : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += i + 1 < length ? kAlphabet[group >> 6 & 63] : '=';
        text += i + 2 < length ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::string urlForLog(std::string_view url) {
    // The query and fragment go first, so a "/" or "@" inside them cannot be mistaken for part of
    // the authority.
    url = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    // The user and password of the authority, up to its last "@", are left out.
    const size_t authority = scheme + 3;
    // Without a slash the count is huge and `substr` stops at the end. Ending at the slash keeps
    // an "@" in the path from counting.
    const std::string_view host = url.substr(authority, url.find('/', authority) - authority);
    const size_t at = host.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    // With the authority at 8 and the "@" 3 characters into it, copying resumes at 12, just past
    // the "@".
    return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

bool isSafeHeaderName(std::string_view name) {
    // The explicit length is needed because the set contains a NUL, which would otherwise end it
    // early. An empty name is refused, whereas an empty value passes below.
    return !name.empty() && name.find_first_of(std::string_view("\r\n\0:", 4)) == std::string_view::npos;
}

bool isSafeHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isSecretHeader(std::string_view name) {
    static constexpr std::string_view kSecrets[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie",
                                                    "x-amz-security-token"};
    // Header names are case-insensitive in HTTP, so "cookie" must match as well.
    return std::any_of(std::begin(kSecrets), std::end(kSecrets),
                       [&](std::string_view secret) { return equalsIgnoreCase(name, secret); });
}

} // namespace parvo::PARVOUtils
