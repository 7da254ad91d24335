#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/core/PathRoots.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Product.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/resource/ResMan.h"

namespace morvane {

/// A resource manager over a pool, with the asset and cache roots moved to empty folders of the test's own.
class ResourceFixture : public testing::Test {
protected:
    void SetUp() override {
        markMainThread();
        FolderLayout layout = FolderLayout::standard();
        for (FolderLayout::Entry& entry : layout.entries) {
            entry.base = BaseLocation::Temp;
            entry.relative = enumName(entry.root);
        }
        releaseTempDirectory();
        ASSERT_TRUE(initPathRoots(layout, kApplicationName).ok());
        resources.emplace();
    }
    /// The roots go back to where the program keeps them, for the tests that follow in the process.
    void TearDown() override {
        resources.reset();
        pumpMainThread();
        releaseTempDirectory();
        ASSERT_TRUE(initPathRoots(FolderLayout::standard(), kApplicationName).ok());
    }

    static Path asset(std::string_view name) { return Path(PathRoot::RawAssetsDirectory, name); }

    template <class Content>
    static Path write(const Path& path, const Content& content) {
        EXPECT_TRUE(replaceFile(path, content).ok()) << path.toString();
        return path;
    }

    /// Dates `path` the given seconds after `reference`.
    static void dateAfter(const Path& path, const Path& reference, int seconds) {
        const auto time = std::filesystem::last_write_time(reference.toString());
        std::filesystem::last_write_time(path.toString(), time + std::chrono::seconds(seconds));
    }

    /// Completes the loads under way and runs a frame's changes.
    void settle() {
        pumpMainThreadUntil([this] { return resources->pendingLoads() == 0; });
        resources->processChanges();
    }

    AsyncPoolScope pool;
    std::optional<ResMan> resources;
};

} // namespace morvane
