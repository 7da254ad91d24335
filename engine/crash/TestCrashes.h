#pragma once

namespace morvane::crash {

/// Stores 0xDEADBEEF to address zero, for developers who try crash capture.
[[noreturn]] void crashByAccessViolation();

/// Hands the C library's checked formatted print a buffer length longer than the buffer it names: the library refuses
/// the parameters and ends the process with SIGABRT. For developers who try crash capture.
[[noreturn]] void crashByInvalidParameter();

} // namespace morvane::crash
