// Feeds arbitrary bytes to the crate reader. Whatever it accepts must write out as a crate file that reads back and
// writes the same bytes again, so the writer is fuzzed too.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    const auto layer = usd::readUsdc(usd::Bytes(std::vector<std::byte>(bytes, bytes + size)), "/fuzz/input.usdc");
    if (!layer) return 0;
    const std::string text = usd::writeUsda(**layer);
    const auto fromText = usd::readUsda(text, "/fuzz/input.usda");
    if (!fromText) {
        std::fprintf(stderr, "the text of a crate layer does not read: %s\n%s\n", fromText.error().c_str(),
                     text.c_str());
        std::abort();
    }
    if (usd::writeUsda(**fromText) != text) {
        std::fprintf(stderr, "the text of a crate layer changed on a second round:\n%s\n", text.c_str());
        std::abort();
    }
    const auto written = usd::writeUsdc(**layer);
    if (!written) {
        std::fprintf(stderr, "a layer that was read cannot be written: %s\n", written.error().c_str());
        std::abort();
    }
    const auto again = usd::readUsdc(usd::Bytes(*written), "/fuzz/input.usdc");
    if (!again) {
        std::fprintf(stderr, "a written crate file does not read back: %s\n", again.error().c_str());
        std::abort();
    }
    const auto rewritten = usd::writeUsdc(**again);
    if (!rewritten || *rewritten != *written) {
        std::fprintf(stderr, "a crate file changed on a second round\n");
        std::abort();
    }
    return 0;
}
