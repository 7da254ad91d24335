#include "editor/files/tests/DocumentFilesTest.h"
#include "engine/platform/FileOperationHook.h"

namespace zq::test {
namespace {

using morvane::platform::FileOperation;
using morvane::platform::FileOperationHook;

/// A document on disk, and a changed scene whose save is to replace it.
struct InterruptedSave : testing::Test, DocumentScene {
    const Path target{PathRoot::TempDirectory, "Work.zelt"};
    const Path oldCopy{PathRoot::TempDirectory, "Old.zelt"};
    std::optional<std::string> oldScene;
    std::optional<std::string> newScene;

    void SetUp() override {
        ASSERT_TRUE(save(target).ok());
        oldScene = subfileText(target, "scene.json");
        ASSERT_TRUE(target.copyTo(oldCopy));
        add(NodeType::Group);
        const Path reference(PathRoot::TempDirectory, "Reference.zelt");
        ASSERT_TRUE(save(reference).ok());
        newScene = subfileText(reference, "scene.json");
        ASSERT_NE(oldScene, newScene);
    }

    /// Which document the target holds: it must be one of the two, whole.
    std::string targetHolds() {
        if (!readDocumentSchema(target)) return "nothing readable";
        const auto scene = subfileText(target, "scene.json");
        return scene == oldScene ? "old" : scene == newScene ? "new" : "something else";
    }
};

TEST_F(InterruptedSave, AFullDiskAtAnyFileOperationLeavesTheOldDocumentAndReportsFailure) {
    for (int failAt = 1;; ++failAt) {
        int operations = 0;
        std::string refused;
        std::optional<Result> saved;
        {
            const FileOperationHook fullDisk([&](FileOperation operation, std::string_view path) {
                if (++operations != failAt) return true;
                refused = fmt::format("{} {}", int(operation), path);
                return false;
            });
            saved = save(target);
        }
        SCOPED_TRACE(refused);
        if (operations < failAt) {
            // Every operation of the save has been failed once.
            EXPECT_TRUE(saved->ok());
            EXPECT_EQ(targetHolds(), "new");
            EXPECT_GT(failAt, 10);
            break;
        }
        EXPECT_EQ(targetHolds(), saved->ok() ? "new" : "old");
        ASSERT_FALSE(saved->ok() && targetHolds() != "new");
        ASSERT_TRUE(saved->ok() || targetHolds() == "old");
        // A refusal that the save could live with: start again from the old document.
        if (saved->ok()) ASSERT_TRUE(oldCopy.copyTo(target));
    }
}

TEST_F(InterruptedSave, KilledAtAnyFileOperationTheTargetIsTheOldOrTheNewDocument) {
    // The hook sees the disk as a crash at that moment would leave it.
    std::vector<std::string> seen;
    {
        const FileOperationHook observe([&](FileOperation, std::string_view) {
            seen.push_back(targetHolds());
            return true;
        });
        ASSERT_TRUE(save(target).ok());
    }
    ASSERT_GT(seen.size(), 10u);
    for (const std::string& state : seen)
        EXPECT_TRUE(state == "old" || state == "new") << state;
    EXPECT_EQ(seen.front(), "old");
    EXPECT_EQ(targetHolds(), "new");
}

TEST_F(InterruptedSave, AFailedSaveLeavesNoStagingOrPendingFiles) {
    {
        const FileOperationHook fullDisk([](FileOperation operation, std::string_view path) {
            return !(operation == FileOperation::Write && path.ends_with(".morvane"));
        });
        const Result saved = save(target);
        ASSERT_FALSE(saved.ok());
        EXPECT_NE(std::string(saved.error().text()).find(".morvane"), std::string::npos) << saved.error().text();
    }
    EXPECT_EQ(targetHolds(), "old");
    std::vector<std::string> left;
    for (const Path& file : Path(PathRoot::TempDirectory).listFiles("*", true))
        if (file.filename() != "pid.lock") left.push_back(file.filename());
    EXPECT_EQ(left, (std::vector<std::string>{"Old.zelt", "Reference.zelt", "Work.zelt"}));
}

} // namespace
} // namespace zq::test
