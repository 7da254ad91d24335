// Feeds arbitrary text to the .usda reader. Whatever it accepts must write out as text that reads back to the same
// text, so the writer is fuzzed too.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto layer = usd::readUsda(text, "/fuzz/input.usda");
    if (!layer) return 0;
    const std::string written = usd::writeUsda(**layer);
    const auto again = usd::readUsda(written, "/fuzz/input.usda");
    if (!again) {
        std::fprintf(stderr, "written text does not read back: %s\n%s\n", again.error().c_str(), written.c_str());
        std::abort();
    }
    const std::string rewritten = usd::writeUsda(**again);
    if (rewritten != written) {
        std::fprintf(stderr, "text changed on a second round:\n%s\n---\n%s\n", written.c_str(), rewritten.c_str());
        std::abort();
    }
    return 0;
}
