#include "engine/crash/TestCrashes.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace morvane::crash {

namespace {

constexpr unsigned kMarker = 0xDEADBEEF;

[[gnu::noinline]] void storeToAddressZero() {
    unsigned* volatile address = nullptr;
    *address = kMarker;
}

[[gnu::noinline]] void printWithoutFormat() {
    // Through a pointer, so that the compiler does not refuse the missing format.
    int (*volatile print)(const char*, ...) = std::printf;
    const char* volatile format = nullptr;
    print(format);
}

} // namespace

void crashOnPurpose(TestCrash kind) {
    switch (kind) {
        case TestCrash::AccessViolation: storeToAddressZero(); break;
        case TestCrash::InvalidParameter: printWithoutFormat(); break;
        case TestCrash::Terminate: std::terminate();
    }
    std::abort();
}

} // namespace morvane::crash
