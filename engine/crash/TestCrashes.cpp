#include "engine/crash/TestCrashes.h"

#include <cstddef>
#include <cstdlib>

// The checked form of snprintf that the C library exports for fortified callers: it ends the process when `maxlen`
// exceeds `slen`, the size of the buffer.
extern "C" int __snprintf_chk(char* s, std::size_t maxlen, int flag, std::size_t slen, const char* format, ...);

namespace morvane::crash {

namespace {

constexpr unsigned kMarker = 0xDEADBEEF;

} // namespace

void crashByAccessViolation() {
    unsigned* volatile address = nullptr;
    *address = kMarker;
    std::abort();
}

[[gnu::noinline]] void crashByInvalidParameter() {
    char buffer[8];
    // Read at run time, so that the compiler neither warns of the overlong length nor folds the call away.
    volatile std::size_t claimed = sizeof(buffer) * 2;
    __snprintf_chk(buffer, claimed, 1, sizeof(buffer), "%s", "");
    std::abort();
}

} // namespace morvane::crash
