/*
 * Builds tar archives, extracts them through FileUtils::extractTarball and compares the resulting
 * trees, status codes and reported folder with what is expected. Archives written by the tar and
 * Python tools are also unpacked by tar, and the two trees must match; TarBuilder makes the small
 * and the malformed ones in memory. Trees are compared as snapshots, maps from relative path to
 * content. The Filepath passed to extraction is both input and output: it names the destination
 * before the call and the unpacked folder after a success, while a refused archive must leave it
 * alone.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/testing/HeapPeak.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/core/testing/TarBuilder.h"

#include <sys/stat.h>

using namespace OrvelQuorra;
using OrvelQuorra::test::ScratchFolder;
using OrvelQuorra::test::TarBuilder;
namespace fs = std::filesystem;

namespace {

/// Every entry below `root` but those below `skipped`: its kind and, for files and links, what it holds.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skipped = {}) {
    // Keys are paths relative to root and the map is sorted, so trees under different roots
    // compare equal whatever order the file system lists them in. Permissions and times are not
    // recorded.
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!skipped.empty() && it->path() == skipped) {
            // The skipped folder itself gets no entry either. Without this call the next increment
            // would still descend into it.
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = it->path().lexically_relative(root).string();
        // Links have to be tested first: is_directory and is_regular_file follow them, so a link
        // to a folder would otherwise be recorded as a folder.
        if (it->is_symlink()) {
            entries[name] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[name] = "folder";
        } else if (it->is_regular_file()) {
            entries[name] = "file " + test::readFile(it->path());
        } else {
            // A fifo ends up here. Its content is not read, because opening a fifo without a
            // writer would block.
            entries[name] = "other";
        }
    }
    return entries;
}

// The standard fixes the output of mt19937, so a size and seed give the same bytes on every run.
// The cast keeps the low eight bits of each number.
std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The caller's dir is passed on by reference, so the tests can see what extraction made of it. For
// an empty vector, data() may be null with a size of 0.
QuorraStatus extract(const std::vector<uint8_t>& archive, Filepath& dir) {
    return FileUtils().extractTarball(archive.data(), archive.size(), dir);
}

/// A tree of folders and files whose sizes sit around the block size; with `deep`, a path long enough for the ustar
/// prefix. Pax archives keep such a path in an extended header, whose records extraction does not read.
void makeTree(const fs::path& root, bool deep) {
    fs::create_directories(root / "model/sub");
    test::writeFile(root / "model/sub/weights.bin", randomBytes(1000, 99));
    // The path of the file made here has 129 characters: 6 for "model/", 60, a slash, 50 and 12
    // for "/weights.bin". That is more than the 100 bytes of a header's name field, but it can be
    // split at a slash.
    if (deep) {
        const std::string path = "model/" + std::string(60, 'd') + "/" + std::string(50, 'e');
        fs::create_directories(root / path);
        test::writeFile(root / path / "weights.bin", randomBytes(1000, 98));
    }
    // A folder without files reaches the archive only through an entry of its own.
    fs::create_directories(root / "model/empty");
    // Tar pads content to blocks of 512 bytes: 511 needs one byte of padding, 512 none, and 513 a
    // second block with 511 bytes of padding. The files are w0.bin to w6.bin in this order, so
    // w0.bin is empty and w6.bin is the large one.
    const size_t sizes[] = {0, 1, 511, 512, 513, 4096, 70'001};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        test::writeFile(root / "model" / ("w" + std::to_string(i) + ".bin"), randomBytes(sizes[i], uint32_t(i)));
    }
}

/// An archive unpacked by tar and by extraction, each into a folder of its own named after `name`.
struct BothWays {
    // The result of extractTarball alone; whether tar succeeded is checked while this is filled
    // in.
    QuorraStatus status;
    Filepath dir;
    fs::path byUs;
    std::map<std::string, std::string> ours;
    std::map<std::string, std::string> tars;
};

BothWays extractBothWays(const ScratchFolder& folder, const std::string& name, const std::string& archive) {
    BothWays both;
    const fs::path byTar = folder.path() / (name + "-tar");
    both.byUs = folder.path() / (name + "-ours");
    fs::create_directories(byTar);
    fs::create_directories(both.byUs);
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    // If tar fails, the test goes on and the snapshots are likely to differ as well.
    EXPECT_EQ(test::run("tar -C " + test::quoted(byTar.string()) + " -xf " + test::quoted(archive)), 0);
    const std::string bytes = test::readFile(archive);
    // Starts as the destination and is changed by the extraction, which is why byUs keeps the
    // original path for later comparisons.
    both.dir = Filepath(both.byUs.string());
    both.status = FileUtils().extractTarball(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), both.dir);
    both.ours = snapshot(both.byUs);
    both.tars = snapshot(byTar);
    return both;
}

} // namespace

TEST(Tarball, ArchivesOfGnuTarAndPythonExtractAsTarDoes) {
    ScratchFolder folder;
    makeTree(folder.path() / "short", false);
    makeTree(folder.path() / "deep", true);
    // The script takes the archive, the source folder and the format, in that order. Its arcname
    // makes entry names start at "model", where the absolute source path would appear otherwise.
    const std::string tarfileScript = folder / "pack.py";
    test::writeFile(tarfileScript,
                    "import sys, tarfile\n"
                    "fmt = {'pax': tarfile.PAX_FORMAT, 'ustar': tarfile.USTAR_FORMAT}[sys.argv[3]]\n"
                    "with tarfile.open(sys.argv[1], 'w', format=fmt) as t:\n"
                    "    t.add(sys.argv[2], arcname='model')\n");
    // The "{}" stands for the archive's path, which is put in for each maker in the loop below.
    const auto gnu = [](const char* format, const fs::path& source) {
        return std::string("tar --format=") + format + " -C " + test::quoted(source.string()) + " -cf {} model";
    };
    const auto python = [&](const char* format, const fs::path& source) {
        return "python3 " + test::quoted(tarfileScript) + " {} " + test::quoted((source / "model").string()) + " " +
               format;
    };
    const fs::path shallow = folder.path() / "short";
    const fs::path deep = folder.path() / "deep";
    // The ustar makers get the tree with the long path and the pax makers the one without it.
    const struct {
        const char* name;
        fs::path source;
        std::string command;
    } makers[] = {
        {"gnu-ustar", deep, gnu("ustar", deep)},
        {"gnu-pax", shallow, gnu("pax", shallow)},
        {"tarfile-ustar", deep, python("ustar", deep)},
        {"tarfile-pax", shallow, python("pax", shallow)},
    };
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.name);
        const fs::path& source = maker.source;
        const std::string archive = folder / (std::string(maker.name) + ".tar");
        std::string command = maker.command;
        // Replaces the two characters of the placeholder with the quoted path. It must be present,
        // since replace throws if find returned npos.
        command.replace(command.find("{}"), 2, test::quoted(archive));
        ASSERT_EQ(test::run(command), 0);

        const BothWays both = extractBothWays(folder, maker.name, archive);
        ASSERT_TRUE(both.status.ok()) << both.status.getCode();
        const std::string dir = both.dir.getPathString();
        // The folder may be reported with or without the trailing slash; either spelling passes.
        EXPECT_TRUE(dir == both.byUs.string() + "/model" || dir == both.byUs.string() + "/model/") << dir;
        EXPECT_EQ(both.ours, both.tars);
        // Comparing with the source as well catches content that tar and the extraction would both
        // have lost.
        EXPECT_EQ(both.ours, snapshot(source));
    }
}

TEST(Tarball, ArchivesWithoutFolderEntriesWithLongNamesOrInTheOldestFormatExtractAsTarDoes) {
    ScratchFolder folder;
    const fs::path source = folder.path() / "source";
    makeTree(source, false);
    // The last part of this path has 124 characters, so no split at a slash makes it fit a name
    // field of 100 bytes. The GNU and pax formats store such a name outside the header.
    const std::string longName = "model/sub/" + std::string(120, 'l') + ".bin";
    test::writeFile(source / longName, randomBytes(700, 7));
    // Files named one by one: tar then writes no entry for their folders.
    const std::string files = "model/w0.bin model/w6.bin model/sub/weights.bin";
    // gnu-long-folders packs the whole folder and so includes the long-named file too, while v7
    // headers have neither magic nor prefix.
    const struct {
        const char* name;
        std::string arguments;
    } makers[] = {
        {"gnu-files", "--format=gnu " + files},
        {"gnu-long", "--format=gnu " + files + " " + test::quoted(longName)},
        {"gnu-long-folders", "--format=gnu model"},
        {"pax-long", "--format=posix " + test::quoted(longName)},
        {"v7", "--format=v7 model/w1.bin model/w2.bin"},
    };
    for (const auto& [name, arguments] : makers) {
        SCOPED_TRACE(name);
        const std::string archive = folder / (std::string(name) + ".tar");
        ASSERT_EQ(
            test::run("tar -C " + test::quoted(source.string()) + " -cf " + test::quoted(archive) + " " + arguments),
            0);
        const BothWays both = extractBothWays(folder, name, archive);
        ASSERT_TRUE(both.status.ok()) << both.status.getCode() << " " << both.status.getDescription();
        // Without a folder entry, the first folder that a file needed.
        EXPECT_EQ(both.dir.getPathString(), both.byUs.string() + "/model/");
        // The source is not compared here, because most of these archives hold only some of its
        // files.
        EXPECT_EQ(both.ours, both.tars);
    }
}

TEST(Tarball, FolderAndFileEntriesLandBelowTheDestination) {
    ScratchFolder folder;
    Filepath dir(folder.path().string());
    const QuorraStatus status =
        extract(TarBuilder().folder("model/").file("model/w.bin", "weights").end().bytes(), dir);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(dir.getPathString(), folder / "model/");
    EXPECT_EQ(test::readFile(folder / "model/w.bin"), "weights");

    Filepath unchanged(folder.path().string());
    // Two zero blocks of 512 bytes are the end marker, so this is a valid archive without entries.
    // It succeeds and sets the path to an empty string, which callers have to expect.
    const std::vector<uint8_t> empty(1024, 0);
    EXPECT_TRUE(extract(empty, unchanged).ok());
    EXPECT_EQ(unchanged.getPathString(), "");
}

TEST(Tarball, APathThatIsNotUtf8FailsBeforeAnyEntryIsWritten) {
    ScratchFolder folder;
    // The byte FF never occurs in UTF-8. The failure arrives as an exception and not as a status,
    // and the valid entry in front must not be left behind.
    const std::vector<uint8_t> badEntry = TarBuilder().file("good.bin", "g").file("bad\xFF.bin", "b").end().bytes();
    Filepath dir(folder.path().string());
    EXPECT_THROW(extract(badEntry, dir), std::range_error);
    EXPECT_EQ(dir.getPathString(), folder.path().string());
    EXPECT_TRUE(fs::is_empty(folder.path())) << "the entry before the bad one is not written either";

    // C3 opens a two-byte sequence that ends here, so the destination is the invalid part while
    // the entry names are fine.
    const std::string badFolder = folder / "out\xC3";
    fs::create_directory(badFolder);
    Filepath into(badFolder);
    EXPECT_THROW(extract(TarBuilder().folder("model/").file("model/w.bin", "w").end().bytes(), into), std::range_error);
    EXPECT_TRUE(fs::is_empty(badFolder));
    // An archive without entries names no path.
    EXPECT_TRUE(extract(std::vector<uint8_t>(1024, 0), into).ok());
}

TEST(Tarball, PrefixCountsOnlyBehindThePosixMagic) {
    ScratchFolder folder;
    Filepath dir(folder.path().string());
    // Both entries have the name "b" and the prefix "a". With the default magic the file lands at
    // a/b; with the GNU magic the prefix is ignored and it lands at b. The length 8 keeps the
    // closing NUL of the magic in the string.
    ASSERT_TRUE(extract(TarBuilder()
                            .folder("a/")
                            .add({.name = "b", .data = "posix", .prefix = "a"})
                            .add({.name = "b", .data = "gnu", .prefix = "a", .magic = {"ustar  \0", 8}})
                            .end()
                            .bytes(),
                        dir)
                    .ok());
    EXPECT_EQ(test::readFile(folder / "a/b"), "posix");
    EXPECT_EQ(test::readFile(folder / "b"), "gnu");
}

TEST(Tarball, ChecksumIsComparedOverSixDigits) {
    ScratchFolder folder;
    Filepath dir(folder.path().string());
    EXPECT_EQ(
        extract(TarBuilder().add({.name = "x", .data = "1", .sevenDigitChecksum = true}).end().bytes(), dir).getCode(),
        TAR_CHECKSUM_ERROR);
    EXPECT_FALSE(fs::exists(folder / "x"));
    EXPECT_TRUE(extract(TarBuilder().file("x", "1").end().bytes(), dir).ok());

    Filepath kept(folder.path().string());
    // The damaged header is at byte 1024: the first entry takes 512 bytes of header and one byte
    // of content padded to 512.
    const QuorraStatus corrupt = extract(
        TarBuilder().file("first", "1").add({.name = "second", .checksumError = 1}).file("third", "3").end().bytes(),
        kept);
    EXPECT_EQ(corrupt.getCode(), TAR_CHECKSUM_ERROR);
    EXPECT_EQ(corrupt.getDescription(),
              "The header at byte 1024 of the archive, of the entry \"second\", fails its checksum: the archive is "
              "damaged");
    // One bad header refuses the whole archive, including the intact entries before and after it.
    EXPECT_FALSE(fs::exists(folder / "first"));
    EXPECT_FALSE(fs::exists(folder / "second"));
    EXPECT_FALSE(fs::exists(folder / "third"));
    EXPECT_EQ(kept.getPathString(), folder.path().string());
}

TEST(Tarball, PaxHeadersGiveTheNextEntryItsPathAndAreSkippedOtherwise) {
    ScratchFolder folder;
    Filepath dir(folder.path().string());
    // Longer than a name field, so the entry itself carries only the first 100 characters and the
    // path record has to supply the rest. The record's length counts itself: "130 " is 4, "path="
    // 5, the name 120 and the newline 1, together 130.
    const std::string longName(120, 'n');
    ASSERT_TRUE(extract(TarBuilder()
                            .add({.name = "./PaxHeaders/x", .type = 'x', .data = "30 mtime=1798722845.613401365\n"})
                            .add({.name = "pax_global_header", .type = 'g', .data = "52 comment=anything\n"})
                            .file("x", "after")
                            .add({.name = "./PaxHeaders/n", .type = 'x', .data = "130 path=" + longName + "\n"})
                            .file(longName.substr(0, 100), "long")
                            .end()
                            .bytes(),
                        dir)
                    .ok());
    // Listing the whole folder also shows that no extended header was written as a file. The mtime
    // record leaves the entry after it with its own name, "x".
    EXPECT_EQ(snapshot(folder.path()),
              (std::map<std::string, std::string>{{"x", "file after"}, {longName, "file long"}}));
}

TEST(Tarball, FoldersWithBlanksInTheirPathsAreMadeAndAMissingDestinationIsNamed) {
    ScratchFolder folder;
    Filepath dir(folder.path().string());
    EXPECT_TRUE(extract(TarBuilder().folder("my model/").file("my model/w.bin", "w").end().bytes(), dir).ok());
    EXPECT_EQ(test::readFile(folder / "my model/w.bin"), "w");

    fs::create_directory(folder / "my out");
    Filepath blankDir(folder / "my out");
    EXPECT_TRUE(extract(TarBuilder().folder("model/").file("model/w.bin", "w").end().bytes(), blankDir).ok());
    EXPECT_EQ(test::readFile(folder / "my out/model/w.bin"), "w");

    // Extraction does not create a missing destination. The message names the folder that could
    // not be made, which is the first entry's and not the destination itself.
    Filepath missing(folder / "missing");
    const QuorraStatus parent = extract(TarBuilder().folder("model/").end().bytes(), missing);
    EXPECT_EQ(parent.getCode(), FILE_ERROR);
    EXPECT_EQ(parent.getDescription(), "Path incorrect : " + folder / "missing/model/");
}

TEST(Tarball, HostileArchivesWriteNothingOutsideTheDestination) {
    ScratchFolder folder;
    const fs::path outside = folder.path() / "outside";
    const fs::path destination = folder.path() / "dest";
    fs::create_directories(outside);
    fs::create_directories(destination / "sub");
    test::writeFile(outside / "victim", "keep");
    // These links lead to a folder, to an existing file and to a file that does not exist; writing
    // through the last would create it outside.
    fs::create_symlink(outside, destination / "linkdir");
    fs::create_symlink(outside / "victim", destination / "linkfile");
    fs::create_symlink(outside / "new", destination / "dangling");
    // Opening a fifo for writing can block until a reader comes, so an entry aimed at it must be
    // refused.
    ASSERT_EQ(mkfifo((destination / "fifo").c_str(), 0600), 0);
    test::writeFile(outside / "linked", "keep");
    // A hard link looks like a regular file but shares its content with the one outside, so
    // overwriting it in place would change both.
    fs::create_hard_link(outside / "linked", destination / "hardlink");

    std::vector<uint8_t> truncated = TarBuilder().file("x", "x").bytes();
    // Cuts the archive inside its first header, which needs 512 bytes.
    truncated.resize(300);
    // Sizes are octal text: "77777777777" is 2^33 - 1 and "40000000000" is 2^32. The latter has 32
    // zero bits at its low end, so a 32-bit size would turn it into 0 and make the entry look
    // empty.
    const auto big = [](const std::string& sizeText) {
        return TarBuilder().add({.name = "big", .sizeText = sizeText}).end().bytes();
    };
    // Backslashes and drive letters are refused on every platform, though on POSIX they are
    // ordinary characters in a file name. The malformed pax record claims 99 bytes but has 10.
    const struct {
        const char* what;
        std::vector<uint8_t> archive;
        STATUS_CODE code;
    } cases[] = {
        {"dot-dot", TarBuilder().file("../outside/victim", "x").end().bytes(), TAR_READING_FAILURE},
        {"inner dot-dot", TarBuilder().file("sub/../../outside/x", "x").end().bytes(), TAR_READING_FAILURE},
        {"dot-dot folder", TarBuilder().folder("../outside/made/").end().bytes(), TAR_READING_FAILURE},
        {"backslash dot-dot", TarBuilder().file("..\\outside\\x", "x").end().bytes(), TAR_READING_FAILURE},
        {"mixed dot-dot", TarBuilder().file("sub\\..\\../x", "x").end().bytes(), TAR_READING_FAILURE},
        {"prefix dot-dot", TarBuilder().add({.name = "x", .prefix = ".."}).end().bytes(), TAR_READING_FAILURE},
        {"absolute", TarBuilder().file((outside / "abs").string(), "x").end().bytes(), TAR_READING_FAILURE},
        {"backslash absolute", TarBuilder().file("\\outside\\x", "x").end().bytes(), TAR_READING_FAILURE},
        {"drive", TarBuilder().file("C:x", "x").end().bytes(), TAR_READING_FAILURE},
        {"drive backslash", TarBuilder().file("c:\\x", "x").end().bytes(), TAR_READING_FAILURE},
        {"drive slash", TarBuilder().file("D:/x", "x").end().bytes(), TAR_READING_FAILURE},
        {"symbolic link", TarBuilder().add({.name = "l", .type = '2'}).end().bytes(), TAR_READING_FAILURE},
        {"hard link", TarBuilder().add({.name = "h", .type = '1'}).end().bytes(), TAR_READING_FAILURE},
        {"character device", TarBuilder().add({.name = "c", .type = '3'}).end().bytes(), TAR_READING_FAILURE},
        {"block device", TarBuilder().add({.name = "b", .type = '4'}).end().bytes(), TAR_READING_FAILURE},
        {"fifo entry", TarBuilder().add({.name = "f", .type = '6'}).end().bytes(), TAR_READING_FAILURE},
        {"sparse file", TarBuilder().add({.name = "s", .type = 'S', .data = "x"}).end().bytes(), TAR_READING_FAILURE},
        {"malformed pax record", TarBuilder().add({.name = "p", .type = 'x', .data = "99 path=x\n"}).end().bytes(),
         TAR_READING_FAILURE},
        {"long name then dot-dot",
         TarBuilder()
             .add({.name = "././@LongLink", .type = 'L', .data = "../outside/long"})
             .file("x", "x")
             .end()
             .bytes(),
         TAR_READING_FAILURE},
        {"nameless entry", TarBuilder().file("/", "x").end().bytes(), TAR_READING_FAILURE},
        {"through folder link", TarBuilder().file("linkdir/victim", "x").end().bytes(), TAR_READING_FAILURE},
        {"onto file link", TarBuilder().file("linkfile", "x").end().bytes(), TAR_READING_FAILURE},
        {"onto dangling link", TarBuilder().file("dangling", "x").end().bytes(), TAR_READING_FAILURE},
        {"folder onto link", TarBuilder().folder("linkdir/").end().bytes(), TAR_READING_FAILURE},
        {"folder below link", TarBuilder().folder("linkdir/made/").end().bytes(), TAR_READING_FAILURE},
        {"onto fifo", TarBuilder().file("fifo", "x").end().bytes(), TAR_READING_FAILURE},
        {"bad checksum", TarBuilder().add({.name = "x", .checksumError = 3}).end().bytes(), TAR_CHECKSUM_ERROR},
        {"size past the end", TarBuilder().add({.name = "x", .sizeText = "00000001000"}).bytes(), TAR_READING_FAILURE},
        {"size above 32 bits", big("77777777777"), TAR_READING_FAILURE},
        {"size of 2^32", big("40000000000"), TAR_READING_FAILURE},
        {"size without digits", big("           "), TAR_READING_FAILURE},
        {"size in base 256", big("\x80\0\0\0\0\0\0\0\0\0\0\1"), TAR_READING_FAILURE},
        {"no end marker", TarBuilder().file("x", "x").bytes(), TAR_READING_FAILURE},
        {"truncated header", truncated, TAR_READING_FAILURE},
        {"empty buffer", {}, TAR_READING_FAILURE},
        {"file onto a folder", TarBuilder().file("sub/", "x").end().bytes(), TAR_READING_FAILURE},
    };
    // Taken after all the setup and without the destination, so it covers exactly what no case may
    // touch. The destination is listed once, at the end.
    const auto before = snapshot(folder.path(), destination);
    test::CaseBounds bounds;
    for (const auto& [what, archive, code] : cases) {
        // Built anew for each case, so that a path changed by one case cannot steer the next.
        Filepath dir(destination.string());
        bounds.measure([&] {
            const QuorraStatus status = extract(archive, dir);
            EXPECT_EQ(status.getCode(), code) << what;
            // Every refusal says why.
            EXPECT_FALSE(status.getDescription().empty()) << what;
        });
        EXPECT_EQ(dir.getPathString(), destination.string()) << what;
        EXPECT_EQ(snapshot(folder.path(), destination), before) << what;
    }
    EXPECT_EQ(test::readFile(outside / "victim"), "keep");

    // A file of the archive takes the place of a hard link to a file outside, leaving that file as it was.
    Filepath dir(destination.string());
    // The new content must go into a new file that takes over the name; "linked" keeps its old
    // bytes only that way.
    EXPECT_EQ(extract(TarBuilder().file("hardlink", "new").end().bytes(), dir).getCode(), OK);
    EXPECT_EQ(test::readFile(outside / "linked"), "keep");
    EXPECT_EQ(test::readFile(destination / "hardlink"), "new");
    // Removed so that the list below contains just the entries planted before the loop. Anything
    // else in it would be left over from a refused archive.
    fs::remove(destination / "hardlink");
    EXPECT_EQ(snapshot(destination),
              (std::map<std::string, std::string>{{"dangling", "link " + (outside / "new").string()},
                                                  {"fifo", "other"},
                                                  {"linkdir", "link " + outside.string()},
                                                  {"linkfile", "link " + (outside / "victim").string()},
                                                  {"sub", "folder"}}));
}

TEST(Tarball, AFailedExtractionLeavesTheFolderAsItWas) {
    ScratchFolder folder;
    fs::create_directories(folder.path() / "kept");
    test::writeFile(folder.path() / "kept/old", "old");
    fs::create_directories(folder.path() / "pkg");
    test::writeFile(folder.path() / "pkg/manifest.json", "the user's");
    // A file where an archive expects a folder, which makes "pkg/sub/deeper" fail with ENOTDIR.
    test::writeFile(folder.path() / "pkg/sub", "a file");
    // The last part has 292 characters, above the usual limit of 255 bytes for one file name, so
    // the system refuses it with ENAMETOOLONG.
    const std::string longName = "pkg/" + std::string(292, 'n');
    const fs::path outside = folder.path() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, folder.path() / "link");
    const auto before = snapshot(folder.path());
    // In every row, valid entries stand before the failing one. Whatever they would add or
    // replace, including new folders such as kept/new, must not show afterwards.
    const struct {
        const char* what;
        std::vector<uint8_t> archive;
        std::string description;
    } cases[] = {
        {"refused entry", TarBuilder().file("a", "1").file("../b", "2").file("c", "3").end().bytes(),
         "The archive entry \"../b\" would be written outside the folder it is unpacked into"},
        {"entry that cannot be written",
         TarBuilder()
             .folder("model/")
             .file("model/a", "1")
             .file("kept/new/b", "2")
             .file("link/c", "3")
             .file("d", "4")
             .end()
             .bytes(),
         "The archive entry \"link/c\" could not be written to " + folder / "link/c" + ": a link stands in its way"},
        // Files that the archive replaced before it failed come back.
        {"name too long after a replaced file",
         TarBuilder()
             .file("pkg/manifest.json", "the archive's")
             .file("kept/old", "new")
             .add({.name = "././@LongLink", .type = 'L', .data = longName})
             .file("cut", "x")
             .end()
             .bytes(),
         "The archive entry \"" + longName + "\" could not be written to " + folder / longName + ": " +
             std::strerror(ENAMETOOLONG)},
        {"below a file after a replaced file",
         TarBuilder()
             .folder("pkg/")
             .file("pkg/manifest.json", "the archive's")
             .file("pkg/sub/deeper", "x")
             .end()
             .bytes(),
         "The archive entry \"pkg/sub/deeper\" could not be written to " + folder / "pkg/sub/deeper" + ": " +
             std::strerror(ENOTDIR)},
    };
    for (const auto& [what, archive, description] : cases) {
        Filepath dir(folder.path().string());
        const QuorraStatus status = extract(archive, dir);
        EXPECT_EQ(status.getCode(), TAR_READING_FAILURE) << what;
        // The full text is compared. The system's part comes from strerror, because its wording
        // differs between platforms.
        EXPECT_EQ(status.getDescription(), description) << what;
        // All cases share one folder, so remains of one would also fail the cases after it.
        EXPECT_EQ(snapshot(folder.path()), before) << what;
        EXPECT_TRUE(fs::is_empty(outside)) << what;
    }
}

TEST(Tarball, TenThousandEmptyEntriesWithoutAnEndEndQuickly) {
    ScratchFolder folder;
    TarBuilder builder;
    for (int i = 0; i < 10'000; ++i)
        builder.add({.name = "e", .data = ""});
    Filepath dir(folder.path().string());
    // The entries are valid, each a header without content, and share one name. Only the end
    // marker is lacking, and that refuses the archive as a whole, so "e" must not exist
    // afterwards.
    EXPECT_EQ(extract(builder.bytes(), dir).getCode(), TAR_READING_FAILURE);
    EXPECT_FALSE(fs::exists(folder / "e"));
}
