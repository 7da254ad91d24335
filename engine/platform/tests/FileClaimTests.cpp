/*
 * Checks how a claim on a file meets a second claim, ordinary opening of the same path, a rename
 * and a symbolic link. Each test works in a folder of its own, created before the body and removed
 * after it. Claims last as long as their objects, so scopes and temporaries decide who holds a
 * file at each step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/platform/FileClaim.h"
#include "engine/platform/NativeFile.h"

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = FileClaim::Outcome;

class FileClaims : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(m_folder); }
    void TearDown() override { fs::remove_all(m_folder); }

    // The random number keeps test processes that run at once out of each other's folder.
    fs::path m_folder = fs::temp_directory_path() / ("file-claims-" + std::to_string(std::random_device{}()));
};

TEST_F(FileClaims, OneClaimHoldsAFileUntilItGoesAndTheFileStaysOpenToOthers) {
    const std::string path = (m_folder / "staging").string();
    {
        const FileClaim first(path);
        ASSERT_EQ(first.outcome(), Outcome::Claimed);
        EXPECT_TRUE(fs::exists(path)) << "a missing file is created";
        EXPECT_EQ(FileClaim(path).outcome(), Outcome::HeldElsewhere);
        // The claim meets no share lock: the file is still written and read through its path.
        NativeFile writer(path, OpenMode::Write);
        EXPECT_TRUE(writer.isOpen());
        EXPECT_EQ(writer.write("bytes", 5), 5);
    }
    // The brace above destroyed `first`, and nothing else gave the claim up.
    EXPECT_EQ(FileClaim(path).outcome(), Outcome::Claimed) << "a claim that went is given up";
}

TEST_F(FileClaims, AClaimNamesItsFileOnlyWhileThePathLeadsToIt) {
    const std::string path = (m_folder / "staging").string();
    const FileClaim claim(path);
    ASSERT_TRUE(claim.names(path));
    fs::rename(path, m_folder / "target");
    EXPECT_FALSE(claim.names(path));
    // The path exists again but leads to a different file, so a claim that compared only path
    // strings would wrongly say yes here.
    std::ofstream(path) << "another file under the name";
    EXPECT_FALSE(claim.names(path));
    EXPECT_EQ(FileClaim(path).outcome(), Outcome::Claimed) << "the new file is no file of the first claim";
}

TEST_F(FileClaims, ALinkIsNeverFollowed) {
    const fs::path elsewhere = m_folder / "elsewhere";
    std::ofstream(elsewhere) << "the user's file";
    fs::create_symlink(elsewhere, m_folder / "link");
    const FileClaim claim((m_folder / "link").string());
    EXPECT_EQ(claim.outcome(), Outcome::Link);
    // The answer is no even for the very path that the claim was given.
    EXPECT_FALSE(claim.names((m_folder / "link").string()));
    EXPECT_EQ(FileClaim(elsewhere.string()).outcome(), Outcome::Claimed) << "the file behind it stays unclaimed";
}

} // namespace
} // namespace morvane::platform
