/*
 * Decides an `#if` in three steps: `defined` is resolved, macros are expanded, and the joined text
 * goes to a recursive descent evaluator. The evaluator computes values while it parses and builds
 * no tree. Its methods share `m_rest`, take what they recognise off its front and leave the
 * remainder to their caller. Operands that C leaves unevaluated are still parsed, because that is
 * how `m_rest` gets past them.
 */
#include "engine/shader/preprocessor/Condition.h"

#include <charconv>
#include <cstdint>

#include <fmt/core.h>

#include "engine/shader/preprocessor/Characters.h"

namespace morvane::slpp {

namespace {

using Kind = SourceToken::Kind;
using Value = int64_t;
/// Arithmetic goes through this type, so that overflow wraps.
using Bits = uint64_t;

// Turns an endless run of "(" or "!" into an error before the recursion exhausts the call stack.
constexpr int kMaxNesting = 200;
// Keeps a shift count within 0 to 63, since any other count is undefined for a 64-bit value. `1 <<
// 65` therefore gives 2.
constexpr Bits kShiftMask = 63;

struct BinaryOperator {
    std::string_view spelling;
    // A higher number binds tighter.
    int precedence;
    // Must not be called for "/" or "%" with a zero divisor; binary() handles that first. Those
    // rows treat -1 apart because the smallest `Value` divided by -1 overflows.
    Value (*apply)(Value, Value);
};

// An operator stands before those that are its prefix.
constexpr BinaryOperator kBinaryOperators[] = {
    {"||", 1, [](Value a, Value b) -> Value { return a || b; }},
    {"&&", 2, [](Value a, Value b) -> Value { return a && b; }},
    {"|", 3, [](Value a, Value b) -> Value { return a | b; }},
    {"^", 4, [](Value a, Value b) -> Value { return a ^ b; }},
    {"&", 5, [](Value a, Value b) -> Value { return a & b; }},
    {"==", 6, [](Value a, Value b) -> Value { return a == b; }},
    {"!=", 6, [](Value a, Value b) -> Value { return a != b; }},
    {"<<", 8, [](Value a, Value b) -> Value { return Bits(a) << (b & kShiftMask); }},
    {">>", 8, [](Value a, Value b) -> Value { return a >> (b & kShiftMask); }},
    {"<=", 7, [](Value a, Value b) -> Value { return a <= b; }},
    {">=", 7, [](Value a, Value b) -> Value { return a >= b; }},
    {"<", 7, [](Value a, Value b) -> Value { return a < b; }},
    {">", 7, [](Value a, Value b) -> Value { return a > b; }},
    {"+", 9, [](Value a, Value b) -> Value { return Bits(a) + b; }},
    {"-", 9, [](Value a, Value b) -> Value { return Bits(a) - b; }},
    {"*", 10, [](Value a, Value b) -> Value { return Bits(a) * b; }},
    {"/", 10, [](Value a, Value b) -> Value { return b == -1 ? Value(-Bits(a)) : a / b; }},
    {"%", 10, [](Value a, Value b) -> Value { return b == -1 ? 0 : a % b; }},
};

/// In its methods `live` is false for an operand that "&&", "||" or "?:" leaves unevaluated.
class Evaluator {
public:
    Evaluator(std::string_view text, int line) : m_text(text), m_rest(text), m_line(line) {}

    Value evaluate() {
        const Value value = conditional(true, 0);
        skipSpace();
        // Text left over after a complete expression, as in "1 2", is an error.
        if (!m_rest.empty()) fail();
        return value;
    }

private:
    [[noreturn]] void fail() const { throw PreprocessorError(m_line, fmt::format("Malformed condition: {}", m_text)); }

    void skipSpace() { m_rest.remove_prefix(leadingRun(m_rest, isSpace).size()); }

    bool accept(char c) {
        skipSpace();
        if (!m_rest.starts_with(c)) return false;
        m_rest.remove_prefix(1);
        return true;
    }

    const BinaryOperator* nextOperator() {
        skipSpace();
        for (const BinaryOperator& candidate : kBinaryOperators) {
            if (m_rest.starts_with(candidate.spelling)) return &candidate;
        }
        return nullptr;
    }

    // Parses both branches but passes `live` only to the chosen one, so `0 ? 1/0 : 5` gives 5
    // without a fault. Recursing into conditional() for the last branch makes "?:" group from the
    // right.
    Value conditional(bool live, int depth) {
        const Value condition = binary(1, live, depth);
        if (!accept('?')) return condition;
        const Value ifTrue = conditional(live && condition, depth + 1);
        if (!accept(':')) fail();
        const Value ifFalse = conditional(live && !condition, depth + 1);
        return condition ? ifTrue : ifFalse;
    }

    // Precedence climbing: the right operand takes only operators that bind tighter than the
    // current one, so equal ones group from the left. In "8-3-2" the first right operand stops at
    // the second "-", giving 5 and then 3.
    Value binary(int minPrecedence, bool live, int depth) {
        Value left = unary(live, depth);
        // An operator below `minPrecedence` stays in `m_rest` for an outer call to pick up.
        for (const BinaryOperator* op; (op = nextOperator()) && op->precedence >= minPrecedence;) {
            m_rest.remove_prefix(op->spelling.size());
            const bool decided = (op->spelling == "&&" && !left) || (op->spelling == "||" && left);
            const Value right = binary(op->precedence + 1, live && !decided, depth);
            const bool dividesByZero = right == 0 && (op->spelling == "/" || op->spelling == "%");
            if (dividesByZero && live) throw PreprocessorError(m_line, "Division by zero in a condition");
            // A division by zero in a dead operand counts as 0, which lets `0 && 1/0` finish.
            left = dividesByZero ? 0 : op->apply(left, right);
        }
        return left;
    }

    Value unary(bool live, int depth) {
        // Each nested parenthesis, prefix operator and "?:" branch comes through here with a
        // greater depth, so one check bounds them all. The recursion within binary() is bounded by
        // the rising precedence.
        if (depth > kMaxNesting) fail();
        if (accept('!')) return !unary(live, depth + 1);
        if (accept('~')) return ~unary(live, depth + 1);
        if (accept('+')) return unary(live, depth + 1);
        // Negating as `Bits` wraps for the smallest `Value`, where signed negation would be
        // undefined.
        if (accept('-')) return -Bits(unary(live, depth + 1));
        if (!accept('(')) return operand();
        const Value value = conditional(live, depth + 1);
        if (!accept(')')) fail();
        return value;
    }

    /// A word that is no macro counts as 0.
    Value operand() {
        // The failed accept() calls in unary() have already skipped the space before the operand.
        std::string_view word = leadingRun(m_rest, isWordCharacter);
        if (word.empty()) fail();
        m_rest.remove_prefix(word.size());
        if (isWordStart(word.front())) return word == "true";

        // Drops integer suffixes, so "10UL" reads as 10. The word starts with a digit, so
        // something remains.
        word = word.substr(0, word.find_last_not_of("uUlL") + 1);
        const bool isHex = word.starts_with("0x") || word.starts_with("0X");
        if (isHex) word.remove_prefix(2);
        Bits value = 0;
        const char* end = word.data() + word.size();
        // A leading 0 means octal: "010" is 8, and "09" fails because parsing stops before the 9.
        const auto parsed = std::from_chars(word.data(), end, value, isHex ? 16 : word.starts_with('0') ? 8 : 10);
        if (parsed.ec != std::errc() || parsed.ptr != end) fail();
        // Values above the signed range wrap, so 0xFFFFFFFFFFFFFFFF becomes -1.
        return value;
    }

    std::string_view m_text;
    std::string_view m_rest;
    int m_line;
};

/// Replaces `defined X` and `defined(X)` by 0 or 1.
std::vector<SourceToken> resolveDefined(SourceTokens tokens, const MacroTable& macros, int line) {
    const auto take = [&] {
        tokens = trimSpace(tokens);
        if (tokens.empty()) return SourceToken{};
        const SourceToken token = tokens.front();
        tokens = tokens.subspan(1);
        return token;
    };

    std::vector<SourceToken> resolved;
    while (!tokens.empty()) {
        resolved.push_back(tokens.front());
        tokens = tokens.subspan(1);
        if (resolved.back().text != "defined") continue;

        SourceToken name = take();
        const bool inParentheses = name.is("(");
        if (inParentheses) name = take();
        if (name.kind != Kind::Word || (inParentheses && !take().is(")"))) {
            throw PreprocessorError(line, "defined needs a macro name");
        }
        // Overwrites the `defined` token that was already copied. The literals live as long as the
        // program, so the token can view them.
        resolved.back() = {macros.isDefined(name.text) ? "1" : "0", line, Kind::Number};
    }
    return resolved;
}

} // namespace

bool evaluateCondition(SourceTokens expression, MacroTable& macros, int line) {
    // `defined` has to be resolved before expansion. With X defined as 4, `defined X` would
    // otherwise turn into `defined 4`.
    const std::string text = spellTokens(macros.expand(resolveDefined(expression, macros, line)));
    return Evaluator(text, line).evaluate() != 0;
}

} // namespace morvane::slpp
