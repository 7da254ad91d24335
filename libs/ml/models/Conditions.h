#pragma once

#include <string>

namespace ml_engine {

/// Throws `nerisupport::PreconditionViolated` for a failed check: the check as written, where it stands and its
/// message (empty for none). The text is composed by `nerisupport::compile_error_msg`.
[[noreturn]] void throw_precondition_violated(const char* condition, const char* file, int line, const char* message);
/// The same for a failed postcondition, throwing `nerisupport::PostconditionViolated`.
[[noreturn]] void throw_postcondition_violated(const char* condition, const char* file, int line, const char* message);

/// The text up to its first zero byte.
std::string utf8_to_ascii(const std::string& text);

} // namespace ml_engine
