#include "engine/crash/TestCrashes.h"

#include <cstdlib>

namespace morvane::crash {

namespace {

constexpr unsigned kMarker = 0xDEADBEEF;

} // namespace

void crashByAccessViolation() {
    unsigned* volatile address = nullptr;
    *address = kMarker;
    std::abort();
}

} // namespace morvane::crash
