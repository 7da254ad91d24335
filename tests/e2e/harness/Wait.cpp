/*
 * Polls a condition, with a short sleep between tries, until it holds or the deadline passes.
 */
#include "tests/e2e/harness/Wait.h"

#include <stdexcept>
#include <thread>

#include <fmt/core.h>

namespace morvane::test {

void waitUntil(std::string_view what, const std::function<bool()>& condition) {
    constexpr std::chrono::milliseconds kPollInterval{10};
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        // Checked only after the condition has failed, so a condition that comes true late still
        // counts.
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(fmt::format("Gave up waiting for {}", what));
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace morvane::test
