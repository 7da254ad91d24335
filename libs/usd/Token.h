#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace usd {

/// An interned string: copying and comparing cost a pointer. Tokens live until the program ends; any thread may make
/// them. The empty token is the default.
class Token {
public:
    Token() = default;
    explicit Token(std::string_view text);

    const std::string& str() const;
    std::string_view view() const { return str(); }
    bool empty() const { return m_text == nullptr; }

    friend bool operator==(Token a, Token b) { return a.m_text == b.m_text; }
    /// Orders by text, as USD's sorted lists do.
    friend std::strong_ordering operator<=>(Token a, Token b);
    friend bool operator==(Token a, std::string_view b) { return a.view() == b; }

    std::size_t hash() const { return std::hash<const void*>{}(m_text); }

private:
    const std::string* m_text = nullptr;
};

} // namespace usd

template <>
struct std::hash<usd::Token> {
    std::size_t operator()(usd::Token token) const { return token.hash(); }
};
