#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/math/MathProblem.h"

namespace morvane {
namespace {

void logMathProblem(MathProblem severity, const char* message) {
    if (severity == MathProblem::Assertion)
        MORVANE_FAIL("{}", message);
    else
        logWarning("{}", message);
}

[[maybe_unused]] const MathProblemHandler kReplacedHandler = setMathProblemHandler(logMathProblem);

} // namespace
} // namespace morvane
