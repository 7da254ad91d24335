/*
 * Opens, shares, seeks, maps and reads files through Path, on disk and in memory, then runs the
 * buffered writer and the CSV dump that write through them. Most tests check the outcome by
 * reading the path again after a handle has gone or while another is held, so the lifetime of each
 * handle is part of what is tested. Misuse must be reported and still leave the content as it was.
 */
#include "engine/core/File.h"

#include <gmock/gmock.h>

#include "engine/core/CsvWriter.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Writer.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {

using enum OpenMode;

TEST(File, ModesCreateExtendAndTruncate) {
    const Path path = *Path::createTempDirectory("files") / "new/folder/file";
    EXPECT_EQ(path.open(Read), nullptr);
    EXPECT_EQ(path.readAll(), std::nullopt);
    // Opening for writing makes the missing folders new/folder as well. The handle is a temporary
    // that ends with the statement, so it does not stand in the way of the next opening.
    EXPECT_TRUE(path.open(Write)->writeAll("one"));
    EXPECT_TRUE(path.open(Append)->writeAll("two"));
    EXPECT_EQ(path.readAll(), "onetwo");
    EXPECT_EQ(path.parent().open(Read), nullptr);
    // ReadWrite empties the seven bytes of "onetwo" and its like before handing out the file; with
    // nothing in it there is nothing to map.
    EXPECT_EQ(path.open(ReadWrite)->map(), nullptr);
    EXPECT_EQ(path.readAll(), "");
}

TEST(File, ARefusedOpeningLeavesTheContentAlone) {
    const Path path = *Path::createTempFile("shared");
    auto holder = path.open(Write, ShareMode::ShareRead);
    ASSERT_TRUE(holder->writeAll("kept"));
    EXPECT_EQ(path.open(Write, ShareMode::ShareRead), nullptr);
    // The content survives because the refusal comes before any truncation. Were the file emptied
    // first and the sharing checked afterwards, "kept" would be lost.
    EXPECT_EQ(path.readAll(), "kept");

    holder = path.open(Read);
    EXPECT_NE(path.open(Read), nullptr);
    EXPECT_EQ(path.open(Write), nullptr);
    // The old handle must go first: in an assignment the right side is evaluated before the old
    // value is dropped, so the exclusive opening would still meet the reader.
    holder.reset();
    holder = path.open(Read, ShareMode::Exclusive);
    EXPECT_EQ(path.open(Read), nullptr);
    EXPECT_EQ(holder->readAll(), "kept");
}

TEST(File, OnDiskAndInMemoryReadSeekAndMapAlike) {
    const Path onDisk = *Path::createTempFile("digits");
    ASSERT_TRUE(onDisk.open(Write)->writeAll("0123456789"));
    const Path inMemory = InMemoryFile::registerAsset("txt", "0123456789");

    for (const Path& path : {onDisk, inMemory}) {
        EXPECT_EQ(path.fileSize(), 10u);
        const auto file = path.open();
        char bytes[16] = {};
        EXPECT_TRUE(file->seek(SeekOrigin::End, -4));
        // From 10 - 4 = 6 a step of -7 would land at -1. It is refused and the position stays at
        // 6.
        EXPECT_FALSE(file->seek(SeekOrigin::Current, -7));
        EXPECT_EQ(file->tell(), 6);
        // Fifteen bytes are asked for and the four that remain are given. The zeroed buffer keeps
        // a terminator behind them for the string comparison.
        EXPECT_EQ(file->read(bytes, 15), 4);
        EXPECT_STREQ(bytes, "6789");
        EXPECT_EQ(file->read(bytes, 1), 0);
        EXPECT_EQ(file->read(bytes, -1), -1);
        EXPECT_EQ(file->map(), file->map());
        EXPECT_EQ(file->map()[9], std::byte{'9'});

        file->close();
        // After closing, a read may answer 0 or a negative count; the test accepts both, as long
        // as no bytes are claimed.
        EXPECT_LE(file->read(bytes, 1), 0);
        EXPECT_EQ(file->map(), nullptr);
        EXPECT_EQ(file->readAll(), "");
    }
    InMemoryFile::releaseAsset(inMemory);
}

TEST(File, MisusedModesAreReportedAndKeepTheFileSafe) {
    const Path path = *Path::createTempFile("misuse");
    ASSERT_TRUE(path.open(Write)->writeAll("0123"));
    {
        const test::ExpectAssertion expected("Invalid file OpenMode", 1);
        EXPECT_EQ(path.open(static_cast<OpenMode>(9)), nullptr);
    }
    {
        // An unknown share mode shares nothing, not even with readers.
        const test::ExpectAssertion expected("Invalid file ShareMode", 1);
        const auto reader = path.open(Read, static_cast<ShareMode>(7));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(path.open(Read), nullptr);
    }
    const test::ExpectAssertion expected("Unknown seek mode", 1);
    const auto file = path.open();
    ASSERT_TRUE(file->seek(SeekOrigin::End, -1));
    // An unknown origin counts from the beginning: the position was 3, and 1 is reached, where
    // counting from the current position would have given 4.
    EXPECT_TRUE(file->seek(static_cast<SeekOrigin>(5), 1));
    EXPECT_EQ(file->tell(), 1);
    EXPECT_EQ(path.readAll(), "0123");
    // A closed file refuses to seek before the origin is looked at: the assertion above stays the only one.
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->seek(static_cast<SeekOrigin>(5), 1));
}

TEST(InMemoryFile, BytesLiveUntilTheLastHolderGoes) {
    const Path path = InMemoryFile::registerAsset("png", "image");
    auto first = path.open(), second = path.open();
    // Releasing gives up the registration's hold alone. The two open files still share the bytes,
    // and the second can read them after the first is gone.
    InMemoryFile::releaseAsset(path);
    first.reset();
    EXPECT_EQ(second->readAll(), "image");
    // The asset has five bytes, so position 6 lies past its end and is refused.
    EXPECT_FALSE(second->seek(SeekOrigin::Begin, 6));
    EXPECT_FALSE(path.remove());
    {
        const test::ExpectAssertion expected("We don't support writing", 1);
        EXPECT_EQ(second->write("x", 1), -1);
    }
    second.reset();
    EXPECT_FALSE(path.exists());
    EXPECT_EQ(path.open(), nullptr);

    const test::ExpectAssertion expected("non-existent in-memory asset", 1);
    InMemoryFile::releaseAsset(path);
}

TEST(FileWriter, WritesOnceTheThresholdIsPassedAndAtItsEnd) {
    const Path path = *Path::createTempFile("buffered");
    {
        FileWriter writer(4, path.open(Write));
        // Four bytes fill the threshold of 4 without passing it and stay in the buffer. The fifth
        // sends all five to the file, "fg" waits until the writer ends, and tell() counts both: 5
        // + 2 = 7.
        writer.write("abcd", 4);
        EXPECT_EQ(path.fileSize(), 0u);
        writer.write("e", 1);
        writer.write("fg", 2);
        EXPECT_EQ(path.fileSize(), 5u);
        EXPECT_EQ(writer.tell(), 7u);
    }
    EXPECT_EQ(path.readAll(), "abcdefg");

    const test::LogCapture log;
    // This device fails each write for lack of space. The one log line shows that the bytes lost
    // in write() are not tried again when the writer is destroyed.
    FileWriter(4, Path::external("/dev/full").open(Write)).write("abcde", 5);
    EXPECT_THAT(log.lines(), testing::ElementsAre("[S]: Only wrote 0/5 bytes to file from buffer"));
}

TEST(CsvWriter, GridsStandSideBySideWhenTheSwitchIsOn) {
    const Path path(PathRoot::MiscDirectory, "grids.csv");
    const auto dump = [] {
        CsvWriter csv("grids.csv");
        // The upper corner is excluded, so this grid has two cells in x and one in y and z. The
        // callback gets positions relative to the lower corner: x is 0 and 1, not 5 and 6. Colours
        // are not clamped: 1.5 * 255 is cut to 382, which prints as the three digits 17e.
        csv.writeGrid("A", {{5, 6, 7}, {7, 7, 8}}, [](int x, int, int) {
            return CsvWriter::ColorAndNumbers{{1.5f, 1, 0, 1}, {}, {static_cast<float>(x)}};
        });
        // Two layers in z are stacked downwards, so the second lands two rows below the first
        // while grid A has only empty cells there.
        csv.writeGrid("B", {{0, 0, 0}, {1, 1, 2}}, [](int, int, int z) {
            return CsvWriter::ColorAndNumbers{{}, {}, {static_cast<float>(z), 0.5f}};
        });
    };
    dump();
    EXPECT_FALSE(path.exists());

    csvDumpEnabled = true;
    dump();
    // The switch is global and must be turned off again, or later writers in the same process
    // would leave files behind.
    csvDumpEnabled = false;
    EXPECT_EQ(path.readAll(),
              "A,5, 6, 7,,B,0, 0, 0,,\r\n"
              "#17eff00 #000000 0.00000,#17eff00 #000000 1.00000,,,,"
              "#000000 #000000 (0.00000 0.50000),,,,,\r\n"
              ",,,,,,,,,,\r\n"
              ",,,,,#000000 #000000 (1.00000 0.50000),,,,,\r\n"
              ",,,,,,,,,,\r\n"
              ",,,,,,,,,,\r\n");
    path.remove();
}

TEST(CsvWriter, ACellOfThreeNumbersIsReportedAndTheDumpGoesOn) {
    const Path path(PathRoot::MiscDirectory, "three.csv");
    csvDumpEnabled = true;
    {
        const test::ExpectAssertion expected("more than two numbers per cell", 1);
        CsvWriter csv("three.csv");
        csv.writeGrid("C", {{0, 0, 0}, {2, 1, 1}}, [](int x, int, int) {
            // The cell at x = 0 keeps its colours and loses its numbers; the cell beside it is
            // still written with its 2.
            return CsvWriter::ColorAndNumbers{{}, {}, x == 0 ? std::vector<float>{1, 2, 3} : std::vector<float>{2}};
        });
    }
    csvDumpEnabled = false;
    EXPECT_EQ(path.readAll(),
              "C,0, 0, 0,,\r\n"
              "#000000 #000000,#000000 #000000 2.00000,,,,\r\n"
              ",,,,,\r\n"
              ",,,,,\r\n");
    path.remove();
}

} // namespace morvane
