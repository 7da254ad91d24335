#include "engine/platform/NativeClipboard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PastedClipboard.h"

namespace morvane {
namespace {

using test::pastedClipboard;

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
    const std::string targets = pastedClipboard("TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    EXPECT_EQ(pastedClipboard("image/png"), png);
    EXPECT_EQ(pastedClipboard("image/bmp"), bmp);

    // A second image takes the first one's place.
    ASSERT_EQ(offerClipboardImage(bytesOf("\x89PNG second")), "");
    EXPECT_EQ(pastedClipboard("image/png"), "\x89PNG second");
    EXPECT_EQ(pastedClipboard("TARGETS").find("image/bmp"), std::string::npos);
    EXPECT_NE(offerClipboardImage({}), "");
}

} // namespace
} // namespace morvane
