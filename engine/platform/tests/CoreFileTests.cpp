/*
 * Checks the core writer by writing files to the temporary directory and reading them back.
 * Mappings are parsed from text in the format of /proc/self/maps, ranges are added against them
 * and normalised, and writeCore puts the result in a file. One test compares the loadable segments
 * with the expected ones; the other shortens a finished file step by step and asks whether it
 * still counts as whole.
 */
#include "engine/platform/linux/CoreFile.h"

#include "engine/platform/CrashCapture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace morvane::platform::core {
namespace {

using Segment = std::tuple<uint64_t, uint64_t, uint32_t>; // address, size, flags

// Supplies the memory contents in place of a real process, since the addresses in these tests are
// made up. A short write counts as failure.
bool writeZeros(void*, int file, const Region& region) {
    const std::vector<char> zeros(region.end - region.start);
    return ::write(file, zeros.data(), zeros.size()) == ssize_t(zeros.size());
}

/// The loadable segments of the core that the regions make, as a debugger reads them.
std::vector<Segment> loadSegments(const RegionSet& regions) {
    const std::string path = (std::filesystem::temp_directory_path() / "regions.core").string();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char noteStorage[64];
    const NoteBuffer notes(noteStorage, sizeof noteStorage);
    EXPECT_TRUE(writeCore(file, notes, regions, writeZeros, nullptr));
    ::close(file);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::vector<Segment> segments;
    // The header gives the number of entries and where their table starts; entries of other types,
    // such as the notes, are left out.
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD) segments.emplace_back(segment.p_vaddr, segment.p_memsz, segment.p_flags);
    }
    return segments;
}

TEST(CoreFile, RegionsMergeWithinAMappingAndStayApartWhereTwoMappingsTouch) {
    // Anonymous memory with a library mapped right after it, as the loader sometimes places them: the library's ELF
    // header must begin a segment, or debuggers do not find the library.
    char maps[] =
        "7f0000000000-7f0000003000 rw-p 00000000 00:00 0 \n"
        "7f0000003000-7f0000005000 r--p 00000000 08:01 42                         /usr/lib/libexample.so\n"
        "7f0000005000-7f0000008000 r-xp 00002000 08:01 42                         /usr/lib/libexample.so\n";
    // One slot more than the text has lines, so the count of three comes from the text and not
    // from a full array.
    Mapping mappings[4];
    const size_t count = parseMaps(maps, std::strlen(maps), mappings, std::size(mappings));
    ASSERT_EQ(count, 3u);

    Region storage[8];
    RegionSet regions(storage, std::size(storage));
    regions.add(0x7f0000001000, 0x7f0000003000, mappings, count);
    regions.add(0x7f0000002100, 0x7f0000002200, mappings, count); // inside the one before
    regions.add(0x7f0000003000, 0x7f0000004000, mappings, count); // the library's first page
    regions.add(0x7f0000004000, 0x7f0000009000, mappings, count); // touches the page before; clipped at its mapping
    regions.add(0x7f0000005000, 0x7f0000006000, mappings, count);
    regions.normalise();

    // Five ranges leave three segments. The second lies inside the first and adds nothing. The
    // third and fourth join into 0x2000 bytes, because the fourth is clipped at 0x7f0000005000,
    // where its mapping ends. The last stays apart although it touches them, because it belongs to
    // the executable mapping.
    const std::vector<Segment> expected{
        {0x7f0000001000, 0x2000, PF_R | PF_W}, {0x7f0000003000, 0x2000, PF_R}, {0x7f0000005000, 0x1000, PF_R | PF_X}};
    EXPECT_EQ(loadSegments(regions), expected);
}

TEST(CoreFile, OnlyACoreWrittenToItsEndIsWhole) {
    char maps[] = "7f0000000000-7f0000004000 rw-p 00000000 00:00 0 \n";
    Mapping mappings[1];
    const size_t count = parseMaps(maps, std::strlen(maps), mappings, std::size(mappings));
    Region storage[2];
    RegionSet regions(storage, std::size(storage));
    regions.add(0x7f0000000000, 0x7f0000002000, mappings, count);
    regions.normalise();
    char noteStorage[1024];
    NoteBuffer notes(noteStorage, sizeof noteStorage);
    const ThreadState thread{.threadId = 7};
    ASSERT_TRUE(addProcessNotes(notes, 7, 1, "example", &thread, 1));

    const std::string path = (std::filesystem::temp_directory_path() / "whole.core").string();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(writeCore(file, notes, regions, writeZeros, nullptr));
    ::close(file);
    const off_t length = off_t(std::filesystem::file_size(path));
    // Two table entries, one for the notes and one for the single region: 64 + 2 * 56 puts the
    // notes at byte 176.
    const off_t segmentTable = sizeof(Elf64_Ehdr), notesStart = segmentTable + 2 * sizeof(Elf64_Phdr);
    // With pages of 4096 bytes the file is 12288 bytes long, so the cut at length - 0x1800 falls
    // at 6144, inside the first page of memory.
    ASSERT_EQ(length, off_t(kPageBytes + 0x2000)) << "the notes fill the first page, the memory the next two";

    // Where a full disk may end the file: anywhere in the header, the segment table, the notes or the memory.
    const struct {
        // Counted from the start of the file: 184 is inside the first note's header, 175 inside
        // the last table entry, 64 just after the ELF header and 20 within it.
        off_t cutAt;
        bool whole;
    } cases[] = {{length, true},
                 {length - 1, false},
                 {length - 0x1800, false},
                 {notesStart + 8, false},
                 {notesStart - 1, false},
                 {segmentTable, false},
                 {20, false},
                 {0, false}};
    // The cases must run from the longest to the shortest, because they all cut the same file:
    // truncate would lengthen it again with zeros, not with the bytes it lost.
    for (const auto& [cutAt, whole] : cases) {
        ASSERT_EQ(::truncate(path.c_str(), cutAt), 0);
        EXPECT_EQ(isWholeCoreFile(path), whole) << "cut at " << cutAt;
    }
    EXPECT_FALSE(isWholeCoreFile("/proc/self/exe")) << "an ELF file, but no core";
    // A path that cannot be opened gives a plain false.
    EXPECT_FALSE(isWholeCoreFile(path + ".absent"));
}

} // namespace
} // namespace morvane::platform::core
