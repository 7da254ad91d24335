/*
 * Cuts the text at the cursor into tokens on request, with the caller's vocabulary deciding on
 * each call what counts as one. next() skips what the vocabulary ignores, then picks a reader by
 * the first character; blockBody(), propertyValue() and argument() bypass that and take raw
 * stretches of text. Since they all advance the one cursor, the order of calls decides what each
 * of them sees. Malformed numbers and strings come back as Error tokens.
 */
#include "engine/shader/language/Scanner.h"

#include <charconv>
#include <climits>

#include "engine/core/Text.h"
#include "engine/formats/PixelFormat.h"
#include "engine/shader/ProgramResourceType.h"
#include "engine/shader/preprocessor/Characters.h"

namespace morvane::slpp {

namespace {

constexpr std::string_view kErrorName = "ERROR";
/// Said of a line break where none may stand.
constexpr char kUnscannable[] = "flex scanner jammed";

bool isHexDigit(char c) {
    return isDigit(c) || (toLower(c) >= 'a' && toLower(c) <= 'f');
}

template <class Number>
bool parseWhole(std::string_view text, Number& number, auto... base) {
    // from_chars stops at the first character it can't use, so success also needs the end to be
    // reached: "12" passes, while "12x" and an empty text fail. `base` stays empty for floats.
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, number, base...);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

/// 0 unless `text` starts with a float, which has digits after its point or ends in ".f".
size_t floatLength(std::string_view text) {
    const auto digitsAt = [&](size_t at) { return at < text.size() ? leadingRun(text.substr(at), isDigit).size() : 0; };
    const auto characterAt = [&](size_t at) { return at < text.size() ? toLower(text[at]) : '\0'; };

    size_t length = text.starts_with('-');
    const size_t whole = digitsAt(length);
    length += whole;
    // Steps past the point while testing for it, so `length` then stands at the first fraction
    // digit. "12" and "-3" have no point and give 0, so they aren't read as floats.
    if (characterAt(length++) != '.') return 0;
    const size_t fraction = digitsAt(length);
    if (fraction == 0) return whole > 0 && characterAt(length) == 'f' ? length + 1 : 0;
    length += fraction;

    if (characterAt(length) == 'e') {
        // An exponent counts only if digits follow its optional sign: "1.5e+3" gives 6, but "1.5e"
        // gives 3 and leaves the "e" behind.
        const size_t digits = length + 1 + (characterAt(length + 1) == '+' || characterAt(length + 1) == '-');
        if (digitsAt(digits) > 0) length = digits + digitsAt(digits);
    }
    return length + (characterAt(length) == 'f');
}

size_t arraySuffixLength(std::string_view text) {
    if (!text.starts_with('[')) return 0;
    const size_t digits = leadingRun(text.substr(1), isDigit).size();
    return digits > 0 && text.substr(1 + digits).starts_with(']') ? digits + 2 : 0;
}

} // namespace

std::string_view characterTokenName(char character) {
    static constexpr std::string_view kNames[] = {"':'", "'('", "')'", "'{'", "'}'", "';'", "','", "'+'", "'-'", "'='",
                                                  "'['", "']'", "'*'", "'<'", "'>'", "'R'", "'G'", "'B'", "'A'", "'|'"};
    for (const std::string_view name : kNames) {
        if (name[1] == character) return name;
    }
    return "$undefined";
}

Token Scanner::next(const Vocabulary& vocabulary) {
    skipIgnored(vocabulary);
    if (m_cursor.atEnd()) return {.location = {m_cursor.position(), m_cursor.position()}};

    const char first = m_cursor.peek();
    if (isLineBreak(first) && vocabulary.endsAtLineBreak) return lineEnd();
    if (isWordStart(first)) return word(vocabulary);
    // A float has to be tried before an integer, or "1.5" would be cut after the 1.
    if (const size_t length = vocabulary.literals ? floatLength(m_cursor.rest()) : 0) return real(length);
    if (isDigit(first)) return integer(vocabulary);
    return first == '"' && vocabulary.strings ? string() : character();
}

void Scanner::skipIgnored(const Vocabulary& vocabulary) {
    while (!m_cursor.atEnd()) {
        m_cursor.rejectEmptyBraces();
        if (m_cursor.copyLineMarker(m_sharedSource)) continue;

        const char c = m_cursor.peek();
        if (isLineBreak(c) && vocabulary.endsAtLineBreak) return;
        if (isLineBreak(c) && vocabulary.singleLine) m_cursor.reportError(1, kUnscannable);
        // An empty character set lets every non-space character through as a token. Otherwise
        // characters outside the set are dropped without an error, except word characters and,
        // where strings are allowed, quotes, which the next test keeps.
        const bool isKnown =
            vocabulary.characters.empty() ? !isSpace(c) : vocabulary.characters.find(c) != std::string::npos;
        if (isKnown || isWordCharacter(c) || (c == '"' && vocabulary.strings)) return;
        m_cursor.advance(1);
    }
}

Token Scanner::word(const Vocabulary& vocabulary) {
    const std::string_view word = leadingWord(m_cursor.rest());
    if (const Keyword* keyword = findKeyword(vocabulary, word)) return m_cursor.take(*keyword);
    if (vocabulary.literals && (equalsIgnoreCase(word, "true") || equalsIgnoreCase(word, "false"))) {
        return m_cursor.take(word.size(), TokenKind::Boolean, "boolean", equalsIgnoreCase(word, "true"));
    }
    if (vocabulary.colorLetters && word.size() == 1 && word.find_first_of("RGBArgba") == 0) return character();
    if (std::optional<Token> token = vocabulary.textureTypes ? textureWord(word) : std::nullopt) return *token;

    // The suffix joins the name only when it follows directly: "lights[4]" is one identifier of 9
    // characters, "lights [4]" is not.
    const size_t suffix = vocabulary.arraySuffixes ? arraySuffixLength(m_cursor.rest().substr(word.size())) : 0;
    return m_cursor.take(word.size() + suffix, TokenKind::Identifier, "identifier");
}

/// The longest keyword that covers the whole word; an enumerator reaches beyond it.
const Keyword* Scanner::findKeyword(const Vocabulary& vocabulary, std::string_view word) const {
    const Keyword* longest = nullptr;
    const auto search = [&](std::span<const Keyword> keywords) {
        for (const Keyword& keyword : keywords) {
            const size_t length = keyword.spelling.size();
            if (length < word.size() || !m_cursor.lookingAt(keyword.spelling)) continue;
            // On equal length the first one found stays, so the vocabulary's own keywords win over
            // the compare functions.
            if (!longest || length > longest->spelling.size()) longest = &keyword;
        }
    };
    search(vocabulary.keywords);
    if (vocabulary.compareFunctions) search(vocabulary::kCompareFunctions);
    return longest;
}

// Consumes the word only on a match, so that word() can still read it as an identifier after
// nullopt. Resource types are tried before image formats.
std::optional<Token> Scanner::textureWord(std::string_view word) {
    if (const std::optional<ProgramResourceType> type = textureResourceTypeFromName(word)) {
        return *type & ResourceType::kSampler
                   ? m_cursor.take(word.size(), TokenKind::SamplerType, "sampler type", *type)
                   : m_cursor.take(word.size(), TokenKind::ImageType, "image type", *type);
    }
    for (int format = 0; format < kPixelFormatCount; ++format) {
        if (equalsIgnoreCase(word, pixelFormatInfo(static_cast<PixelFormat>(format)).glslImageFormat)) {
            return m_cursor.take(word.size(), TokenKind::FormatQualifier, "format qualifier", format);
        }
    }
    return std::nullopt;
}

Token Scanner::integer(const Vocabulary& vocabulary) {
    // Without a hex digit after it, "0x" isn't a prefix: the 0 becomes an integer and the rest is
    // left for the next token.
    const bool isHex = vocabulary.literals && m_cursor.lookingAt("0x") && isHexDigit(m_cursor.peek(2));
    const size_t prefix = isHex ? 2 : 0;
    const std::string_view digits = leadingRun(m_cursor.rest().substr(prefix), isHex ? isHexDigit : isDigit);

    unsigned value = 0;
    // Hex may fill all 32 bits, so 0xFFFFFFFF is stored as -1, but a decimal above INT_MAX, such
    // as 2147483648, becomes an Error token. A leading 0 doesn't mean octal: 010 is 10.
    const bool fits = parseWhole(digits, value, isHex ? 16 : 10) && (isHex || value <= INT_MAX);
    return fits ? m_cursor.take(prefix + digits.size(), TokenKind::Integer, "integer", static_cast<int>(value))
                : m_cursor.take(prefix + digits.size(), TokenKind::Error, kErrorName);
}

Token Scanner::real(size_t length) {
    std::string_view digits = m_cursor.rest().substr(0, length);
    if (toLower(digits.back()) == 'f') digits.remove_suffix(1);

    float value = 0;
    if (!parseWhole(digits, value)) return m_cursor.take(length, TokenKind::Error, kErrorName);
    Token token = m_cursor.take(length, TokenKind::Float, "float");
    token.real = value;
    return token;
}

// The token starts out holding the opening quote; its text is then replaced by the decoded content
// and its end moved past the closing quote. So `text` has no quotes, but the location covers them.
Token Scanner::string() {
    Token token = m_cursor.take(1, TokenKind::String, "string");
    token.text.clear();
    m_cursor.rejectEmptyBraces();
    while (m_cursor.peek() != '"') {
        if (m_cursor.atEnd() || isLineBreak(m_cursor.peek())) return m_cursor.take(0, TokenKind::Error, kErrorName);
        const std::optional<char> character =
            m_cursor.peek() == '\\' ? escapedCharacter() : m_cursor.advance(1).front();
        if (!character) return m_cursor.take(0, TokenKind::Error, kErrorName);
        token.text += *character;
    }
    m_cursor.advance(1);
    token.location.end = m_cursor.position();
    return token;
}

std::optional<char> Scanner::escapedCharacter() {
    if (isLineBreak(m_cursor.peek(1)) || m_cursor.rest().size() < 2) m_cursor.reportError(1, kUnscannable);
    m_cursor.advance(1);

    if (const std::string_view digits = leadingRun(m_cursor.rest(), isDigit); !digits.empty()) {
        constexpr size_t kMaxOctalDigits = 3;
        unsigned char code = 0;
        // The whole run of digits has to be the code, so "\1011" is refused as too long rather
        // than read as "\101" and a 1. "\101" gives 'A', "\400" is 256 and exceeds a byte, and
        // "\8" isn't octal.
        if (digits.size() > kMaxOctalDigits || !parseWhole(digits, code, 8)) return std::nullopt;
        m_cursor.advance(digits.size());
        return static_cast<char>(code);
    }
    switch (const char letter = m_cursor.advance(1).front(); toLower(letter)) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        case 'b': return '\b';
        case 'f': return '\f';
        default: return letter;
    }
}

Token Scanner::character() {
    return m_cursor.take(1, TokenKind::Character, characterTokenName(m_cursor.peek()), m_cursor.peek());
}

/// Stands for what the GLSL after the line break begins with, without moving past the line break.
Token Scanner::lineEnd() const {
    const std::string_view after = m_cursor.rest().substr(m_cursor.rest().starts_with("\r\n") ? 2 : 1);
    Token token;
    if (!after.empty()) token = {.kind = TokenKind::Blob, .name = "blob"};
    for (const Keyword& directive : vocabulary::kFileDirectives) {
        if (equalsIgnoreCase(after.substr(0, directive.spelling.size()), directive.spelling)) {
            token = {.kind = TokenKind::Directive, .name = directive.name, .value = directive.value};
            break;
        }
    }
    // Points at the start of the next line, where the text that was looked at begins, although the
    // cursor is still in front of the break.
    const Position next{m_cursor.position().line + 1, 1};
    token.location = {next, next};
    return token;
}

Token Scanner::blockBody() {
    // A member structure's braces pass through, but a closing brace that follows another closing one ends the body:
    // braces nested two levels deep end it early.
    size_t length = 0;
    for (bool inMember = false; length < m_cursor.rest().size(); ++length) {
        const char c = m_cursor.peek(length);
        if (c == '}' && !inMember) break;
        if (c == '{' || c == '}') inMember = c == '{';
    }
    // The closing brace is left for the caller; without one, the body runs to the end of the text.
    return m_cursor.take(length, TokenKind::Blob, "blob");
}

Token Scanner::propertyValue() {
    m_cursor.advance(leadingRun(m_cursor.rest(), isBlank).size());
    m_cursor.rejectEmptyBraces();
    // An empty value gives the ";" itself as a token, so the caller can tell it from a value.
    if (m_cursor.peek() == ';') return character();

    Token value = m_cursor.take(m_cursor.rest().find_first_of(";\r\n"), TokenKind::Identifier, "identifier");
    if (isLineBreak(m_cursor.peek())) m_cursor.reportError(1, kUnscannable);
    return value;
}

Token Scanner::argument() {
    size_t length = 0;
    for (int depth = 0; length < m_cursor.rest().size(); ++length) {
        const char c = m_cursor.peek(length);
        if (depth == 0 && (c == ',' || c == ')')) break;
        // In "max(a, b), c" the first comma is at depth 1, so the argument is "max(a, b)". Square
        // brackets and braces don't count as nesting.
        depth += (c == '(') - (c == ')');
    }
    return m_cursor.take(length, TokenKind::String, "string");
}

void Scanner::requireDefined(std::string_view name, std::string_view message, int line) {
    const std::string error = message.empty() ? fmt::format("expected '{}' to be defined", name) : std::string(message);
    // The test is left to the GLSL compiler, since it runs on the generated text. All three lines
    // map to `line`, so an error leads back to the directive.
    m_sharedSource.appendGenerated(fmt::format("#ifndef {}\n# error \"{}\"\n#endif\n", name, error), line);
}

} // namespace morvane::slpp
