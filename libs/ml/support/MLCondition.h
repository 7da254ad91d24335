#pragma once

#include <stdexcept>
#include <string>

namespace nerisupport {

/// The text of a failed check: a non-empty `message` alone; otherwise `kind "condition" failure, file: "name" line: N`
/// with the file's name after its last "/" or "\" (or `unknown file,` when that name is empty); and
/// "compile_error_msg: internal error" when kind, condition or file is null.
std::string compile_error_msg(const char* kind, const char* condition, const char* file, int line, const char* message);

/// Writes `message` and a line end to the standard error; then, when `terminate` is set, ends the process.
void terminate_with_error(const std::string& message, bool terminate);

/// "safe_cast failure", the same pointer on every call.
const char* GetSafeCastFailMsg();

/// A condition that `ML_CONDITION` found false. `what()` is the composed text.
class AssertionError : public std::runtime_error {
public:
    const std::string& condition() const { return m_condition; }
    /// The source path as the compiler gave it.
    const std::string& file() const { return m_file; }
    int line() const { return m_line; }
    /// Empty when the check had none.
    const std::string& message() const { return m_message; }

protected:
    AssertionError(const char* condition, const char* file, int line, const char* message, const std::string& composed);

private:
    std::string m_condition;
    std::string m_file;
    int m_line;
    std::string m_message;

    friend struct ConditionRaise;
};

class PreconditionViolated : public AssertionError {
protected:
    PreconditionViolated(const char* condition, const char* file, int line, const char* message,
                         const std::string& composed)
        : AssertionError(condition, file, line, message, composed) {}
    friend struct ConditionRaise;
};

class PostconditionViolated : public AssertionError {
protected:
    PostconditionViolated(const char* condition, const char* file, int line, const char* message,
                          const std::string& composed)
        : AssertionError(condition, file, line, message, composed) {}
    friend struct ConditionRaise;
};

/// The raise helpers behind `ML_CONDITION`, the only code that makes the condition exceptions.
struct ConditionRaise {
    struct Precondition {
        static constexpr const char* kind = "Precondition";
        [[noreturn]] static void raise(const char* condition, const char* file, int line, const char* message) {
            throw PreconditionViolated(condition, file, line, message,
                                       compile_error_msg(kind, condition, file, line, message));
        }
    };
    struct Postcondition {
        static constexpr const char* kind = "Postcondition";
        [[noreturn]] static void raise(const char* condition, const char* file, int line, const char* message) {
            throw PostconditionViolated(condition, file, line, message,
                                        compile_error_msg(kind, condition, file, line, message));
        }
    };
};

/// The message of a check, built before its condition is tested.
inline std::string condition_message() {
    return {};
}
inline std::string condition_message(std::string message) {
    return message;
}

} // namespace nerisupport

/// The check behind both macros. Its condition text is "ML_CONDITION(" and the arguments as written, for either kind.
#define ML_CONDITION_CHECK(Kind, text, condition, ...)                                                           \
    do {                                                                                                         \
        const std::string ml_condition_message_ = ::nerisupport::condition_message(__VA_ARGS__);                 \
        if (!(condition))                                                                                        \
            ::nerisupport::ConditionRaise::Kind::raise(text, __FILE__, __LINE__, ml_condition_message_.c_str()); \
    } while (false)

/// States a precondition: `ML_CONDITION(condition)` or `ML_CONDITION(condition, message)`. A false condition throws
/// `nerisupport::PreconditionViolated`; the message, any text expression, is evaluated on every pass.
#define ML_CONDITION(...) ML_CONDITION_CHECK(Precondition, "ML_CONDITION(" #__VA_ARGS__ ")", __VA_ARGS__)
/// The same for a postcondition: throws `nerisupport::PostconditionViolated`.
#define ML_POSTCONDITION(...) ML_CONDITION_CHECK(Postcondition, "ML_CONDITION(" #__VA_ARGS__ ")", __VA_ARGS__)
