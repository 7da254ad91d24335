#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::platform {

/// A frame of a stack trace whose address no symbol covers.
struct UnnamedFrame {
    std::uintptr_t address = 0;
    /// Why the lookup found nothing.
    std::string reason;
};

/// The calling thread's stack from the caller outward, one function to a line, with file and line where the build has
/// them. It ends at `main`, or where the frames can no longer be followed. The innermost `skip` frames are left out,
/// this function's own among them. Frames without a name are added to `unnamed`.
std::string walkStack(int skip, std::vector<UnnamedFrame>& unnamed);

/// A symbol or type name as it is written in source; the name itself when it is not a mangled one.
std::string demangle(const char* name);

} // namespace morvane::platform
