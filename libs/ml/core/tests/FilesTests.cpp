/*
 * Checks path joining and splitting, and runs file operations against the real file system. Tests
 * that touch files work in a scratch folder and mostly prepare and read back contents with the
 * test library's own helpers, so that the calls under test do not vouch for themselves. Failure
 * has several forms here, a null buffer, an empty vector, false or an exception, and the tests pin
 * down which call uses which.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/testing/ScratchFolder.h"

#include <sys/stat.h>

using namespace OrvelQuorra;
using OrvelQuorra::test::ScratchFolder;

TEST(Filepath, JoinsAndSplitsAtTheSeparatorOnly) {
    EXPECT_EQ(Filepath::Separator, "/");
    EXPECT_EQ(Filepath("a").append(Filepath("b")).getPathString(), "a/b");
    // An empty left side adds no separator, or a relative path would turn into an absolute one.
    EXPECT_EQ(Filepath().append(Filepath("b")).getPathString(), "b");
    // A separator that ends the left side is kept, and another is added.
    EXPECT_EQ(Filepath("/models/").append(Filepath("a")).getPathString(), "/models//a");
    // The parent is what stands before the last slash: /x gives an empty text, a/b/ loses just its
    // final slash, and a path without a slash is its own parent. A backslash is an ordinary
    // character.
    const struct {
        const char* path;
        const char* parent;
    } parents[] = {{"x", "x"}, {"/x", ""}, {"a/b/", "a/b"}, {"a/b/c", "a/b"}, {"a\\b", "a\\b"}, {"", ""}};
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(Filepath(path).parent_path().getPathString(), parent) << path;
    EXPECT_STREQ(Filepath("a/b").c_str(), "a/b");
}

TEST(FileUtils, ReadsWholeRegularFilesInEveryForm) {
    ScratchFolder folder;
    FileUtils files;
    const std::string path = folder / "data.bin";
    // The explicit length keeps the NUL and the two bytes after it, which tell the calls that
    // handle every byte from those that stop at a NUL.
    const std::string bytes("ab\0cd", 5);
    test::writeFile(path, bytes);

    uint64_t size = 0;
    const std::unique_ptr<char[]> buffer = files.readBinaryFileToBuffer(Filepath(path), size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer.get(), size), bytes);
    EXPECT_EQ(files.readBinaryFileToVector(Filepath(path)), std::vector<char>(bytes.begin(), bytes.end()));
    EXPECT_EQ(files.readBinaryFileToByteVector(Filepath(path)), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(files.getFileSize(Filepath(path)), 5u);
    // The caller provides the memory for this form, here exactly as large as the file.
    char allocated[5];
    uint64_t allocatedSize = 0;
    files.readBinaryFileToAllocated(Filepath(path), allocatedSize, allocated);
    EXPECT_EQ(std::string(allocated, allocatedSize), bytes);
    EXPECT_EQ(files.readBinaryFileToString(Filepath(path)), "ab");

    // Writing a string stops at the NUL, yet reports success.
    EXPECT_TRUE(files.writeStringToFile(bytes, Filepath(folder / "text.txt")));
    EXPECT_EQ(test::readFile(folder / "text.txt"), "ab");
    test::writeFile(folder / "empty", "");
    EXPECT_TRUE(files.readBinaryFileToVector(Filepath(folder / "empty")).empty());
    // Starting from 9 shows that the call really sets the size to 0.
    uint64_t emptySize = 9;
    // An empty file still gives a buffer, so null is left to mean failure.
    EXPECT_NE(files.readBinaryFileToBuffer(Filepath(folder / "empty"), emptySize), nullptr);
    EXPECT_EQ(emptySize, 0u);
}

TEST(FileUtils, PathsThatAreNoRegularFileDoNotOpenAndNeverBlock) {
    ScratchFolder folder;
    FileUtils files;
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test.
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::writeFile(folder / "plain", "x");
    // Reading /dev/zero would never end, and the last path goes below a plain file, so it cannot
    // be resolved.
    for (const std::string& bad : {fifo, std::string("/dev/zero"), std::string("/dev/null"), folder.path().string(),
                                   folder / "missing", folder / "plain/below"}) {
        SCOPED_TRACE(bad);
        // A failed read must leave the caller's size alone; 77 makes a stray write visible.
        uint64_t size = 77;
        EXPECT_EQ(files.readBinaryFileToBuffer(Filepath(bad), size), nullptr);
        EXPECT_EQ(size, 77u);
        EXPECT_TRUE(files.readBinaryFileToVector(Filepath(bad)).empty());
        EXPECT_TRUE(files.readBinaryFileToByteVector(Filepath(bad)).empty());
        try {
            files.getFileSize(Filepath(bad));
            ADD_FAILURE() << "no exception";
        } catch (const FileException& e) {
            EXPECT_STREQ(e.what(), "File error!");
        }
        char sink[1];
        EXPECT_THROW(files.readBinaryFileToAllocated(Filepath(bad), size, sink), FileException);
        // This call reports a message of its own, not the one that `getFileSize` gives.
        try {
            files.readBinaryFileToString(Filepath(bad));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to open file");
        }
    }
}

/// The folder's entries, to see that an operation touched nothing.
std::vector<std::string> entries(const ScratchFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        names.push_back(entry.path().string());
    // Directory iteration has no fixed order, so without sorting two snapshots of the same folder
    // could differ.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileUtils, PathsThatAreNotUtf8FailBeforeAnyFileIsTouchedSaveInTheCallsThatTakeBytes) {
    ScratchFolder folder;
    FileUtils files;
    // A lone continuation byte, an overlong "/" and a truncated sequence: none is UTF-8.
    for (const std::string name : {"w\x80.bin", "w\xC0\xAF.bin", "w\xE2\x82"}) {
        SCOPED_TRACE(testing::PrintToString(name));
        const Filepath path(folder / name);
        // The helper passes the name's bytes on unchecked, so the file exists and the reads below
        // cannot fail for want of it.
        test::writeFile(path.getPathString(), "data");
        const std::vector<std::string> before = entries(folder);
        // Nothing has this name yet, so a call that creates the file before it checks the path
        // would show in the entries.
        const Filepath fresh(folder / ("new-" + name));
        const std::string data = "x";
        // Reads get the existing file and writes the new name; the pattern search gets a valid
        // folder, and only its pattern is broken.
        const std::pair<const char*, std::function<void()>> calls[] = {
            {"pathExists", [&] { files.pathExists(path); }},
            {"openFileToStreamBinaryData", [&] { files.openFileToStreamBinaryData(fresh); }},
            {"openFileToWriteBinaryData", [&] { files.openFileToWriteBinaryData(fresh); }},
            {"writeBinaryDataToFile",
             [&] { files.writeBinaryDataToFile(reinterpret_cast<const uint8_t*>(data.data()), 1, fresh); }},
            {"writeStringToFile", [&] { files.writeStringToFile(data, fresh); }},
            {"readBinaryFileToBuffer",
             [&] {
                 uint64_t size = 0;
                 files.readBinaryFileToBuffer(path, size);
             }},
            {"readBinaryFileToVector", [&] { files.readBinaryFileToVector(path); }},
            {"readBinaryFileToByteVector", [&] { files.readBinaryFileToByteVector(path); }},
            {"getFileSize", [&] { files.getFileSize(path); }},
            {"readBinaryFileToAllocated",
             [&] {
                 uint64_t size = 0;
                 char buffer[4];
                 files.readBinaryFileToAllocated(path, size, buffer);
             }},
            {"findFilesByPattern", [&] { files.findFilesByPattern(Filepath(folder.path().string()), name); }},
            // It asks `pathExists` first.
            {"createDir", [&] { files.createDir(Filepath(folder / ("dir-" + name))); }},
        };
        for (const auto& [operation, call] : calls) {
            EXPECT_THROW(call(), std::range_error) << operation;
            // Throwing is not enough: the folder must look the same after each call.
            EXPECT_EQ(entries(folder), before) << operation;
        }

        // These take the path's bytes as they are.
        EXPECT_EQ(files.readBinaryFileToString(path), "data");
        files.deleteFile(path);
        EXPECT_FALSE(std::filesystem::exists(path.getPathString()));
    }
}

TEST(FileUtils, CreatesTestsAndDeletes) {
    ScratchFolder folder;
    FileUtils files;
    const Filepath made(folder / "made");
    files.createDir(made);
    // Making a folder that exists already is no error.
    files.createDir(made);
    EXPECT_TRUE(std::filesystem::is_directory(made.getPathString()));
    EXPECT_TRUE(files.pathExists(made));
    EXPECT_FALSE(files.pathExists(Filepath(folder / "missing/new")));
    // A query that fails otherwise than by absence counts as present.
    std::filesystem::create_symlink(folder / "loop-b", folder / "loop-a");
    // The links point at each other, so following either fails with a loop error and not with
    // absence.
    std::filesystem::create_symlink(folder / "loop-a", folder / "loop-b");
    EXPECT_TRUE(files.pathExists(Filepath(folder / "loop-a")));
    try {
        // The parent `missing` does not exist, and the call does not make it along the way.
        files.createDir(Filepath(folder / "missing/new"));
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.what(), "Path incorrect : " + folder / "missing/new");
    }

    const Filepath file(folder / "made/w.bin");
    const uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(files.writeBinaryDataToFile(data, 3, file));
    // This stream appends: after 1 2 3 the two new bytes go to the end, giving 1 2 3 1 2.
    std::ofstream stream = files.openFileToStreamBinaryData(file);
    EXPECT_TRUE(files.streamBinaryDataToFile(data, 2, stream));
    // Buffered bytes may reach the file only on closing, so the read has to come after.
    stream.close();
    EXPECT_EQ(test::readFile(file.getPathString()), std::string("\1\2\3\1\2", 5));
    std::ofstream closed;
    EXPECT_FALSE(files.streamBinaryDataToFile(data, 2, closed));
    EXPECT_FALSE(files.writeBinaryDataToFile(data, 3, Filepath(folder / "missing/w.bin")));
    // A text that did not reach its file is no success either: no file to open, or no room on the device.
    EXPECT_FALSE(files.writeStringToFile("ab", Filepath(folder / "missing/text.txt")));
    // The device can be opened but refuses data once it is flushed; until then two buffered bytes
    // look written.
    EXPECT_FALSE(files.writeStringToFile("ab", Filepath("/dev/full")));

    files.deleteFile(file);
    EXPECT_FALSE(files.pathExists(file));
    // Deleting what is gone already is an error, unlike making what exists.
    try {
        files.deleteFile(file);
        ADD_FAILURE() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.what(), "Could not delete file : " + file.getPathString());
    }
    files.deleteDir(made);
    EXPECT_FALSE(files.pathExists(made));
}

namespace {

/// The names that `findFilesByPattern` lists in `folder` for `pattern`.
std::vector<std::string> listed(FileUtils files, const ScratchFolder& folder, const std::string& pattern) {
    // The results are bare names without the folder, so tests can compare them directly.
    std::vector<std::string> found;
    for (const Filepath& path : files.findFilesByPattern(Filepath(folder.path().string()), pattern))
        found.push_back(path.getPathString());
    return found;
}

} // namespace

TEST(FileUtils, FindsEntriesByWildCardsSorted) {
    ScratchFolder folder;
    for (const char* name : {"b.bin", "a.bin", "a.txt", "ab.bin"})
        test::writeFile(folder / name, "");
    std::filesystem::create_directory(folder / "c.bin");
    FileUtils files;
    const auto names = [&](const std::string& pattern) { return listed(files, folder, pattern); };
    EXPECT_EQ(names("*.bin"), (std::vector<std::string>{"a.bin", "ab.bin", "b.bin", "c.bin"}));
    EXPECT_EQ(names("?.bin"), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    // A star also matches the two dot entries, which a shell would leave out.
    EXPECT_EQ(names("*"), (std::vector<std::string>{".", "..", "a.bin", "a.txt", "ab.bin", "b.bin", "c.bin"}));
    EXPECT_TRUE(names("*.onnx").empty());
    // A missing folder gives an empty list, not an exception.
    EXPECT_TRUE(files.findFilesByPattern(Filepath(folder / "missing"), "*").empty());

    // A pattern's folder part is searched below the folder; only its last part matches names.
    std::filesystem::create_directories(folder / "sub/deep");
    for (const char* name : {"sub/x.bin", "sub/y.txt", "sub/deep/z.bin"})
        test::writeFile(folder / name, "");
    EXPECT_EQ(names("sub/*.bin"), (std::vector<std::string>{"x.bin"}));
    EXPECT_EQ(names("sub/deep/?.bin"), (std::vector<std::string>{"z.bin"}));
    // The star in the folder part is taken as written, and no folder is named s*.
    EXPECT_TRUE(names("s*/x.bin").empty());
    // With an empty folder argument, the pattern alone carries the absolute path.
    EXPECT_EQ(files.findFilesByPattern(Filepath(), folder.path().string() + "/sub/*.txt").size(), 1u);
}

TEST(FileUtils, OnlyStarAndQuestionMarkAreWildCards) {
    ScratchFolder folder;
    for (const char* name : {"w1.bin", "w[1].bin", "w\\1.bin", "w!.bin", "W1.bin"})
        test::writeFile(folder / name, "");
    const auto names = [&](const std::string& pattern) { return listed(FileUtils(), folder, pattern); };
    // Expected names follow byte order: W before w, then !, 1, [ and the backslash. Brackets and
    // backslashes stand for themselves, so w[1].bin does not find w1.bin, and w[!1].bin, which a
    // shell would match with w!.bin, finds nothing. A star may match no characters, as in **.bin*,
    // but a question mark needs exactly one, so w1.bin? finds nothing. Case counts: w?.bin leaves
    // out W1.bin.
    const struct {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"w[1].bin", {"w[1].bin"}},
        {"w[!1].bin", {}},
        {"w\\1.bin", {"w\\1.bin"}},
        {"w?.bin", {"w!.bin", "w1.bin"}},
        {"w*1*", {"w1.bin", "w[1].bin", "w\\1.bin"}},
        {"**.bin*", {"W1.bin", "w!.bin", "w1.bin", "w[1].bin", "w\\1.bin"}},
        {"w1.bin?", {}},
        {"", {}},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(names(pattern), expected) << pattern;
}
