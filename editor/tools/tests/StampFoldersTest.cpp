#include <gtest/gtest.h>

#include "editor/tools/stamps/ParametricStampCache.h"
#include "editor/tools/stamps/StampCache.h"
#include "editor/tools/stamps/VolumeShapeSource.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/testing/FreshUserState.h"
#include "editor/tools/testing/WiredStampSources.h"
#include "engine/core/File.h"
#include "engine/core/async/PolledExecutor.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace zq;
using Kind = VolumeShapeKind;

/// The sources over the user's stamp folders, from a fresh start.
struct StampFolders : FreshUserState, WiredStampSources, testing::Test {
    std::vector<std::pair<std::string, Kind>> listing() const {
        std::vector<std::pair<std::string, Kind>> names;
        for (const VolumeShapeItem& item : folders.items())
            names.emplace_back(item.m_path.filename(), item.m_kind);
        return names;
    }
};

TEST_F(StampFolders, ListsSubfoldersWithStampsBeforeFilesAndClassifiesExtensionsInAnyCase) {
    touch(kUserStampDirectory / "b.zeltstamp");
    touch(kUserStampDirectory / "A.ZELTSTAMP");
    touch(kUserStampDirectory / "c.zqb");
    touch(kUserStampDirectory / "notes.txt");
    touch(kUserStampDirectory / "deep/inner/d.zeltstamp");
    touch(kUserStampDirectory / "empty/readme.txt");
    touch(kUserStampDirectory / ".hidden/e.zeltstamp");
    ASSERT_TRUE(folders.setFolder(kUserStampDirectory / "deep"));
    settle();
    ASSERT_EQ(folders.items().size(), 1u);
    EXPECT_EQ(folders.items()[0].m_kind, Kind::Folder);
    EXPECT_EQ(folders.items()[0].m_representative.m_path, kUserStampDirectory / "deep/inner/d.zeltstamp");
    EXPECT_EQ(source.currentFolderLabel(), "deep");

    ASSERT_TRUE(folders.setFolder(kUserStampDirectory));
    settle();
    // The top level merges the shipped stamps, which come first, with the user's.
    std::vector<std::pair<std::string, Kind>> user = listing();
    user.erase(user.begin(), user.end() - 4);
    const std::vector<std::pair<std::string, Kind>> expected = {{"deep", Kind::Folder},
                                                                {"A.ZELTSTAMP", Kind::StaticStamp},
                                                                {"b.zeltstamp", Kind::StaticStamp},
                                                                {"c.zqb", Kind::ParametricPlugin}};
    EXPECT_EQ(user, expected);
    EXPECT_TRUE(folders.isAtStampRoot());
    EXPECT_EQ(source.currentFolderLabel(), "");
    EXPECT_FALSE(folders.setFolder(kUserStampDirectory / "missing"));
}

/// A fresh start with a file where the user's stamp folder would be made.
struct BlockedUserStampFolder : FreshUserState, testing::Test {};

TEST_F(BlockedUserStampFolder, IsReportedAndTheTopLevelStillListsTheShippedStamps) {
    touch(kUserStampDirectory);
    PolledExecutor executor;
    const ExpectAssertion expected{"kUserStampDirectory.createDirectory()", 1};
    VolumeShapeTreeCache folders(executor);
    for (int round = 0; round < 16 && folders.isBusy(); ++round) {
        folders.update();
        executor.drain();
    }
    EXPECT_TRUE(folders.isAtStampRoot());
    ASSERT_FALSE(folders.items().empty());
    for (const VolumeShapeItem& item : folders.items())
        EXPECT_TRUE(item.m_builtIn) << item.m_path.toString();
}

TEST_F(StampFolders, OnlyTheUsersStampsCanBeDeletedAndAFailedDeletionKeepsTheItem) {
    touch(kUserStampDirectory / "mine.zeltstamp");
    settle();
    const auto find = [&](std::string_view name) {
        for (const VolumeShapeItem& item : folders.items())
            if (item.m_path.filename() == name) return item;
        return VolumeShapeItem{};
    };
    const VolumeShapeItem mine = find("mine.zeltstamp");
    ASSERT_EQ(mine.m_kind, Kind::StaticStamp);
    EXPECT_FALSE(mine.m_builtIn);
    // The shipped stamps are listed at the top level, beside the user's, where the browser opens.
    const VolumeShapeItem shipped = find("Sphere.zeltstamp");
    ASSERT_EQ(shipped.m_kind, Kind::StaticStamp) << "the shipped stamps are listed";
    EXPECT_TRUE(shipped.m_builtIn);
    ASSERT_TRUE(shipped.m_path.isFile());
    EXPECT_FALSE(source.canDeleteItem(shipped));
    EXPECT_FALSE(source.deleteItem(shipped));
    EXPECT_TRUE(shipped.m_path.isFile());

    // The file goes under the source's feet: the deletion fails and is reported, and the listing still shows what was
    // there.
    EXPECT_TRUE(source.selectItem(mine));
    settle();
    ASSERT_TRUE(source.canDeleteItem(mine));
    ASSERT_TRUE(mine.m_path.deleteFile());
    ASSERT_TRUE(mine.m_path.createDirectory());
    const size_t count = folders.items().size();
    {
        const ExpectAssertion reported("toDelete.m_path.deleteFile()", 1);
        EXPECT_FALSE(source.deleteItem(mine));
    }
    EXPECT_EQ(folders.items().size(), count);
    EXPECT_EQ(source.getSelectedItem(), mine);
    ASSERT_TRUE(mine.m_path.deleteDirectory());

    touch(mine.m_path);
    EXPECT_TRUE(source.deleteItem(mine));
    EXPECT_FALSE(mine.m_path.exists());
    EXPECT_EQ(folders.items().size(), count - 1);
    EXPECT_EQ(source.getSelectedItem(), VolumeShapeItem{});
    EXPECT_TRUE(stamps.selectedPath().empty());
}

TEST_F(StampFolders, TheSourceIsUnavailableUntilWiredAndAFolderStaysSelectedWithoutALoad) {
    VolumeShapeSource unwired;
    EXPECT_EQ(unwired.getBusyState(), VolumeShapeSource::BusyState::Unavailable);
    EXPECT_EQ(unwired.getSelectedItem(), VolumeShapeItem{});
    unwired.setCaches(&folders, nullptr, nullptr);
    // The folder scan queued at construction makes it busy before the missing caches count.
    EXPECT_EQ(unwired.getBusyState(), VolumeShapeSource::BusyState::Busy);

    settle();
    const VolumeShapeItem folder{.m_path = kUserStampDirectory / "x", .m_kind = Kind::Folder, .m_builtIn = false};
    EXPECT_FALSE(source.selectItem(folder));
    EXPECT_EQ(source.getSelectedItem(), folder);
    EXPECT_FALSE(source.canDeleteItem(folder));
    // A plug-in is code, and none is loaded while parametric stamps are off.
    const VolumeShapeItem plugin{.m_path = kUserStampDirectory / "p.zqb", .m_kind = Kind::ParametricPlugin};
    EXPECT_FALSE(source.selectItem(plugin));
    EXPECT_FALSE(parametric.isBusy());
}

TEST_F(StampFolders, TheStampThatTheCacheHoldsWhenTheSourceIsWiredIsTheSelection) {
    struct Case {
        Path stamp;
        bool builtIn;
    };
    for (const auto& [stamp, builtIn] : {Case{kUserStampDirectory / "mine.zeltstamp", false},
                                         Case{kRawAssetsStampDirectory / "Cone.zeltstamp", true}}) {
        SCOPED_TRACE(stamp.toString());
        // As the session restores it: the cache has the stamp selected before any browser has been wired.
        StampCache restored{executor};
        restored.selectStamp(stamp);
        VolumeShapeSource wired;
        wired.setCaches(&folders, &restored, &parametric);
        const VolumeShapeItem expected{.m_path = stamp, .m_kind = Kind::StaticStamp, .m_builtIn = builtIn};
        EXPECT_EQ(wired.getSelectedItem(), expected);

        // An item picked before the wiring stays the selection.
        VolumeShapeSource picked;
        const VolumeShapeItem folder{.m_path = kUserStampDirectory / "x", .m_kind = Kind::Folder, .m_builtIn = false};
        picked.selectItem(folder);
        picked.setCaches(&folders, &restored, &parametric);
        EXPECT_EQ(picked.getSelectedItem(), folder);
    }
    // With no stamp in the cache nothing is selected.
    EXPECT_EQ(source.getSelectedItem(), VolumeShapeItem{});
}

} // namespace
} // namespace morvane::test
