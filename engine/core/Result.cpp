/*
 * Holds the reports behind `Result` and `ResultOf` and builds the text of internal errors.
 */
#include "engine/core/Result.h"

namespace morvane {

void detail::failNoValue() {
    MORVANE_FATAL("No value");
}

// Returns, unlike `failNoValue`, so `error()` goes on to hand out the empty error.
void detail::reportNoError() {
    MORVANE_FAIL("No error");
}

LocId Result::internalError(std::string_view message) {
    if (message.starts_with('!')) MORVANE_FAIL("Noisy internal error: {}", message);
    return LocId::withRawText(LocId::format("Error.Internal_s", message).text(), message);
}

} // namespace morvane
