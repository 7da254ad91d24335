#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "tests/support/home/ScratchHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// Squares on a side of the test's sheet: 45,000 facets, about 10 MB of ASCII STL.
constexpr int kSheetSide = 150;
/// What the reader may hold beyond its own start-up while it reads an ASCII STL, in bytes for each byte of the file.
/// The mesh, with the file as assimp and the cut-short check read it, comes to about 1.8. Joining the corners in
/// assimp's post-process rather than in the reader's table costs about 2.9, a list of the file's words in the check
/// about 4.8, and both 5.3.
constexpr double kBytesForEachByteOfTheFile = 2.25;

/// An ASCII STL of a wavy sheet of `side` by `side` squares, two facets each, which share their corners as an STL
/// repeats them: bit for bit.
void writeSheet(const fs::path& path, int side) {
    auto corner = [](int i, int j) {
        return fmt::format("      vertex {:e} {:e} {:e}\n", i * 0.01, j * 0.01, 0.05 * std::sin(i * 0.3 + j * 0.2));
    };
    std::ofstream out(path);
    auto facet = [&out](const std::string& a, const std::string& b, const std::string& c) {
        out << "  facet normal 0 0 1\n    outer loop\n" << a << b << c << "    endloop\n  endfacet\n";
    };
    out << "solid sheet\n";
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const std::string a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
            facet(a, b, c);
            facet(a, c, d);
        }
    out << "endsolid sheet\n";
}

struct ReaderRun {
    int exitCode = -1;
    /// The most memory that the reader held at once, in bytes.
    uint64_t peakBytes = 0;
};

/// Runs the reader on `input` as the application does, as a program of its own, and reads its peak from the system.
ReaderRun runReader(const fs::path& input, const fs::path& package, const fs::path& errorOutput) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = MESH_READER_PROGRAM, in = input.string(), out = package.string();
    char* arguments[] = {program.data(), in.data(), out.data(), nullptr};
    pid_t id = 0;
    const int failed = posix_spawn(&id, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ReaderRun run;
    if (failed) return run;
    int status = 0;
    rusage usage{};
    if (wait4(id, &status, 0, &usage) != id) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Linux gives the resident peak in KiB.
    run.peakBytes = uint64_t(usage.ru_maxrss) * 1024;
    return run;
}

uint64_t ownPeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
}

std::string text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MeshReaderMemory, ALargeAsciiStlCostsTheReaderLittleMoreThanTwiceTheFile) {
    morvane::test::ScratchHome home;
    const fs::path folder = fs::temp_directory_path();
    writeSheet(folder / "facet.stl", 1);
    writeSheet(folder / "sheet.stl", kSheetSide);

    const ReaderRun alone = runReader(folder / "facet.stl", folder / "facet.usdz", folder / "facet.log");
    ASSERT_EQ(alone.exitCode, 0) << text(folder / "facet.log");
    // A program started from here takes this process's memory with it until it runs the reader, so the system counts
    // that in the reader's peak, and the start-up measured here is the larger of the two. This process may come out a
    // little larger than the reader's start-up, which makes the reading below seem smaller by as much; more than this
    // and the figures would be this test's rather than the reader's.
    constexpr uint64_t kLargestOwnExcess = 4u << 20;
    ASSERT_LT(ownPeakBytes(), alone.peakBytes + kLargestOwnExcess);

    const ReaderRun sheet = runReader(folder / "sheet.stl", folder / "sheet.usdz", folder / "sheet.log");
    ASSERT_EQ(sheet.exitCode, 0) << text(folder / "sheet.log");
    EXPECT_GT(fs::file_size(folder / "sheet.usdz"), 0u);
    const uint64_t fileBytes = fs::file_size(folder / "sheet.stl");
    const uint64_t readingBytes = sheet.peakBytes - std::min(sheet.peakBytes, alone.peakBytes);
    EXPECT_LT(double(readingBytes), kBytesForEachByteOfTheFile * double(fileBytes))
        << fmt::format("the reader held {:.1f} MB beyond its start-up of {:.1f} MB on a file of {:.1f} MB",
                       readingBytes / 1e6, alone.peakBytes / 1e6, fileBytes / 1e6);
}

} // namespace
