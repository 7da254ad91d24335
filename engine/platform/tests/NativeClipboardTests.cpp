#include "engine/platform/NativeClipboard.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane {
namespace {

/// What `xclip` reads from the clipboard as the given type.
std::string pasted(const char* type) {
    if (!std::getenv("DISPLAY")) throw std::runtime_error("This test needs a display, which scripts/test provides");
    const std::string command = std::string("xclip -selection clipboard -t ") + type + " -o";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("xclip cannot be started");
    std::string bytes;
    char chunk[4096];
    for (size_t read; (read = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
        bytes.append(chunk, read);
    pclose(pipe);
    return bytes;
}

std::vector<std::byte> bytesOf(const std::string& text) {
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    return {bytes.begin(), bytes.end()};
}

TEST(NativeClipboard, OtherProgramsPasteTheImageInEitherForm) {
    // The bytes are served as they are; a large one shows that a whole still fits a property.
    std::string png = "\x89PNG\r\n\x1a\n";
    png.resize(3 << 20, 'p');
    const std::string bmp(1000, 'b');
    ASSERT_EQ(offerClipboardImage(bytesOf(png), bytesOf(bmp)), "");
    const std::string targets = pasted("TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    EXPECT_EQ(pasted("image/png"), png);
    EXPECT_EQ(pasted("image/bmp"), bmp);

    // A second image takes the first one's place.
    ASSERT_EQ(offerClipboardImage(bytesOf("\x89PNG second")), "");
    EXPECT_EQ(pasted("image/png"), "\x89PNG second");
    EXPECT_EQ(pasted("TARGETS").find("image/bmp"), std::string::npos);
    EXPECT_NE(offerClipboardImage({}), "");
}

} // namespace
} // namespace morvane
