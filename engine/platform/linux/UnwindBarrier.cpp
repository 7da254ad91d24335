#include "engine/platform/UnwindBarrier.h"

// This file is compiled without unwind tables, which is what makes the frame a barrier.

namespace morvane::platform {

[[clang::disable_tail_calls]] void callBehindUnwindBarrier(void (*function)(void*), void* argument) {
    function(argument);
}

} // namespace morvane::platform
