#include <cstddef>
#include <string_view>

#include "engine/net/RootBundle.h"

// Mozilla's roots as one PEM text, placed in read-only data by the assembler so that the 260 kB need no generated
// source. The build writes the bundle from Debian's ca-certificates package.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global formwellRootBundleStart\n"
    "formwellRootBundleStart:\n"
    ".incbin \"" ROOT_BUNDLE_PATH
    "\"\n"
    ".global formwellRootBundleEnd\n"
    "formwellRootBundleEnd:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char formwellRootBundleStart[];
extern "C" const char formwellRootBundleEnd[];

namespace morvane::net {

std::string_view rootBundle() {
    return {formwellRootBundleStart, static_cast<size_t>(formwellRootBundleEnd - formwellRootBundleStart)};
}

} // namespace morvane::net
