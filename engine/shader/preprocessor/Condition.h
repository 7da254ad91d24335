#pragma once

#include "engine/shader/preprocessor/MacroTable.h"

namespace morvane::slpp {

/// Evaluates the integer expression of an `#if` or `#elif`, as in C. Throws `PreprocessorError`.
bool evaluateCondition(SourceTokens expression, MacroTable& macros, int line);

} // namespace morvane::slpp
