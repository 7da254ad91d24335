#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace morvane::test {

/// Long enough for a machine that is busy with much else. A test that passes never waits it out.
inline constexpr std::chrono::seconds kPatience{300};

/// Polls until `condition` holds. When patience runs out it throws, which fails the test and names `what`.
void waitUntil(std::string_view what, const std::function<bool()>& condition);

} // namespace morvane::test
