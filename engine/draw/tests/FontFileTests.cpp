/*
 * Checks how font files are read: what Font::load refuses, what FontSystem does without its files,
 * when and on which pool it reads them, and what text shows for characters it cannot draw. The
 * tests of damage change some bytes of a real font, write them to a temporary file and load that.
 * Other tests give FontSystem a data folder of their own, or hold up the pool it reads on, and use
 * _onStop to learn whether the reading has ended.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "engine/core/Clock.h"
#include "engine/core/Path.h"
#include "engine/core/Utf8.h"
#include "engine/core/async/Future.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/FontTable.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using glyphs::FileHeader;

// The sound font from which the damaged files are made.
const Path kRegular{PathRoot::DataDirectory, "big/fonts/OrvelSans-Regular.glyphs"};

std::string bytesOf(const Path& path) {
    // An unreadable file gives an empty string, which the size check at the start of the damage
    // test stops before a header is copied out of it.
    return path.readAll().value_or("");
}

/// Writes the bytes to a file of the test's own and answers its path.
Path fileWith(const std::string& bytes, const std::string& name) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when its path is returned. Binary mode keeps line ends from being converted.
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return Path(PathRoot::RawExternal, file.string());
}

FileHeader headerOf(const std::string& bytes) {
    FileHeader header;
    // Copied instead of cast, because the bytes of a string need not be aligned for a header.
    // There must be at least sizeof header of them.
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

std::string withHeader(std::string bytes, const FileHeader& header) {
    // The string was taken by value, so the caller's sound bytes stay as they are for the next
    // case.
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

TEST(FontFiles, ADamagedFileIsRefusedAndASoundOneLoads) {
    const std::string sound = bytesOf(kRegular);
    ASSERT_GT(sound.size(), sizeof(FileHeader));
    EXPECT_TRUE(Font::load(fileWith(sound, "sound.glyphs"), glyphs::FileKind::Font));
    // A file of a later minor version is read, and said to be.
    FileHeader newerMinor = headerOf(sound);
    newerMinor.version = glyphs::kVersion + 1;
    {
        // The capture lives for this block alone, so that it counts the warning of this one load.
        const test::LogCapture warnings(LogLevel::Warning);
        EXPECT_TRUE(Font::load(fileWith(withHeader(sound, newerMinor), "newer.glyphs"), glyphs::FileKind::Font));
        EXPECT_EQ(warnings.count(fmt::format("newer.glyphs: slight version mismatch file:v{:03x} reader:v{:03x}",
                                             glyphs::kVersion + 1, glyphs::kVersion)),
                  1);
    }

    FileHeader badSignature = headerOf(sound);
    // One flipped bit is enough to spoil the signature.
    badSignature.signature ^= 1;
    FileHeader oldVersion = headerOf(sound);
    // A step of 0x100 is refused as a big mismatch, while the step of 1 above only brings a
    // warning.
    oldVersion.version = glyphs::kVersion - 0x100;
    FileHeader pastTheEnd = headerOf(sound);
    pastTheEnd.shapes.count += 1'000'000;
    FileHeader overflowing = headerOf(sound);
    // Added up in 32 bits, this offset wraps around: 0xFFFFFFF0 + 32 is 16, which would look like
    // a place inside the file. The case holds only if the sum is made without wrapping.
    overflowing.curveTexels.offset = 0xFFFFFFF0;
    // A glyph whose shapes run past the table: its quads would lead the shader out of the textures.
    std::string strayGlyph = sound;
    glyphs::Glyph first;
    std::memcpy(&first, strayGlyph.data() + headerOf(sound).glyphs.offset, sizeof first);
    // One shape more than the whole table has cannot fit, whichever shape the glyph starts from.
    first.shapeCount = headerOf(sound).shapes.count + 1;
    std::memcpy(strayGlyph.data() + headerOf(sound).glyphs.offset, &first, sizeof first);

    // Each row pairs the bytes of a file with the assertion that loading them must raise. In the
    // last row the bytes are sound, and the wrong kind of file is asked for.
    const struct {
        std::string bytes;
        const char* assertion;
    } damaged[] = {
        {sound.substr(0, 40), "short read"},
        {withHeader(sound, badSignature), "invalid signature"},
        {withHeader(sound, oldVersion), "big version mismatch"},
        {withHeader(sound, pastTheEnd), "damaged tables"},
        {withHeader(sound, overflowing), "damaged tables"},
        {strayGlyph, "damaged tables"},
        {sound, "not an album"},
    };
    int index = 0;
    for (const auto& [bytes, assertion] : damaged) {
        const test::ExpectAssertion expected(assertion, 1);
        const bool wantsAlbum = std::string_view(assertion) == "not an album";
        // The running index gives every case a file of its own.
        EXPECT_FALSE(Font::load(fileWith(bytes, fmt::format("damaged{}.glyphs", index++)),
                                wantsAlbum ? glyphs::FileKind::Album : glyphs::FileKind::Font))
            << assertion;
    }
    const test::ExpectAssertion missing("could not open", 1);
    EXPECT_FALSE(Font::load(Path(PathRoot::DataDirectory, "big/fonts/none.glyphs"), glyphs::FileKind::Font));
}

TEST(FontFiles, AFontThatCannotBeReadIsToldOnceAndItsSlotStaysEmpty) {
    // An index into the font table, which hides the path of the same name above.
    constexpr uint8_t kRegular = 3;
    // A data folder that holds none of the fonts: those read ahead fail on their own.
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "no-fonts";
    std::filesystem::create_directories(empty);
    // The expectations and the log capture have to stand before the FontSystem is made, since its
    // constructor already sets off the reading.
    const test::ExpectAssertion unread("could not open");
    const test::ExpectAssertion told("Font: failed load Path(", kFontCount);
    const test::LogCapture severe(LogLevel::Severe);
    FontSystem fonts(Path(PathRoot::RawExternal, empty.string()));
    EXPECT_EQ(fonts.font(kRegular), nullptr);
    EXPECT_EQ(fonts.font(kRegular), nullptr) << "asked again, the slot stays empty and says nothing";
    // Two requests were made for this font, and still it is named in one message.
    EXPECT_THAT(told.messages(), testing::Contains(testing::HasSubstr("OrvelSans-Regular")).Times(1));
    EXPECT_THAT(severe.lines(), testing::Contains(testing::AllOf(testing::HasSubstr("OrvelSans-Regular"),
                                                                 testing::HasSubstr(": Cannot convert to font"))));
}

TEST(FontFiles, EveryFileIsReadFromTheStartAndKeptThroughTheFirstUse) {
    // A data folder of links to the real files, taken away once the background reading has ended.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "linked-fonts";
    // Links left over from an earlier run would make create_symlink throw.
    std::filesystem::remove_all(folder);
    for (const FontTableEntry& entry : kFontTable) {
        const std::filesystem::path link = folder / entry.file();
        // The table's file names contain folders, which have to exist before a link can be put
        // there.
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(Path(PathRoot::DataDirectory, entry.file()).toString(), link);
    }
    FontSystem fonts(Path(PathRoot::RawExternal, folder.string()));
    const Stopwatch waited;
    // _onStop answers false as long as files are being read. The limit of 120 seconds turns a hang
    // into a failure.
    while (!fonts._onStop() && waited.seconds() < 120)
        std::this_thread::yield();
    ASSERT_TRUE(fonts._onStop()) << "the files were still being read after two minutes";
    // Removes the links and not the files they lead to. A font that went back to its file at first
    // use would find nothing from here on.
    std::filesystem::remove_all(folder);

    for (uint8_t index = 0; index < kFontCount; ++index)
        EXPECT_NE(fonts.font(index), nullptr) << kFontTable[index].name;
}

TEST(FontFiles, AProgramWithoutTheRealtimePoolReadsTheFilesOnTheAsyncPool) {
    constexpr uint8_t kRegular = 3;
    // With a single thread, one waiting task is enough to hold up everything queued after it.
    const AsyncPoolScope pool(1);
    // The pool's one thread is held until the fonts exist: a constructor that read the files itself would have read
    // them all by the time it returns.
    std::promise<void> release;
    // share() makes the future copyable, and with it the task that captures it.
    const auto held = via(asyncExecutor(), [gate = release.get_future().share()] { gate.wait(); });
    FontSystem fonts;
    EXPECT_FALSE(fonts._onStop()) << "the files were read before the constructor returned";
    // Has to come before the wait: the held task ends only with this release, and the one thread
    // is blocked until then.
    release.set_value();
    held.wait();
    EXPECT_NE(fonts.font(kRegular), nullptr);
}

TEST(FontFiles, TheTexturesOfSeldomNeededFontsStayOutOfTheDevicesOwnMemory) {
    // Places in the font table, written out by hand: when its rows move or a font's usage changes,
    // this list has to follow.
    const std::vector<uint8_t> seldom{4, 6, 8, 10, 11, 12, 14, 16, 17, 18, 20, 21, 22, 23};
    for (uint8_t index = 0; index < kFontCount; ++index) {
        const bool inHostMemory = std::ranges::find(seldom, index) != seldom.end();
        EXPECT_EQ(fontTextureUsage(index),
                  inHostMemory ? TextureUsage::Sampled | TextureUsage::PreferHostMemory : TextureUsage::Sampled)
            << kFontTable[index].name;
    }
}

TEST(FontFiles, MalformedTextAndMissingCharactersShowTheReplacementMark) {
    FontSystem fonts;
    const TextFormat format{.size = 20};
    // The bytes are U+FFFD in UTF-8. Its width is the measure for the malformed texts below.
    const float mark = fonts.layoutText(nullptr, "\xEF\xBF\xBD", format).x;
    // With a mark of no width, text that shows nothing would pass the comparisons too.
    ASSERT_GT(mark, 0);
    // A lone continuation byte, a truncated sequence, and a private-use character that no font has.
    for (std::string_view text :
         {std::string_view("\x80"), std::string_view("\xE2\x82"), std::string_view("\xEE\x80\x80")})
        EXPECT_NEAR(fonts.layoutText(nullptr, text, format).x, mark, 1e-3f) << text.size();
    // Past the end of the text there is nothing to advance.
    EXPECT_EQ(fonts.glyphAdvance("ab", format, 2), 0);
    // Index 1 is the last character of the two, so it still has an advance, unlike index 2, which
    // equals the length.
    EXPECT_GT(fonts.glyphAdvance("ab", format, 1), 0);
}

} // namespace
} // namespace morvane
