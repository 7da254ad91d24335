/*
 * Reads the ELF dynamic section of each shipped program and requires that every library named
 * there is either a system library or listed in a third-party notice. Both sides are compared as
 * bare linker names, so a library's version suffix plays no part. The programs must be built into
 * the folder of the test's own executable.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ranges>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/panels/ThirdPartyNotices.h"

namespace zq {
namespace {

namespace fs = std::filesystem;

/// The programs that ship in one folder, built beside the tests.
constexpr const char* kShippedPrograms[] = {"formwell", "formwell-meshread", "formwell-vdbcheck", "crash_handler",
                                            "crash_report_window"};
/// The C library, the C++ library and the compiler's runtime come with the system and ask for no notice.
const std::set<std::string> kSystemLibraries = {"c", "m", "dl", "pthread", "rt", "stdc++", "gcc_s", "ld-linux-x86-64"};

/// The shared libraries that the program names as needed in its dynamic section.
std::vector<std::string> neededLibraries(const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), {}};
    const auto read = [&]<class T>(uint64_t offset, T& value) {
        // Subtracting after the first test avoids the wraparound that offset + size could have.
        // For a 100-byte image and a 64-byte header, offset 36 still passes and 37 throws.
        if (offset > image.size() || image.size() - offset < sizeof value)
            throw std::runtime_error(program.string() + " ends inside a header");
        // Copying the bytes puts no alignment demand on the offset, which a cast pointer would.
        std::memcpy(&value, image.data() + offset, sizeof value);
    };
    Elf64_Ehdr header;
    read(0, header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(program.string() + " is not a 64-bit ELF file");
    std::vector<std::string> needed;
    for (uint16_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section, strings;
        read(header.e_shoff + uint64_t(index) * sizeof section, section);
        if (section.sh_type != SHT_DYNAMIC) continue;
        // For a dynamic section sh_link is the index of its string table, into which the DT_NEEDED
        // values are offsets.
        read(header.e_shoff + uint64_t(section.sh_link) * sizeof strings, strings);
        // Takes whole entries only: with 16-byte entries, a section of 40 bytes is read at 0 and
        // 16 and its last 8 bytes are left.
        for (uint64_t offset = 0; offset + sizeof(Elf64_Dyn) <= section.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            read(section.sh_offset + offset, entry);
            // DT_NULL closes the list, even when the section has room for more entries.
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                needed.emplace_back(image.c_str() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

/// The name that the linker takes for a library file: "opencv_dnn" for "libopencv_dnn.so.406".
std::string linkerName(std::string_view file) {
    if (file.starts_with("lib")) file.remove_prefix(3);
    // Without ".so" in the name, find gives npos and the whole rest is kept.
    // "ld-linux-x86-64.so.2" has no "lib" to lose and becomes "ld-linux-x86-64".
    return std::string(file.substr(0, file.find(".so")));
}

TEST(LegalNotice, NamesEveryLibraryThatAShippedProgramLinks) {
    std::set<std::string> noticed;
    for (const ThirdPartyNotice& notice : thirdPartyNotices())
        for (const auto name : std::views::split(notice.sharedLibraries, ' '))
            noticed.emplace(name.begin(), name.end());

    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    for (const char* program : kShippedPrograms) {
        SCOPED_TRACE(program);
        const std::vector<std::string> needed = neededLibraries(folder / program);
        // An empty list would let the loop below pass without checking anything, so one library
        // that must be there is asked for first.
        EXPECT_NE(std::ranges::find(needed, "libc.so.6"), needed.end()) << "the dynamic section is read";
        for (const std::string& library : needed) {
            const std::string name = linkerName(library);
            EXPECT_TRUE(kSystemLibraries.contains(name) || noticed.contains(name))
                << library << " is linked, and the legal notice does not name it";
        }
    }
}

} // namespace
} // namespace zq
