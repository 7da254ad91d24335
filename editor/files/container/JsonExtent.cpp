#include "editor/files/container/JsonExtent.h"

#include "engine/platform/SystemInfo.h"

#include <array>

namespace zq {
namespace {

/// What a break in a printed value (after a bracket, a comma or a colon) may take: a line break, and so many blanks
/// for each level of nesting.
constexpr uint64_t kBreakBytes = 2;
constexpr uint64_t kIndentPerLevel = 8;
/// Leading and trailing white space that no value accounts for.
constexpr uint64_t kLooseBytes = 4096;
/// What a parsed value costs besides its text: the value itself and its place in an array or an object.
constexpr uint64_t kParsedValueBytes = 96;
/// Names, descriptions and paths are far shorter; numbers and literals shorter still.
constexpr uint64_t kLongestString = 16 << 20;
constexpr uint64_t kLongestToken = 1024;

constexpr size_t kPieceBytes = 1 << 16;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// Adds up a text as it goes by, one character at a time.
class Tally {
public:
    uint64_t printed = kLooseBytes;
    uint64_t parsed = kParsedValueBytes;

    /// False once the text cannot be a document's.
    bool add(char c) {
        if (m_inString) return addToString(c);
        if (isBlank(c)) {
            m_run = 0;
            return true;
        }
        ++printed;
        switch (c) {
            case '"':
                m_inString = true;
                m_run = 0;
                return true;
            case '[':
            case '{': ++m_depth; return addBreak();
            case ']':
            case '}':
                if (m_depth == 0) return false;
                --m_depth;
                return addBreak();
            case ',':
            case ':': return addBreak();
            default: return ++m_run <= kLongestToken;
        }
    }

private:
    bool addToString(char c) {
        ++printed;
        ++parsed;
        if (m_escaped) {
            m_escaped = false;
        } else if (c == '\\') {
            m_escaped = true;
        } else if (c == '"') {
            m_inString = false;
        }
        return ++m_run <= kLongestString;
    }

    bool addBreak() {
        m_run = 0;
        printed += kBreakBytes + kIndentPerLevel * m_depth;
        parsed += kParsedValueBytes;
        return true;
    }

    uint64_t m_depth = 0;
    uint64_t m_run = 0;
    bool m_inString = false, m_escaped = false;
};

} // namespace

std::optional<uint64_t> largestJsonSize(const std::function<size_t(std::span<std::byte>)>& read) {
    std::array<std::byte, kPieceBytes> piece;
    Tally tally;
    while (const size_t count = read(piece)) {
        for (const std::byte byte : std::span(piece).first(count))
            if (!tally.add(char(byte))) return std::nullopt;
    }
    if (const auto memory = morvane::platform::memoryInfo(); memory && tally.parsed > memory->physicalTotal)
        return std::nullopt;
    return tally.printed;
}

} // namespace zq
