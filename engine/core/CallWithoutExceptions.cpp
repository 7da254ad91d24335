/*
 * Counts the guarded calls running on each thread, so that the terminate handler can tell an
 * exception from within one from other causes, which go on to the earlier handler.
 */
#include "engine/core/CallWithoutExceptions.h"

#include <exception>

#include "engine/core/Assert.h"
#include "engine/platform/UnwindBarrier.h"

namespace morvane {

namespace {

thread_local int guardedCalls = 0;
std::terminate_handler earlierHandler = nullptr;

void reportUnwantedException() {
    if (guardedCalls > 0 && std::current_exception())
        MORVANE_FATAL("Crashing because of an unwanted first-chance exception");
    earlierHandler();
}

} // namespace

void detail::callGuarded(void (*function)(void*), void* argument) {
    // The static runs this once; a second installation would make the handler its own predecessor.
    [[maybe_unused]] static const auto installed = earlierHandler = std::set_terminate(reportUnwantedException);
    ++guardedCalls;
    platform::callBehindUnwindBarrier(function, argument);
    --guardedCalls;
}

} // namespace morvane
