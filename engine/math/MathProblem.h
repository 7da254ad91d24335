#pragma once

namespace morvane {

enum class MathProblem { Warning, Assertion };

using MathProblemHandler = void (*)(MathProblem severity, const char* message);

/// The maths lies below the log, so the core services install a handler before `main`. Returns the previous one.
MathProblemHandler setMathProblemHandler(MathProblemHandler handler);

void reportMathProblem(MathProblem severity, const char* message);

} // namespace morvane
