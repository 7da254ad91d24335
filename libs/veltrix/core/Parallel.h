#pragma once

#include <cstddef>

#include "libs/veltrix/core/FunctionRef.h"

namespace veltrix {

/// Calls `body` once for each index in [0, n) on the library's worker threads, and returns when all calls are done.
/// An exception thrown by a call cancels the rest and is rethrown here.
void parallel_for(size_t n, function_ref<void(size_t)> body);

} // namespace veltrix
