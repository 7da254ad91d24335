#pragma once

namespace morvane::platform {

/// Calls `function(argument)` in a frame that the search for an exception handler cannot pass. An exception that the
/// function does not catch therefore calls `std::terminate` where it is thrown, with the stack as it stands.
void callBehindUnwindBarrier(void (*function)(void*), void* argument);

} // namespace morvane::platform
