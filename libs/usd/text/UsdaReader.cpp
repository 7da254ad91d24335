/*
 * Turns .usda text into a Layer with a recursive descent parser that makes one pass over the
 * characters, without a separate token stage. Lexing helpers advance one shared position, value
 * readers build typed values on top of them, and statement parsers store the results as specs and
 * fields. The header must be read first, and a spec is created before its fields are set. Child
 * names are gathered while a body is read and stored when it closes. A fault is thrown as
 * ParseError from wherever it is found and leaves readUsda as an Error.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/text/UsdaMetadata.h"

namespace usd {
namespace text {
namespace {

/// A fault in the text, with the line where it was found.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The list a list-op statement edits.
enum class ListEdit { Explicit, Add, Prepend, Append, Delete, Reorder };

// Indexed by ListEdit, so the order must match the enum: readListEdit casts the index back, and
// "prepend" at index 2 becomes ListEdit::Prepend. The empty string at 0 stands for no keyword, and
// the scan starts at 1 to pass it over.
constexpr std::string_view listEditKeywords[] = {"", "add", "prepend", "append", "delete", "reorder"};

/// The '@' that end a path between triple delimiters: two of the path's own and the closing three.
constexpr std::size_t kLongestClosingRun = 5;

// The returned reference points into op, so it must not be used after op is moved. Explicit is the
// one case that also sets a flag, and the flag stays set when a later statement adds another edit
// to the same op.
template <class T>
std::vector<T>& editedList(ListOp<T>& op, ListEdit edit) {
    switch (edit) {
        case ListEdit::Explicit: op.isExplicit = true; return op.explicitItems;
        case ListEdit::Add: return op.addedItems;
        case ListEdit::Prepend: return op.prependedItems;
        case ListEdit::Append: return op.appendedItems;
        case ListEdit::Delete: return op.deletedItems;
        case ListEdit::Reorder: return op.orderedItems;
    }
    return op.explicitItems;
}

bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentifierChar(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}
// Letters are accepted so that inf, nan and exponents come out as one run. Junk such as 12abc is
// swallowed whole too, and the conversion then refuses it because it stops before the end of the
// run.
bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' ||
           (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

float narrowToFloat(double value) {
    // Numbers are read as doubles and rounded to floats, as the text format's own reader does. Beyond the largest
    // float, up to half a unit past it, they round down to it; further out they become infinities, which a plain
    // conversion would leave undefined.
    constexpr double largest = std::numeric_limits<float>::max();
    // The largest float is 2^128 - 2^104 and floats of that size lie 2^104 apart, so half a unit
    // is 2^103. A value exactly on this limit is a tie, which rounds to even and so to infinity;
    // hence the >= below.
    constexpr double overflow = largest + 0x1p103;
    if (std::abs(value) >= overflow)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (std::abs(value) > largest)
        return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    // A NaN fails both comparisons above and arrives here, where the conversion keeps it a NaN.
    return static_cast<float>(value);
}

// One instance parses one text: the position and the depth start at zero and are not reset. It
// holds a view of the text and a reference to the layer, so both must outlive it. Names returned
// as string_view point into the text and stay valid while the position moves on.
class Parser {
public:
    Parser(std::string_view text, Layer& layer) : m_text(text), m_layer(layer) {}

    // Root prims and reorder statements may be mixed. The names of the prims are stored once at
    // the end, in the order of the text, and a reorder goes to a field of its own without touching
    // them.
    void parseLayer() {
        readHeader();
        const ScenePath root = ScenePath::absoluteRoot();
        // Looked for once, straight after the header; a '(' further down would reach parsePrim and
        // fail there.
        if (consume('(')) parseMetadata(root, LayerScope, ')');
        std::vector<Token> children;
        while (true) {
            // Must come before the test for the end, or blanks and comments after the last prim
            // would be taken for another prim.
            skipSpace();
            if (atEnd()) break;
            if (peekKeyword("reorder")) {
                readIdentifier();
                expectKeyword("rootPrims");
                expect('=');
                m_layer.setField(root, Token("primOrder"), Value(readTokenList()));
                continue;
            }
            parsePrim(root, children);
        }
        setChildren(root, fieldNames().primChildren, std::move(children));
    }

private:
    // Depth of nested braces, brackets and parentheses, bounded so that hostile text cannot exhaust the stack.
    struct Nesting {
        // Declared as a local in the readers that open a bracket, so the count falls again both on
        // return and when the body throws. With a limit of N, level N is still read and level N +
        // 1 fails before anything recurses into it.
        explicit Nesting(Parser& parser) : m_parser(parser) {
            if (++parser.m_depth > maxUsdaNesting) parser.fail("nesting deeper than " + std::to_string(maxUsdaNesting));
        }
        ~Nesting() { --m_parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        Parser& m_parser;
    };

    // Lexing.

    [[noreturn]] void fail(const std::string& message) const {
        // Counting from the start of the text spares the lexer from tracking lines. The scan runs
        // once at most, since the throw ends the parse.
        std::size_t line = 1;
        for (std::size_t i = 0; i < m_at && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        throw ParseError("line " + std::to_string(line) + ": " + message);
    }

    bool atEnd() const { return m_at >= m_text.size(); }
    // The '\0' at the end lets callers compare the current character without a bounds check of
    // their own.
    char current() const { return atEnd() ? '\0' : m_text[m_at]; }

    // Comments count as space wherever space may stand. As '#' opens one, the header has to be
    // matched before any call of this could skip it.
    void skipSpace() {
        while (!atEnd()) {
            const char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_at;
            } else if (c == '#' || (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '/')) {
                // Stops on the line break, not past it; the next turn of the outer loop skips it
                // as space.
                while (!atEnd() && m_text[m_at] != '\n')
                    ++m_at;
            } else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '*') {
                const std::size_t end = m_text.find("*/", m_at + 2);
                if (end == std::string_view::npos) fail("unterminated comment");
                m_at = end + 2;
            } else {
                break;
            }
        }
    }

    char peek() {
        skipSpace();
        return current();
    }

    // Skips space even when it returns false, so a failed call can still move the position, but
    // not past a character that matters.
    bool consume(char c) {
        if (peek() != c) return false;
        ++m_at;
        return true;
    }

    void expect(char c) {
        if (!consume(c)) fail(std::string("expected '") + c + "'" + found());
    }

    // Skips space first, so the message quotes the text that was in the way. As an argument it is
    // evaluated before fail runs, and so the line that fail counts is the line of that text too.
    std::string found() {
        skipSpace();
        if (atEnd()) return " at the end of the text";
        const std::size_t length = std::min<std::size_t>(16, m_text.size() - m_at);
        std::string shown(m_text.substr(m_at, length));
        if (const std::size_t newline = shown.find('\n'); newline != std::string::npos) shown.resize(newline);
        return " before \"" + shown + "\"";
    }

    // Matches whole words: "def" does not match at "default", because 'a' continues the name. A
    // ':' does not continue it, so "add" does match at "add:x", which readListEdit has to rule out
    // itself.
    bool peekKeyword(std::string_view word) {
        skipSpace();
        if (m_text.substr(m_at, word.size()) != word) return false;
        const std::size_t after = m_at + word.size();
        return after >= m_text.size() || !isIdentifierChar(m_text[after]);
    }

    bool consumeKeyword(std::string_view word) {
        if (!peekKeyword(word)) return false;
        m_at += word.size();
        return true;
    }

    void expectKeyword(std::string_view word) {
        if (!consumeKeyword(word)) fail("expected '" + std::string(word) + "'" + found());
    }

    /// A name, with ":" between identifiers when `namespaced`.
    std::string_view readIdentifier(bool namespaced = false) {
        skipSpace();
        const std::size_t start = m_at;
        while (true) {
            // Runs again after a ':', so each part must start with a letter or an underscore:
            // "primvars:st" passes, while "a:" and "a::b" fail. Space is skipped before the first
            // part alone, which keeps the name one unbroken run of the text.
            if (!isIdentifierStart(current())) fail("expected a name" + found());
            while (isIdentifierChar(current()))
                ++m_at;
            if (!namespaced || current() != ':') break;
            ++m_at;
        }
        return m_text.substr(start, m_at - start);
    }

    // Either quote character works, and the one that opens must close. Three in a row open a
    // string that may span lines; "" followed by anything else is an empty string, as the third
    // character has to be a quote too.
    std::string readString() {
        skipSpace();
        const char quote = current();
        if (quote != '"' && quote != '\'') fail("expected a string" + found());
        const bool triple = m_text.substr(m_at, 3) == std::string(3, quote);
        m_at += triple ? 3 : 1;
        std::string result;
        while (true) {
            if (atEnd()) fail("unterminated string");
            const char c = m_text[m_at];
            if (triple ? m_text.substr(m_at, 3) == std::string(3, quote) : c == quote) {
                m_at += triple ? 3 : 1;
                return result;
            }
            // This refuses a bare line break. One that follows a backslash goes through the
            // default case below and is kept.
            if (!triple && c == '\n') fail("line break in a string");
            ++m_at;
            if (c != '\\') {
                result += c;
                continue;
            }
            if (atEnd()) fail("unterminated string");
            // The character after a backslash is consumed here, so the loop does not test an
            // escaped quote as the closing one.
            const char escaped = m_text[m_at++];
            switch (escaped) {
                case 'n': result += '\n'; break;
                case 't': result += '\t'; break;
                case 'r': result += '\r'; break;
                case 'a': result += '\a'; break;
                case 'b': result += '\b'; break;
                case 'f': result += '\f'; break;
                case 'v': result += '\v'; break;
                case 'x': {
                    // At most two hex digits are taken, so \x414 is 'A' followed by '4'. Setting
                    // the bit 0x20 folds A-F onto a-f: \x4F gives 4 * 16 + 15 = 79, the letter O.
                    int value = 0, digits = 0;
                    while (digits < 2 && !atEnd() && std::isxdigit(static_cast<unsigned char>(m_text[m_at]))) {
                        const char h = m_text[m_at++];
                        value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        ++digits;
                    }
                    if (digits == 0) fail("bad \\x escape");
                    result += static_cast<char>(value);
                    break;
                }
                default:
                    if (escaped >= '0' && escaped <= '7') {
                        // One to three octal digits: \101 gives (1 * 8 + 0) * 8 + 1 = 65, the
                        // letter A.
                        int value = escaped - '0', digits = 1;
                        while (digits < 3 && !atEnd() && m_text[m_at] >= '0' && m_text[m_at] <= '7')
                            value = value * 8 + (m_text[m_at++] - '0'), ++digits;
                        result += static_cast<char>(value);
                    } else {
                        result += escaped; // \\, \", \' and any other character stand for themselves
                    }
            }
        }
    }

    // Returns the path without its delimiters. The form with single '@' ends at the next '@' of
    // the same line and knows no escapes; the form with three may span lines and hold '@' inside.
    std::string readAsset() {
        skipSpace();
        // Has to be tested before the single '@', which would match here as well and read an empty
        // path from the first two.
        if (m_text.substr(m_at, 3) == "@@@") {
            m_at += 3;
            std::string result;
            while (true) {
                if (atEnd()) fail("unterminated asset path");
                // The escape is taken as four characters at once, so the three '@' in it are not
                // seen as the closing ones.
                if (m_text.substr(m_at, 4) == "\\@@@") {
                    result += "@@@";
                    m_at += 4;
                } else if (m_text.substr(m_at, 3) == "@@@") {
                    // A path may end in up to two '@', which stand before the closing three.
                    std::size_t run = 3;
                    // The run is measured up to five. In @@@a@@@@@ five '@' follow the a, so 5 - 3
                    // = 2 of them belong to the path, which is "a@@". A sixth would be left
                    // unread.
                    while (run < kLongestClosingRun && m_at + run < m_text.size() && m_text[m_at + run] == '@')
                        ++run;
                    result.append(run - 3, '@');
                    m_at += run;
                    return result;
                } else {
                    result += m_text[m_at++];
                }
            }
        }
        if (current() != '@') fail("expected an asset path" + found());
        const std::size_t end = m_text.find_first_of("@\n", m_at + 1);
        if (end == std::string_view::npos || m_text[end] != '@') fail("unterminated asset path");
        std::string result(m_text.substr(m_at + 1, end - m_at - 1));
        m_at = end + 1;
        return result;
    }

    ScenePath readPath() {
        skipSpace();
        if (current() != '<') fail("expected a path" + found());
        const std::size_t end = m_text.find_first_of(">\n", m_at + 1);
        if (end == std::string_view::npos || m_text[end] != '>') fail("unterminated path");
        const std::string_view text = m_text.substr(m_at + 1, end - m_at - 1);
        // A malformed path shows itself as an empty ScenePath. The text is therefore checked as
        // well: <> is let through as the empty path, while anything else that comes out empty
        // fails.
        ScenePath path(text);
        if (path.empty() && !text.empty()) fail("invalid path <" + std::string(text) + ">");
        m_at = end + 1;
        return path;
    }

    std::string_view readNumberText() {
        skipSpace();
        const std::size_t start = m_at;
        while (!atEnd() && isNumberChar(m_text[m_at]))
            ++m_at;
        if (m_at == start) fail("expected a number" + found());
        return m_text.substr(start, m_at - start);
    }

    // from_chars takes no leading '+', so it is dropped first. The whole run has to be used up and
    // the number has to fit T: 1.5 fails, and so does 2147483648 for a signed 32-bit type. Nothing
    // is clamped.
    template <class T>
    T readInteger() {
        std::string_view text = readNumberText();
        if (text.starts_with('+')) text.remove_prefix(1);
        T value{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size()) fail("invalid integer " + std::string(text));
        return value;
    }

    // from_chars ignores the locale, so the decimal point is '.' under any setting of the process,
    // and it reads inf and nan by itself.
    double readDouble() {
        std::string_view text = readNumberText();
        if (text.starts_with('+')) text.remove_prefix(1);
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (end != text.data() + text.size() || (error != std::errc{} && error != std::errc::result_out_of_range))
            fail("invalid number " + std::string(text));
        if (error == std::errc::result_out_of_range) {
            // Too large gives an infinity, too small zero, as a correctly rounding reader would.
            const bool negative = text.starts_with('-');
            const bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                              text.substr(text.find_first_of("eE") + 1).starts_with('-');
            value =
                tiny ? (negative ? -0.0 : 0.0)
                     : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        }
        return value;
    }

    // Matches the raw start of the text, because skipSpace would take the line for a comment.
    // Position 6 is just past "#usda ". The version is judged by its first two characters, so 1.0
    // and 1.1 pass and 2.0 fails.
    void readHeader() {
        if (!m_text.starts_with("#usda ")) fail("not a usda file: it must start with \"#usda 1.0\"");
        m_at = 6;
        const std::string_view version = readNumberText();
        if (!version.starts_with("1.")) fail("unsupported usda version " + std::string(version));
    }

    // Typed values.

    template <class T>
    T readScalar() {
        // bool has to be tested before is_integral, which is true for it as well. Types that match
        // no branch fall through to readTuple.
        if constexpr (std::is_same_v<T, bool>) {
            if (consumeKeyword("true")) return true;
            if (consumeKeyword("false")) return false;
            // 0 and 1 stand for false and true; other numbers are refused.
            const auto number = readInteger<std::int64_t>();
            if (number != 0 && number != 1) fail("invalid bool");
            return number == 1;
        } else if constexpr (std::is_integral_v<T>) {
            return readInteger<T>();
        } else if constexpr (std::is_same_v<T, double>) {
            return readDouble();
        } else if constexpr (std::is_same_v<T, float>) {
            return narrowToFloat(readDouble());
        } else if constexpr (std::is_same_v<T, Half>) {
            return Half::fromFloat(narrowToFloat(readDouble()));
        } else if constexpr (std::is_same_v<T, TimeCode>) {
            return TimeCode{readDouble()};
        } else if constexpr (std::is_same_v<T, std::string>) {
            return readString();
        } else if constexpr (std::is_same_v<T, Token>) {
            return Token(readString());
        } else if constexpr (std::is_same_v<T, AssetPath>) {
            // Only the path as written is filled in; nothing is looked up while parsing.
            return AssetPath{readAsset(), {}};
        } else if constexpr (std::is_same_v<T, Dictionary>) {
            return readDictionary();
        } else {
            return readTuple<T>();
        }
    }

    // The members of T tell its shape: "v" for a vector, "m" for a matrix, and otherwise a real
    // and an imaginary part. The type fixes the number of components, so too few, too many or a
    // trailing comma fail at one of the expect calls.
    template <class T>
    T readTuple() {
        Nesting nesting(*this);
        expect('(');
        T result{};
        if constexpr (requires { result.v; }) {
            using Component = std::remove_cvref_t<decltype(result.v[0])>;
            for (std::size_t i = 0; i < result.v.size(); ++i) {
                if (i) expect(',');
                result.v[i] = readScalar<Component>();
            }
        } else if constexpr (requires { result.m; }) {
            // The row count serves as the column count too, so the matrix must be square. Rows
            // have parentheses of their own inside the outer pair, as in ((1, 0), (0, 1)).
            for (std::size_t row = 0; row < result.m.size(); ++row) {
                if (row) expect(',');
                Nesting rowNesting(*this);
                expect('(');
                for (std::size_t column = 0; column < result.m.size(); ++column) {
                    if (column) expect(',');
                    result.m[row][column] = readDouble();
                }
                expect(')');
            }
        } else {
            using Component = decltype(result.real);
            // The real part comes first in the text, whatever the order of the members in memory:
            // (1, 0, 0, 0) is the identity rotation.
            result.real = readScalar<Component>();
            for (int i = 0; i < 3; ++i) {
                expect(',');
                result.imaginary[i] = readScalar<Component>();
            }
        }
        expect(')');
        return result;
    }

    // Reads [], [1, 2] and [1, 2,], the last through the second test for ']' after the comma. [,]
    // fails, as a value must stand before a comma. The vector grows with the items read, so memory
    // follows the length of the text.
    template <class T>
    Array<T> readArray() {
        Nesting nesting(*this);
        expect('[');
        std::vector<T> values;
        if (!consume(']')) {
            while (true) {
                values.push_back(readScalar<T>());
                if (consume(']')) break;
                expect(',');
                if (consume(']')) break;
            }
        }
        return Array<T>(std::move(values));
    }

    /// A value of a declared type: a scalar, an array, or None (a block).
    Value readTypedValue(const ValueTypeName& type) {
        // Tested before the type is looked at, so None can stand for a value of any declared type,
        // arrays included.
        if (consumeKeyword("None")) return Value::block();
        switch (type.kind) {
#define USD_READ_KIND(kindName, type_, name)                                              \
    case ValueKind::kindName:                                                             \
        if constexpr (std::string_view(name).empty()) {                                   \
            break;                                                                        \
        } else if constexpr (std::is_same_v<type_, Dictionary>) {                         \
            if (!type.isArray) return Value(readDictionary());                            \
            break;                                                                        \
        } else {                                                                          \
            return type.isArray ? Value(readArray<type_>()) : Value(readScalar<type_>()); \
        }
            // Expands to one case for each kind in the list. A kind with an empty name and an
            // array of dictionaries break out of the switch and end in the fail below.
            USD_VALUE_KINDS(USD_READ_KIND)
#undef USD_READ_KIND
            case ValueKind::Empty: break;
        }
        fail("no value of type " + type.text() + " can be written");
    }

    ValueTypeName readTypeName() {
        skipSpace();
        const std::string_view name = readIdentifier();
        std::string text(name);
        // The brackets must touch the name, as no space is skipped here. They are part of the text
        // given to parse, so float and float[] are looked up as two different names.
        if (m_text.substr(m_at, 2) == "[]") {
            m_at += 2;
            text += "[]";
        }
        const auto type = ValueTypeName::parse(text);
        if (!type) fail("unknown type " + text);
        return *type;
    }

    // An entry is a type, a key, '=' and a value, as in "int count = 3". Separators are optional
    // and may repeat. A key that occurs twice keeps its last value.
    Dictionary readDictionary() {
        Nesting nesting(*this);
        expect('{');
        Dictionary result;
        while (!consume('}')) {
            if (consume(';') || consume(',')) continue;
            ValueTypeName type;
            const bool isDictionary = consumeKeyword("dictionary");
            if (!isDictionary) type = readTypeName();
            skipSpace();
            std::string key = current() == '"' || current() == '\'' ? readString() : std::string(readIdentifier(true));
            expect('=');
            // The right side of an assignment is evaluated first, so the key is moved into the map
            // only after its value has been read, and nothing is inserted when reading fails.
            result[std::move(key)] = isDictionary ? Value(readDictionary()) : readTypedValue(type);
        }
        return result;
    }

    /// A value of unknown type, as metadata that the format does not declare may hold.
    Value readUntypedValue() {
        // The first character alone decides between the quoted, bracketed and path forms; words
        // and numbers are told apart further down.
        const char c = peek();
        if (c == '"' || c == '\'') return Value(readString());
        if (c == '@') return Value(AssetPath{readAsset(), {}});
        if (c == '<') return Value(readPath());
        if (c == '{') return Value(readDictionary());
        if (c == '[' || c == '(') {
            Nesting nesting(*this);
            const char close = c == '[' ? ']' : ')';
            ++m_at;
            std::vector<Value> items;
            while (!consume(close)) {
                items.push_back(readUntypedValue());
                // Without a comma the list has to end here. expect checks for the closing
                // character, and stepping back by one leaves it for the consume in the loop
                // condition. So [1 2] fails and [1, 2,] passes. Other lists in this class use the
                // same step.
                if (!consume(',')) expect(close), m_at -= 1;
            }
            return untypedList(items);
        }
        if (consumeKeyword("None")) return Value::block();
        if (consumeKeyword("true")) return Value(true);
        if (consumeKeyword("false")) return Value(false);
        // Any remaining word becomes a token. inf and nan are spelled like names but are numbers,
        // so they are left for the code below.
        if (isIdentifierStart(c) && !peekKeyword("inf") && !peekKeyword("nan"))
            return Value(Token(readIdentifier(true)));
        const std::size_t start = m_at;
        const std::string_view text = readNumberText();
        // A '.', an exponent or a letter of inf or nan marks a double: 3 becomes a 64-bit integer
        // and 3.0 a double. The position is put back in both cases, because the typed readers read
        // the text afresh.
        if (text.find_first_of(".eEin") == std::string_view::npos) {
            m_at = start;
            return Value(readInteger<std::int64_t>());
        }
        m_at = start;
        return Value(readDouble());
    }

    // The first test that holds for all items decides. An empty list passes the one for strings
    // and so becomes an empty list of strings. Numbers always end up as doubles, for [1, 2] as for
    // [1, 2.5]. Bools, tokens and nested lists match no test and fail.
    Value untypedList(const std::vector<Value>& items) {
        auto all = [&](auto predicate) { return std::all_of(items.begin(), items.end(), predicate); };
        if (all([](const Value& v) { return v.is<std::string>(); })) {
            std::vector<std::string> strings;
            for (const Value& item : items)
                strings.push_back(*item.get<std::string>());
            return Value(std::move(strings));
        }
        if (all([](const Value& v) { return v.is<ScenePath>(); })) {
            std::vector<ScenePath> paths;
            for (const Value& item : items)
                paths.push_back(*item.get<ScenePath>());
            return Value(std::move(paths));
        }
        if (all([](const Value& v) { return v.is<double>() || v.is<std::int64_t>(); })) {
            std::vector<double> numbers;
            for (const Value& item : items)
                numbers.push_back(item.is<double>() ? *item.get<double>()
                                                    : static_cast<double>(*item.get<std::int64_t>()));
            return Value(std::move(numbers));
        }
        fail("a list of mixed values");
    }

    // List ops and the items of composition arcs.

    template <class T, class ReadItem>
    void readListItems(std::vector<T>& items, ReadItem&& readItem) {
        // A single item may stand without brackets, so "@a.usda@" and "[@a.usda@]" give the same
        // list. Items are added to what the vector holds, so callers pass it empty.
        if (peek() != '[') {
            items.push_back(readItem());
            return;
        }
        Nesting nesting(*this);
        expect('[');
        while (!consume(']')) {
            items.push_back(readItem());
            if (!consume(',')) expect(']'), m_at -= 1;
        }
    }

    template <class T, class ReadItem>
    void editListOp(const ScenePath& path, Token field, ListEdit edit, ReadItem&& readItem) {
        // Several statements may edit one field, so the op starts from what the layer already
        // holds: "prepend references = @a@" followed by "append references = @b@" leaves one op
        // with both lists filled.
        ListOp<T> op;
        if (const Value* existing = m_layer.field(path, field))
            if (const auto* held = existing->get<ListOp<T>>()) op = *held;
        std::vector<T>& list = editedList(op, edit);
        // A second statement with the same edit replaces the items of the first instead of adding
        // to them.
        list.clear();
        if (consumeKeyword("None")) {
            // "references = None" stores an explicit op without items, which is not the same as
            // having no field.
            if (edit != ListEdit::Explicit) fail("None only stands for an explicit empty list");
        } else {
            readListItems(list, readItem);
        }
        m_layer.setField(path, field, Value(std::move(op)));
    }

    // customData is null where the caller has no place for it, and the key then fails as unknown.
    // Entries that are left out keep the defaults of LayerOffset.
    LayerOffset readOffsetEntries(Dictionary* customData) {
        LayerOffset offset;
        Nesting nesting(*this);
        expect('(');
        while (!consume(')')) {
            if (consume(';') || consume(',')) continue;
            const std::string_view key = readIdentifier();
            expect('=');
            if (key == "offset")
                offset.offset = readDouble();
            else if (key == "scale")
                offset.scale = readDouble();
            else if (key == "customData" && customData)
                *customData = readDictionary();
            else
                fail("unknown layer offset entry " + std::string(key));
        }
        return offset;
    }

    // An arc is an asset path, a prim path or both in that order, then an optional offset block:
    // @a.usda@</Root> (offset = 10).
    template <class Arc>
    Arc readArc() {
        Arc arc;
        // Kept from before the asset path is read, so that the check below still knows whether
        // there was one: a missing prim path is a fault only without an asset path.
        const char c = peek();
        if (c == '@') arc.assetPath = readAsset();
        if (peek() == '<') {
            arc.primPath = readPath();
        } else if (c != '@') {
            fail("expected a reference" + found());
        }
        if (peek() == '(') {
            // Chosen at compile time: an arc type with a customData member gets it filled, and for
            // one without it the key is refused.
            if constexpr (requires { arc.customData; })
                arc.layerOffset = readOffsetEntries(&arc.customData);
            else
                arc.layerOffset = readOffsetEntries(nullptr);
        }
        return arc;
    }

    std::vector<Token> readTokenList() {
        std::vector<Token> tokens;
        readListItems(tokens, [&] { return Token(readString()); });
        return tokens;
    }

    // Metadata.

    ListEdit readListEdit() {
        for (std::size_t i = 1; i < std::size(listEditKeywords); ++i) {
            // Before ':' the keyword is the first part of a namespaced name.
            const std::string_view keyword = listEditKeywords[i];
            if (peekKeyword(keyword) && m_text.substr(m_at + keyword.size(), 1) != ":") {
                m_at += keyword.size();
                return static_cast<ListEdit>(i);
            }
        }
        // Nothing but space has been consumed at this point, so the caller goes on to read the
        // same word as a name or a type.
        return ListEdit::Explicit;
    }

    // The caller has consumed the opening character; the closing one is consumed here. The scope
    // says which declared keys may stand in this place.
    void parseMetadata(const ScenePath& path, std::uint8_t scope, char close) {
        Nesting nesting(*this);
        while (!consume(close)) {
            if (consume(';')) continue;
            const char c = peek();
            // A string without a keyword is the comment of the spec.
            if (c == '"' || c == '\'') {
                m_layer.setField(path, fieldNames().comment, Value(readString()));
                continue;
            }
            const ListEdit edit = readListEdit();
            const std::string_view keyword = readIdentifier(true);
            expect('=');
            const MetadataKey* key = findMetadataKeyword(keyword, scope);
            if (!key) {
                if (edit != ListEdit::Explicit) fail("'" + std::string(keyword) + "' is not a list");
                // A known keyword in the wrong place is refused, not kept as free metadata: upAxis
                // on a prim fails here. So does inheritPaths, which could otherwise put a value of
                // another type into the field that "inherits" fills.
                if (isReservedFieldName(keyword) || findMetadataKeyword(keyword, AnyScope))
                    fail("'" + std::string(keyword) + "' is not metadata here");
                m_layer.setField(path, Token(keyword), readUntypedValue());
                continue;
            }
            readMetadataValue(path, *key, edit);
        }
    }

    void readMetadataValue(const ScenePath& path, const MetadataKey& key, ListEdit edit) {
        const Token field(key.field);
        // Plain vectors such as allowedTokens are written in brackets too but are no list ops, so
        // "append allowedTokens" fails.
        const bool isList = key.type == MetadataType::TokenListOp || key.type == MetadataType::StringListOp ||
                            key.type == MetadataType::PathListOp || key.type == MetadataType::ReferenceListOp ||
                            key.type == MetadataType::PayloadListOp;
        if (edit != ListEdit::Explicit && !isList) fail("'" + std::string(key.keyword) + "' is not a list");
        switch (key.type) {
            case MetadataType::String: m_layer.setField(path, field, Value(readString())); break;
            case MetadataType::Token: m_layer.setField(path, field, Value(Token(readString()))); break;
            case MetadataType::Double: m_layer.setField(path, field, Value(readDouble())); break;
            case MetadataType::Int: m_layer.setField(path, field, Value(readInteger<std::int32_t>())); break;
            case MetadataType::Bool: m_layer.setField(path, field, Value(readScalar<bool>())); break;
            case MetadataType::Dictionary: m_layer.setField(path, field, Value(readDictionary())); break;
            case MetadataType::Asset: m_layer.setField(path, field, Value(AssetPath{readAsset(), {}})); break;
            case MetadataType::TokenVector: {
                m_layer.setField(path, field, Value(readTokenList()));
                break;
            }
            case MetadataType::StringVector: {
                std::vector<std::string> strings;
                readListItems(strings, [&] { return readString(); });
                m_layer.setField(path, field, Value(std::move(strings)));
                break;
            }
            case MetadataType::TokenListOp:
                editListOp<Token>(path, field, edit, [&] { return Token(readString()); });
                break;
            case MetadataType::StringListOp:
                editListOp<std::string>(path, field, edit, [&] { return readString(); });
                break;
            case MetadataType::PathListOp: editListOp<ScenePath>(path, field, edit, [&] { return readPath(); }); break;
            case MetadataType::ReferenceListOp:
                editListOp<Reference>(path, field, edit, [&] { return readArc<Reference>(); });
                break;
            case MetadataType::PayloadListOp:
                editListOp<Payload>(path, field, edit, [&] { return readArc<Payload>(); });
                break;
            // Written as { string shade = "red" }. A set that occurs twice keeps its last
            // selection.
            case MetadataType::VariantSelections: {
                Nesting nesting(*this);
                expect('{');
                VariantSelectionMap selections;
                while (!consume('}')) {
                    if (consume(';')) continue;
                    expectKeyword("string");
                    skipSpace();
                    std::string set = current() == '"' ? readString() : std::string(readIdentifier());
                    expect('=');
                    selections[std::move(set)] = readString();
                }
                m_layer.setField(path, field, Value(std::move(selections)));
                break;
            }
            case MetadataType::Permission: {
                const std::string_view word = readIdentifier();
                if (word != "public" && word != "private") fail("permission must be public or private");
                m_layer.setField(path, field, Value(word == "public" ? Permission::Public : Permission::Private));
                break;
            }
            // An offset is pushed for each path, the default one where no parentheses follow. The
            // two vectors thus stay equally long, and entry i of one belongs to entry i of the
            // other. They are handed over together in one call instead of through setField.
            case MetadataType::SubLayers: {
                std::vector<std::string> paths;
                std::vector<LayerOffset> offsets;
                Nesting nesting(*this);
                expect('[');
                while (!consume(']')) {
                    paths.push_back(readAsset());
                    offsets.push_back(peek() == '(' ? readOffsetEntries(nullptr) : LayerOffset{});
                    if (!consume(',')) expect(']'), m_at -= 1;
                }
                m_layer.setSubLayers(std::move(paths), std::move(offsets));
                break;
            }
        }
    }

    // Prims and properties.

    void setChildren(const ScenePath& path, Token field, std::vector<Token> names) {
        // An empty list writes no field, so a prim without children has no primChildren at all.
        if (!names.empty()) m_layer.setField(path, field, Value(std::move(names)));
    }

    // The siblings vector belongs to the enclosing body, which stores it when it closes; adding
    // the name here keeps the children in the order of the text.
    void parsePrim(const ScenePath& parent, std::vector<Token>& siblings) {
        Specifier specifier;
        if (consumeKeyword("def"))
            specifier = Specifier::Def;
        else if (consumeKeyword("over"))
            specifier = Specifier::Over;
        else if (consumeKeyword("class"))
            specifier = Specifier::Class;
        else
            fail("expected def, over or class" + found());
        Token typeName;
        // The type name is optional, and the quote tells the two forms apart: def "A" has none,
        // def Xform "A" has one.
        if (peek() != '"' && peek() != '\'') typeName = Token(readIdentifier());
        const std::string name = readString();
        const ScenePath path = parent.appendChild(name);
        if (path.empty()) fail("invalid prim name \"" + name + "\"");
        // Together with the same check for variants, this means that a body is parsed once per
        // path, so parsePrimBody can store its child lists without merging them with earlier ones.
        if (m_layer.hasSpec(path)) fail("duplicate prim " + path.text());
        m_layer.createSpec(path, SpecType::Prim);
        siblings.push_back(Token(name));
        m_layer.setField(path, fieldNames().specifier, Value(specifier));
        if (!typeName.empty()) m_layer.setField(path, fieldNames().typeName, Value(typeName));
        if (consume('(')) parseMetadata(path, PrimScope, ')');
        parsePrimBody(path);
    }

    // Serves prims and variants alike: for a variant the path is its selection path, and whatever
    // the body holds is stored below that.
    void parsePrimBody(const ScenePath& path) {
        Nesting nesting(*this);
        expect('{');
        std::vector<Token> children;
        std::vector<Token> properties;
        std::vector<Token> variantSets;
        while (!consume('}')) {
            if (consume(';')) continue;
            // The keywords are tried before properties, because parseProperty would take such a
            // word for a type name. The reorder branch has an empty body since the call in its
            // condition has already read the statement.
            if (peekKeyword("def") || peekKeyword("over") || peekKeyword("class")) {
                parsePrim(path, children);
            } else if (consumeKeyword("variantSet")) {
                parseVariantSet(path, variantSets);
            } else if (peekKeyword("reorder") && reorderOfChildren(path)) {
            } else {
                parseProperty(path, properties);
            }
        }
        setChildren(path, fieldNames().primChildren, std::move(children));
        setChildren(path, fieldNames().properties, std::move(properties));
        setChildren(path, fieldNames().variantSetChildren, std::move(variantSets));
    }

    /// "reorder nameChildren = [...]" or "reorder properties = [...]"; false for a reorder of a property's list.
    bool reorderOfChildren(const ScenePath& path) {
        // "reorder rel x = [...]" starts with the same word. The position is put back for it, so
        // that parseProperty can read "reorder" again as a list edit.
        const std::size_t start = m_at;
        expectKeyword("reorder");
        Token field;
        if (consumeKeyword("nameChildren")) {
            field = Token("primOrder");
        } else if (consumeKeyword("properties")) {
            field = Token("propertyOrder");
        } else {
            m_at = start;
            return false;
        }
        expect('=');
        m_layer.setField(path, field, Value(readTokenList()));
        return true;
    }

    void parseVariantSet(const ScenePath& path, std::vector<Token>& variantSets) {
        const std::string setName = readString();
        // The set has a spec of its own, at the selection path with an empty variant name.
        const ScenePath setPath = path.appendVariantSelection(setName, "");
        if (setPath.empty()) fail("invalid variant set name \"" + setName + "\"");
        // One body may open the same set more than once; the spec is created and the name listed
        // the first time only.
        if (!m_layer.hasSpec(setPath)) {
            m_layer.createSpec(setPath, SpecType::VariantSet);
            variantSets.push_back(Token(setName));
        }
        expect('=');
        Nesting nesting(*this);
        expect('{');
        std::vector<Token> variants;
        // A further block of the same set adds to the variants already listed: one block with "a"
        // and another with "b" leave [a, b]. The value is used unchecked because the setChildren
        // call below is what writes this field, as a token vector.
        if (const Value* listed = m_layer.field(setPath, fieldNames().variantChildren))
            variants = *listed->get<std::vector<Token>>();
        while (!consume('}')) {
            const std::string variantName = readString();
            const ScenePath variantPath = path.appendVariantSelection(setName, variantName);
            // With an empty name the path would be that of the set itself, so the name is checked
            // too.
            if (variantPath.empty() || variantName.empty()) fail("invalid variant name \"" + variantName + "\"");
            if (m_layer.hasSpec(variantPath)) fail("duplicate variant " + variantPath.text());
            m_layer.createSpec(variantPath, SpecType::Variant);
            variants.push_back(Token(variantName));
            if (consume('(')) parseMetadata(variantPath, PrimScope, ')');
            parsePrimBody(variantPath);
        }
        setChildren(setPath, fieldNames().variantChildren, std::move(variants));
    }

    void parseProperty(const ScenePath& prim, std::vector<Token>& properties) {
        // The list edit comes first, then the qualifiers in any order, then "rel" or a type, the
        // name, a suffix, the value and the metadata.
        const ListEdit edit = readListEdit();
        bool custom = false;
        // Optional, so that a statement without the word leaves alone what an earlier one declared
        // for the same property.
        std::optional<Variability> variability;
        while (true) {
            if (consumeKeyword("custom"))
                custom = true;
            else if (consumeKeyword("uniform"))
                variability = Variability::Uniform;
            else if (consumeKeyword("varying"))
                variability = Variability::Varying;
            else if (consumeKeyword("config"))
                variability = Variability::Uniform;
            else
                break;
        }
        if (consumeKeyword("rel")) return parseRelationship(prim, properties, edit, custom, variability);
        const ValueTypeName type = readTypeName();
        const std::string_view name = readIdentifier(true);
        const ScenePath path = prim.appendProperty(name);
        if (path.empty()) fail("invalid property name " + std::string(name));
        std::string_view suffix;
        // The '.' must touch the name, as current() skips no space.
        if (current() == '.') {
            ++m_at;
            suffix = readIdentifier();
        }
        // Several statements may describe one attribute, such as "float x = 1" and then "float
        // x.timeSamples = {...}". The first creates the spec, lists the name and stores the type;
        // later ones add fields. A second default value is refused.
        if (const SpecType existing = m_layer.specType(path); existing == SpecType::Unknown) {
            m_layer.createSpec(path, SpecType::Attribute);
            properties.push_back(Token(name));
            m_layer.setField(path, fieldNames().typeName, Value(type.token()));
        } else if (existing != SpecType::Attribute) {
            fail(path.text() + " is already a relationship");
        } else if (suffix.empty() || suffix == "default") {
            if (m_layer.field(path, fieldNames().defaultValue)) fail("duplicate attribute " + path.text());
        }
        if (custom) m_layer.setField(path, fieldNames().custom, Value(true));
        if (variability) m_layer.setField(path, fieldNames().variability, Value(*variability));

        if (suffix == "connect") {
            expect('=');
            editListOp<ScenePath>(path, fieldNames().connectionPaths, edit, [&] { return readPath(); });
        } else if (suffix == "timeSamples") {
            if (edit != ListEdit::Explicit) fail("time samples are not a list");
            expect('=');
            m_layer.setField(path, fieldNames().timeSamples, Value(readTimeSamples(type)));
        } else if (suffix.empty() || suffix == "default") {
            if (edit != ListEdit::Explicit) fail("only connections and relationships take list edits");
            // Without '=' the attribute is declared but gets no default field. That differs from
            // "= None", which stores a block.
            if (consume('=')) m_layer.setField(path, fieldNames().defaultValue, readTypedValue(type));
        } else {
            fail("unknown attribute suffix ." + std::string(suffix));
        }
        if (consume('(')) parseMetadata(path, AttributeScope, ')');
    }

    // Written as { 0: 1.5, 10: None }, where None blocks the value from that time on. A time that
    // occurs twice keeps its later value, and a comma after the last sample is allowed.
    TimeSamples readTimeSamples(const ValueTypeName& type) {
        Nesting nesting(*this);
        expect('{');
        TimeSamples samples;
        while (!consume('}')) {
            const double time = readDouble();
            expect(':');
            samples[time] = readTypedValue(type);
            if (!consume(',')) expect('}'), m_at -= 1;
        }
        return samples;
    }

    // parseProperty has already read the list edit and the qualifiers, which stand before "rel",
    // and hands them over.
    void parseRelationship(const ScenePath& prim, std::vector<Token>& properties, ListEdit edit, bool custom,
                           std::optional<Variability> variability) {
        const std::string_view name = readIdentifier(true);
        const ScenePath path = prim.appendProperty(name);
        if (path.empty()) fail("invalid relationship name " + std::string(name));
        if (current() == '.') {
            // "rel x.default = </T>" is an old spelling of the targets.
            ++m_at;
            if (readIdentifier() != "default") fail("unknown relationship suffix");
        }
        // As with attributes, a later statement adds to the same spec: after "varying rel x", the
        // statement "append rel x = </A>" keeps it varying, since the default below is stored only
        // while the field is missing.
        if (const SpecType existing = m_layer.specType(path); existing == SpecType::Unknown) {
            m_layer.createSpec(path, SpecType::Relationship);
            properties.push_back(Token(name));
        } else if (existing != SpecType::Relationship) {
            fail(path.text() + " is already an attribute");
        }
        if (custom) m_layer.setField(path, fieldNames().custom, Value(true));
        // Relationships are uniform unless declared varying, and the text's reader says so on each of them.
        if (variability || !m_layer.field(path, fieldNames().variability))
            m_layer.setField(path, fieldNames().variability, Value(variability.value_or(Variability::Uniform)));
        // Without '=' the statement only declares the relationship and stores no targets. A list
        // edit needs a value, so "prepend rel x" alone fails.
        if (consume('='))
            editListOp<ScenePath>(path, fieldNames().targetPaths, edit, [&] { return readPath(); });
        else if (edit != ListEdit::Explicit)
            fail("expected '='" + found());
        if (consume('(')) parseMetadata(path, RelationshipScope, ')');
    }

    std::string_view m_text;
    // Offset of the next unread character. Code that looks ahead saves it and puts it back.
    std::size_t m_at = 0;
    // Brackets open at the moment; raised and lowered by Nesting alone.
    std::size_t m_depth = 0;
    Layer& m_layer;
};

} // namespace
} // namespace text

Result<std::shared_ptr<Layer>> readUsda(std::string_view text, std::string identifier) {
    auto layer = Layer::create(std::move(identifier));
    try {
        text::Parser(text, *layer).parseLayer();
    } catch (const text::ParseError& error) {
        return Error{layer->identifier() + ": " + error.what()};
    } catch (const std::bad_alloc&) {
        // Running out of memory on a large text is reported like a fault in it. Exceptions of
        // other types pass on to the caller.
        return Error{layer->identifier() + ": out of memory"};
    }
    return layer;
}

Result<std::shared_ptr<Layer>> readUsdaFile(const std::string& path) {
    // This loads the bytes of a file, unlike the parser's method of the same name, which reads a
    // path between '@'.
    auto bytes = readAsset(path);
    if (!bytes) return Error{bytes.error()};
    // A view into bytes, which must stay alive until readUsda returns. The path also serves as the
    // identifier of the layer and so appears in error messages.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return readUsda(text, path);
}

} // namespace usd
