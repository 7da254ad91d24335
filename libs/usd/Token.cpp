#include "libs/usd/Token.h"

#include <mutex>
#include <unordered_set>

namespace usd {
namespace {

struct TokenTable {
    std::mutex mutex;
    // Nodes of an unordered_set never move, so the strings' addresses identify the tokens.
    std::unordered_set<std::string> texts;
};

TokenTable& tokenTable() {
    static auto* table = new TokenTable; // never destroyed: tokens may be used during static destruction
    return *table;
}

const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

} // namespace

Token::Token(std::string_view text) {
    if (text.empty()) return;
    TokenTable& table = tokenTable();
    std::lock_guard lock(table.mutex);
    m_text = &*table.texts.emplace(text).first;
}

const std::string& Token::str() const {
    return m_text ? *m_text : emptyText();
}

std::strong_ordering operator<=>(Token a, Token b) {
    if (a.m_text == b.m_text) return std::strong_ordering::equal;
    return a.str().compare(b.str()) <=> 0;
}

} // namespace usd
