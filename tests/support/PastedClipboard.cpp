#include "tests/support/PastedClipboard.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace morvane::test {

std::string pastedClipboard(const char* type) {
    if (!std::getenv("DISPLAY")) throw std::runtime_error("This test needs a display, which scripts/test provides");
    // Bounded far above a paste's time, so that an owner that stops answering fails the test rather than hangs it.
    const std::string command = std::string("timeout 120 xclip -selection clipboard -t ") + type + " -o";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("xclip cannot be started");
    std::string bytes;
    char chunk[4096];
    for (size_t read; (read = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
        bytes.append(chunk, read);
    pclose(pipe);
    return bytes;
}

} // namespace morvane::test
