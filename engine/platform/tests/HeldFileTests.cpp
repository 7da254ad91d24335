/*
 * Checks that a frozen copy, made from a file or from bytes in memory, keeps its content whatever
 * happens to the original or is tried on the copy. The tests reach the copy in two ways: through
 * the object, to read it, and through its path, as any other opener would, to try to alter it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/HeldFile.h"

namespace morvane::platform {
namespace {

std::string contentOf(const HeldFile& held) {
    std::vector<unsigned char> content;
    EXPECT_TRUE(held.readAll(content));
    return {content.begin(), content.end()};
}

/// Whether anything that opens the held file by its path can change its length or its bytes.
bool canBeChanged(const HeldFile& held) {
    const int writer = ::open(held.path().c_str(), O_RDWR | O_CLOEXEC);
    // Being refused a writable descriptor already settles it. Otherwise cutting, overwriting and
    // growing are tried in turn, and one success is enough; 1 << 20 is 1048576 bytes, longer than
    // either copy tested below.
    if (writer < 0) return false;
    const bool changed =
        ::ftruncate(writer, 1) == 0 || ::pwrite(writer, "x", 1, 0) == 1 || ::ftruncate(writer, 1 << 20) == 0;
    ::close(writer);
    return changed;
}

TEST(HeldFile, AFrozenCopyKeepsWhatTheFileHeldAndNobodyChangesIt) {
    // The array must be writable, because mkdtemp puts the final name in place of the Xs.
    char folderName[] = "/tmp/held-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::filesystem::path folder(folderName);
    const std::string file = (folder / "original").string();
    const std::string bytes(300000, 'v');
    std::ofstream(file, std::ios::binary) << bytes;

    const HeldFile copy = HeldFile::frozenCopy(file);
    ASSERT_TRUE(copy.valid());
    // The original shrinks from 300000 bytes to 3, which would show in a copy that still read from
    // it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "cut";
    EXPECT_EQ(contentOf(copy), bytes);
    struct stat status{};
    ASSERT_EQ(::stat(copy.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 0);
    EXPECT_FALSE(canBeChanged(copy));
    EXPECT_EQ(contentOf(copy), bytes);

    const HeldFile ofBytes = HeldFile::frozenCopyOf("in memory");
    ASSERT_TRUE(ofBytes.valid());
    EXPECT_EQ(contentOf(ofBytes), "in memory");
    EXPECT_FALSE(canBeChanged(ofBytes));

    // A folder or a missing file gives an invalid object, not a valid empty copy.
    EXPECT_FALSE(HeldFile::frozenCopy(folder.string()).valid());
    EXPECT_FALSE(HeldFile::frozenCopy((folder / "missing").string()).valid());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace morvane::platform
