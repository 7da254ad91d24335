#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "tests/support/home/ScratchHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// Squares on a side of the test's sheet: 45,000 facets, about 10 MB of ASCII STL.
constexpr int kSheetSide = 150;
/// Cuts along each edge of the octahedron of the test's sphere: 192,000 facets, about 34 MB of ASCII STL.
constexpr int kSphereCuts = 155;
/// What the reader may hold beyond its own start-up while it reads an ASCII STL, in bytes for each byte of the file.
/// The file as assimp reads it, beside the mesh that it makes of it, comes to about 2.0 for a mesh none of whose
/// corners join. Reading the file again for the cut-short check while the mesh is held, and keeping the mesh until
/// the package is written, cost about 3.0. On the sheet, joining the corners in assimp's post-process rather than in
/// the reader's table costs about 2.9, a list of the file's words in the check about 4.8, and both 5.3.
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

/// An ASCII STL of a sphere made from an octahedron whose faces are cut into `cuts` by `cuts` triangles, written as
/// Blender writes one: no indentation, six decimals, and each facet's own normal. No two facets lie in one plane, so
/// no two corners agree in everything and none is joined: the mesh is as large as a mesh of the file can be.
void writeSphere(const fs::path& path, int cuts) {
    struct Point {
        double x, y, z;
        Point operator-(const Point& o) const { return {x - o.x, y - o.y, z - o.z}; }
        Point operator+(const Point& o) const { return {x + o.x, y + o.y, z + o.z}; }
        Point operator*(double s) const { return {x * s, y * s, z * s}; }
    };
    const auto cross = [](const Point& u, const Point& v) {
        return Point{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    };
    const auto unit = [](const Point& p) { return p * (1 / std::hypot(p.x, p.y, p.z)); };
    // Written a little at a time: a process that grows starts the reader larger, as the test below explains.
    std::ofstream out(path, std::ios::binary);
    std::string text = "solid Sphere\n";
    const auto facet = [&](Point a, Point b, Point c) {
        Point n = unit(cross(b - a, c - a));
        // Wound outwards, as the exporter winds a closed mesh.
        if (n.x * a.x + n.y * a.y + n.z * a.z < 0) {
            std::swap(b, c);
            n = n * -1;
        }
        fmt::format_to(std::back_inserter(text), "facet normal {:f} {:f} {:f}\nouter loop\n", n.x, n.y, n.z);
        for (const Point& p : {a, b, c})
            fmt::format_to(std::back_inserter(text), "vertex {:f} {:f} {:f}\n", p.x, p.y, p.z);
        text += "endloop\nendfacet\n";
        if (constexpr size_t kFlushBytes = 1 << 16; text.size() > kFlushBytes) {
            out << text;
            text.clear();
        }
    };
    for (const double sx : {-1.0, 1.0})
        for (const double sy : {-1.0, 1.0})
            for (const double sz : {-1.0, 1.0}) {
                const Point a{sx, 0, 0}, b{0, sy, 0}, c{0, 0, sz};
                const auto at = [&](int i, int j) {
                    return unit(a + (b - a) * (double(i) / cuts) + (c - a) * (double(j) / cuts));
                };
                for (int i = 0; i < cuts; ++i)
                    for (int j = 0; i + j < cuts; ++j) {
                        facet(at(i, j), at(i + 1, j), at(i, j + 1));
                        if (i + j + 1 < cuts) facet(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
                    }
            }
    out << text << "endsolid Sphere\n";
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
    const ReaderRun alone = runReader(folder / "facet.stl", folder / "facet.usdz", folder / "facet.log");
    ASSERT_EQ(alone.exitCode, 0) << text(folder / "facet.log");
    // A program started from here takes this process's memory with it until it runs the reader, so the system counts
    // that in the reader's peak, and the start-up measured here is the larger of the two. This process may come out a
    // little larger than the reader's start-up, which makes the reading below seem smaller by as much; more than this
    // and the figures would be this test's rather than the reader's.
    constexpr uint64_t kLargestOwnExcess = 4u << 20;

    // The sheet's corners are joined; none of the sphere's are.
    const struct {
        std::string name;
        std::function<void(const fs::path&)> write;
    } files[] = {
        {"sheet", [](const fs::path& path) { writeSheet(path, kSheetSide); }},
        {"sphere", [](const fs::path& path) { writeSphere(path, kSphereCuts); }},
    };
    for (const auto& [name, write] : files) {
        SCOPED_TRACE(name);
        const fs::path input = folder / (name + ".stl"), package = folder / (name + ".usdz"),
                       log = folder / (name + ".log");
        write(input);
        ASSERT_LT(ownPeakBytes(), alone.peakBytes + kLargestOwnExcess);
        const ReaderRun run = runReader(input, package, log);
        ASSERT_EQ(run.exitCode, 0) << text(log);
        EXPECT_GT(fs::file_size(package), 0u);
        const uint64_t fileBytes = fs::file_size(input);
        const uint64_t readingBytes = run.peakBytes - std::min(run.peakBytes, alone.peakBytes);
        EXPECT_LT(double(readingBytes), kBytesForEachByteOfTheFile * double(fileBytes))
            << fmt::format("the reader held {:.1f} MB beyond its start-up of {:.1f} MB on a file of {:.1f} MB",
                           readingBytes / 1e6, alone.peakBytes / 1e6, fileBytes / 1e6);
        fs::remove(input);
    }
}

} // namespace
