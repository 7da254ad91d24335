#pragma once

#include <string>

namespace morvane::platform::test {

/// Writes a whole core file as the crash writers lay one out: the calling process's information and one thread, and
/// no memory. For the tests of what keeps and offers dumps.
bool writeSmallCore(const std::string& path);

} // namespace morvane::platform::test
