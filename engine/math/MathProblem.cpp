/*
 * Passes maths problems to a single process-wide handler and drops them while none is set.
 */
#include "engine/math/MathProblem.h"

#include <atomic>

namespace morvane {
namespace {

// Constant initialization keeps start-up code from having its handler overwritten later.
constinit std::atomic<MathProblemHandler> installedHandler = nullptr;

} // namespace

MathProblemHandler setMathProblemHandler(MathProblemHandler handler) {
    return installedHandler.exchange(handler);
}

void reportMathProblem(MathProblem severity, const char* message) {
    // One load serves both the test and the call, so a concurrent change cannot come between them.
    if (const MathProblemHandler handler = installedHandler.load()) handler(severity, message);
}

} // namespace morvane
