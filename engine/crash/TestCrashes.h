#pragma once

namespace morvane::crash {

/// Stores 0xDEADBEEF to address zero, for developers who try crash capture.
[[noreturn]] void crashByAccessViolation();

} // namespace morvane::crash
