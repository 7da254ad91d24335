#pragma once

#include <string>

namespace morvane {

/// The calling thread's stack from the caller outward, one function to a line, with file and line where the build has
/// them. It ends at `main`.
std::string captureStackTrace();

namespace platform {

/// A symbol or type name as it is written in source; the name itself when it is not a mangled one.
std::string demangle(const char* name);

} // namespace platform

} // namespace morvane
