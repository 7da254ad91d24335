#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/tools/stamps/StampCache.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Stamp files on disk: a sphere under several names, and a damaged one. The sphere is rasterised once.
class StampFolder {
public:
    StampFolder() : m_folder(std::filesystem::temp_directory_path() / ("stamp-cache-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(m_folder);
        auto grid = std::make_unique<StampDenseGrid>();
        grid->allocate();
        EXPECT_TRUE(grid->rebuildFromSdf(SdFunction::makeSphere(1)).ok());
        EXPECT_TRUE(writeStampFile(*grid, makeThumbnail(*grid), file("a.zeltstamp")).ok());
        for (const char* name : {"b.zeltstamp", "c.zeltstamp"})
            std::filesystem::copy_file(m_folder / "a.zeltstamp", m_folder / name);
        std::ofstream(m_folder / "damaged.zeltstamp") << "PMTS and nothing that a stamp holds";
        std::filesystem::create_directories(m_folder / "folder.zeltstamp");
    }
    ~StampFolder() { std::filesystem::remove_all(m_folder); }

    Path file(const char* name) const { return Path::external((m_folder / name).string()); }

private:
    std::filesystem::path m_folder;
};

const StampFolder& stamps() {
    static const StampFolder folder;
    return folder;
}

class StampCacheTest : public FreshUserState, public ::testing::Test {
protected:
    /// Runs frames, and the tasks that they start, until nothing is left to do.
    void settle() {
        for (int frame = 0; frame < 8 && (cache.isBusy() || executor.drain()); ++frame) {
            cache.update();
            executor.drain();
        }
        cache.update();
    }
    /// The toasts that say that a stamp could not be loaded.
    static size_t failedLoadToasts() {
        size_t count = 0;
        for (const auto& toast : GuiToaster::instance().queue())
            count += toast.text.is("Palette.Tool.Stamps.ToastFailedLoadStamp");
        return count;
    }

    PolledExecutor executor;
    StampCache cache{executor};
};

TEST_F(StampCacheTest, APickedStampIsReadInTheBackgroundAndAPickFromMemoryIsImmediate) {
    const Path a = stamps().file("a.zeltstamp"), b = stamps().file("b.zeltstamp");
    cache.selectStamp(a);
    EXPECT_TRUE(cache.isBusy());
    EXPECT_FALSE(cache.activeGrid());
    settle();
    ASSERT_TRUE(cache.activeGrid());
    EXPECT_EQ(cache.activePath(), a);
    EXPECT_LT(cache.activeGrid()->grid.values[DenseGrid::indexOf(Vec3i(128))], -60.0f);
    EXPECT_FALSE(cache.isBusy());

    cache.selectStamp(b);
    settle();
    EXPECT_EQ(cache.activePath(), b);
    const auto gridOfB = cache.activeGrid();

    cache.selectStamp(a);
    EXPECT_FALSE(cache.isBusy());
    EXPECT_EQ(cache.activePath(), a);
    EXPECT_NE(cache.activeGrid(), gridOfB);
    cache.update();
    EXPECT_FALSE(executor.drain());

    cache.selectStamp(Path());
    EXPECT_FALSE(cache.activeGrid());
    EXPECT_TRUE(cache.saveState().is_null());
}

TEST_F(StampCacheTest, EightStampsStayInMemoryAndANinthTakesThePlaceOfTheOneUsedLongestAgo) {
    std::vector<Path> files;
    for (int index = 0; index < 9; ++index) {
        const std::string name = fmt::format("recent-{}.zeltstamp", index);
        std::filesystem::copy_file(stamps().file("a.zeltstamp").toString(), stamps().file(name.c_str()).toString(),
                                   std::filesystem::copy_options::overwrite_existing);
        files.push_back(stamps().file(name.c_str()));
    }
    // A stamp in memory is picked within the call; one that is not is read in the background.
    const auto pickedFromMemory = [&](const Path& file) {
        cache.selectStamp(file);
        const bool immediate = !cache.isBusy() && cache.activeGrid();
        settle();
        EXPECT_EQ(cache.activePath(), file);
        EXPECT_TRUE(cache.activeGrid());
        return immediate;
    };
    for (int index = 0; index < 8; ++index)
        EXPECT_FALSE(pickedFromMemory(files[index])) << index;
    // Picked again, the first is the newest used; the ninth then takes the second's place.
    EXPECT_TRUE(pickedFromMemory(files[0]));
    EXPECT_FALSE(pickedFromMemory(files[8]));
    EXPECT_TRUE(pickedFromMemory(files[0]));
    EXPECT_FALSE(pickedFromMemory(files[1])) << "the stamp used longest ago was let go";
    EXPECT_TRUE(pickedFromMemory(files[3]));
    EXPECT_FALSE(pickedFromMemory(files[2])) << "read again in the place of the third";
}

TEST_F(StampCacheTest, AFileThatCannotBeReadToastsAndLeavesTheBrushWithoutAStamp) {
    const Path a = stamps().file("a.zeltstamp");
    // A toast that is already shown is only renewed, so the first case shows that one comes.
    ASSERT_EQ(failedLoadToasts(), 0u);
    for (const char* name : {"damaged.zeltstamp", "missing.zeltstamp", "folder.zeltstamp"}) {
        cache.selectStamp(a);
        settle();
        ASSERT_TRUE(cache.activeGrid()) << name;

        const Path failed = stamps().file(name);
        cache.selectStamp(failed);
        EXPECT_FALSE(cache.activeGrid()) << name;
        EXPECT_TRUE(cache.isActiveStampLoading()) << name;
        settle();
        EXPECT_EQ(failedLoadToasts(), 1u) << name;
        // The stamp that was picked stays the picked one, with nothing to stamp with.
        EXPECT_EQ(cache.activePath(), failed) << name;
        EXPECT_FALSE(cache.activeGrid()) << name;
        EXPECT_FALSE(cache.isActiveStampLoading()) << name;
        EXPECT_FALSE(cache.isBusy()) << name;
    }
}

TEST_F(StampCacheTest, ATaskThatEndsInAnExceptionIsToldAndTheNextCommandRuns) {
    const Path a = stamps().file("a.zeltstamp"), b = stamps().file("b.zeltstamp");
    cache.selectStamp(a);
    cache.update();
    ASSERT_TRUE(cache.isBusy());
    GuiToaster::instance().clear();
    {
        // The read is dropped unrun, so its future ends in a broken promise: told once to the user, once as a fault.
        const ExpectAssertion told("Unexpected exception in stamp cache async future! Error: Broken promise", 1);
        const ExpectAssertion noisy("Noisy internal error", 0);
        executor.discard();
        cache.update();
    }
    std::vector<std::string> negative;
    for (const auto& toast : GuiToaster::instance().queue())
        if (toast.variant == ToastVariant::Negative) negative.push_back(toast.text.text());
    EXPECT_EQ(negative, std::vector<std::string>{"An internal error occurred: Async future failure: Broken promise"});
    EXPECT_FALSE(cache.isBusy());
    EXPECT_FALSE(cache.activeGrid());
    cache.selectStamp(b);
    settle();
    EXPECT_EQ(cache.activePath(), b);
    EXPECT_TRUE(cache.activeGrid());
}

TEST_F(StampCacheTest, AReadThatEndsLateDoesNotTakeTheUsersNewerPick) {
    const Path a = stamps().file("a.zeltstamp"), b = stamps().file("b.zeltstamp"), c = stamps().file("c.zeltstamp");
    cache.selectStamp(a);
    settle();

    // B's read starts; meanwhile the user goes back to A, which is in memory.
    cache.selectStamp(b);
    cache.update();
    cache.selectStamp(a);
    settle();
    EXPECT_EQ(cache.activePath(), a);
    EXPECT_EQ(cache.selectedPath(), a);

    // B was kept all the same, so picking it now needs no read.
    cache.selectStamp(b);
    EXPECT_FALSE(cache.isBusy());
    EXPECT_EQ(cache.activePath(), b);

    // Of two picks before a frame, only the newer is read.
    cache.selectStamp(a);
    cache.forgetStamp(a);
    cache.selectStamp(c);
    cache.update();
    EXPECT_TRUE(executor.drain());
    EXPECT_FALSE(executor.drain());
    cache.update();
    EXPECT_EQ(cache.activePath(), c);
}

TEST_F(StampCacheTest, ThePickedStampIsSavedAndPickedAgainFromTheSessionState) {
    const Path b = stamps().file("b.zeltstamp");
    cache.selectStamp(b);
    const nlohmann::json saved = cache.saveState();
    ASSERT_TRUE(saved.is_object());

    StampCache restored{executor};
    restored.loadState(saved);
    for (int frame = 0; frame < 4; ++frame) {
        restored.update();
        executor.drain();
    }
    EXPECT_EQ(restored.activePath(), b);
    EXPECT_TRUE(restored.activeGrid());

    // A node that names no stamp is passed over; one whose path lacks a part is also logged.
    const struct {
        nlohmann::json node;
        bool logged;
    } ignored[] = {{nullptr, false},
                   {3, false},
                   {nlohmann::json::object(), false},
                   {{{"active_tool_path", {{"root", 12}}}}, true},
                   {{{"active_tool_path", {{"rel", "a"}}}}, true},
                   {{{"active_tool_path", {{"root", "x"}, {"rel", "a"}}}}, true},
                   {{{"active_tool_path", {{"root", 9999}, {"rel", "a"}}}}, false}};
    for (const auto& [node, logged] : ignored) {
        const LogCapture log;
        StampCache untouched{executor};
        untouched.loadState(node);
        EXPECT_FALSE(untouched.isBusy()) << node.dump();
        EXPECT_TRUE(untouched.selectedPath().empty()) << node.dump();
        EXPECT_EQ(log.count("Recent stamp cache node missing key \"root\" or \"rel\"."), logged ? 1 : 0) << node.dump();
    }
}

/// A layer with a surface beside the cache, for stamps to be made of.
struct StampMaking : FreshUserState, testing::Test, EditorFixture {
    PolledExecutor executor;
    StampCache cache{executor};
    cow<SculptState> sphere = graph.getForm(addSphere())->layer->publishedState();

    /// One frame, and the task that it started.
    void step() {
        cache.update();
        executor.drain();
    }
};

TEST_F(StampMaking, OnlyStampsBeingMadeCountTowardsTheProgressWhichEndsWithTheLast) {
    // A read that fails goes first; two stamps are made after it.
    cache.selectStamp(stamps().file("missing.zeltstamp"));
    ASSERT_TRUE(cache.stampFromLayer(sphere));
    ASSERT_TRUE(cache.stampFromLayer(sphere));
    EXPECT_TRUE(cache.isMakingStamps());
    step();
    step();
    // The failed read is told by its toast alone: both stamps are still to come.
    EXPECT_TRUE(cache.isMakingStamps());
    step();
    EXPECT_TRUE((kUserStampDirectory / "StampFromLayer.zeltstamp").isFile());
    EXPECT_TRUE(cache.isMakingStamps()) << "the second stamp is still being made";
    step();
    EXPECT_TRUE((kUserStampDirectory / "StampFromLayer 000.zeltstamp").isFile());
    EXPECT_FALSE(cache.isMakingStamps());
    EXPECT_FALSE(cache.isBusy());
    EXPECT_EQ(cache.takeAddedStamp(), (kUserStampDirectory / "StampFromLayer 000.zeltstamp"));
    EXPECT_TRUE(cache.takeAddedStamp().empty());

    // A stamp made now starts its count afresh.
    ASSERT_TRUE(cache.stampFromLayer(sphere));
    step();
    step();
    EXPECT_FALSE(cache.isMakingStamps());
}

TEST_F(StampMaking, TheProgressShowsTheShareOfStampsMadeAndClosesWithTheLast) {
    const auto panels = [] {
        std::vector<float> fractions;
        for (const GuiProgress::Entry& entry : GuiProgress::instance().entries())
            if (entry.title.is("Palette.Tool.Stamps.ToastAddLayerStampProgress")) {
                EXPECT_TRUE(entry.detail.empty());
                fractions.push_back(entry.fraction);
            }
        return fractions;
    };
    for (int stamp = 0; stamp < 3; ++stamp)
        ASSERT_TRUE(cache.stampFromLayer(sphere));
    cache.update();
    EXPECT_EQ(panels(), std::vector<float>{0});
    // Each stamp that lands closes the panel; the next frame opens another, and the one after shows the share made.
    for (const float made : {1.f / 3, 2.f / 3}) {
        executor.drain();
        cache.update();
        EXPECT_EQ(panels(), std::vector<float>{0}) << made;
        cache.update();
        EXPECT_EQ(panels(), std::vector<float>{made});
    }
    executor.drain();
    cache.update();
    EXPECT_TRUE(panels().empty());
    EXPECT_FALSE(cache.isMakingStamps());
}

TEST_F(StampMaking, AStampMadeInATemporaryFolderOnAnotherFileSystemLandsInTheUsersFolder) {
    // Shared memory is a file system of its own, so the finished stamp cannot simply be renamed into place.
    std::string shared = "/dev/shm/stamp-making-XXXXXX";
    ASSERT_TRUE(mkdtemp(shared.data()));
    const std::string ownTemporary = std::getenv("TMPDIR");
    setenv("TMPDIR", shared.c_str(), true);
    releaseTempDirectory();
    ASSERT_TRUE(initPathRoots(FolderLayout::standard(), kApplicationName).ok());
    ASSERT_EQ(Path(PathRoot::TempDirectory).toString().rfind(shared, 0), 0u);

    ASSERT_TRUE(cache.stampFromLayer(sphere));
    step();
    step();
    const Path made = kUserStampDirectory / "StampFromLayer.zeltstamp";
    EXPECT_TRUE(made.isFile());
    EXPECT_EQ(cache.takeAddedStamp(), made);
    EXPECT_TRUE(Path(PathRoot::TempDirectory).listFiles("tmp*.tmp").empty())
        << "the temporary file was moved, not copied";

    setenv("TMPDIR", ownTemporary.c_str(), true);
    releaseTempDirectory();
    EXPECT_TRUE(initPathRoots(FolderLayout::standard(), kApplicationName).ok());
    std::filesystem::remove_all(shared);
    // The stamp reads back whole from its new place.
    cache.selectStamp(made);
    step();
    step();
    EXPECT_EQ(cache.activePath(), made);
    EXPECT_TRUE(cache.activeGrid());
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(StampCacheTest, MeshFilesBecomeStampsNamedAfterThemWithTheirTexturesAndHoles) {
    // Imported materials are resources, as in the application.
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    const Path sources[] = {Path::external("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"),
                            Path::external("/usr/share/assimp/models/STL/sphereWithHole.stl"),
                            Path::external("/usr/share/assimp/models/STL/missing.stl")};
    GuiToaster::instance().clear();
    cache.importStamps(sources);
    EXPECT_TRUE(cache.isMakingStamps());
    for (int frame = 0; frame < 16 && cache.isBusy(); ++frame) {
        cache.update();
        executor.drain();
    }
    cache.update();
    EXPECT_FALSE(cache.isMakingStamps());

    const struct {
        const char* name;
        bool textured;
    } made[] = {{"BoxTextured.zeltstamp", true}, {"sphereWithHole.zeltstamp", false}};
    for (const auto& [name, textured] : made) {
        const Path file = kUserStampDirectory / name;
        ASSERT_TRUE(file.isFile()) << name;
        cache.selectStamp(file);
        settle();
        ASSERT_TRUE(cache.activeGrid()) << name;
        const StampDenseGrid& grid = *cache.activeGrid();
        // The shape fills the middle of the grid, inside included, though one of them has a hole.
        const Aabb3i inside = grid.insideBounds();
        EXPECT_LE(inside.min.x, kStampMargin + 2) << name;
        EXPECT_GE(inside.max.x, kStampMargin + kStampShapeCells - 3) << name;
        const int middle = grid.grid.size / 2;
        EXPECT_LT(grid.grid.values[DenseGrid::indexOf(Vec3i(middle))], 0) << name;
        // Near the surface, the textured box's picture passes from dark to light; the plain mesh has one colour.
        int darkest = 255, lightest = 0;
        for (int z = inside.min.z; z <= inside.max.z; z += 2) {
            for (int y = inside.min.y; y <= inside.max.y; y += 2) {
                const uint32_t cell = DenseGrid::indexOf({inside.min.x, y, z});
                if (!(std::abs(grid.grid.values[cell]) < 1)) continue;
                const int green = int(grid.colors[cell] >> 8 & 0xff);
                darkest = std::min(darkest, green), lightest = std::max(lightest, green);
            }
        }
        EXPECT_LE(darkest, lightest) << name;
        EXPECT_EQ(lightest - darkest > 24, textured) << name << " " << darkest << " " << lightest;
    }
    EXPECT_FALSE((kUserStampDirectory / "missing.zeltstamp").isFile());
    // The file that could not be read is told as the import tells it, with its name.
    std::vector<std::string> negative;
    for (const auto& toast : GuiToaster::instance().queue())
        if (toast.variant == ToastVariant::Negative) negative.push_back(toast.text.text());
    ASSERT_EQ(negative.size(), 1u);
    EXPECT_NE(negative.front().find("missing.stl"), std::string::npos) << negative.front();
}

} // namespace
} // namespace morvane::test
namespace morvane::test {
namespace {

// A mesh file may have a name as long as the system admits. The stamp made of it is named after it as far as the stamp
// folder admits, with room for the counter of a second stamp of that name, and its name is cut between characters.
TEST_F(StampCacheTest, AMeshFileWithTheLongestNameBecomesAStampNamedAsFarAsTheFolderAdmits) {
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    const std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "long-names";
    std::filesystem::create_directories(folder);
    // 251 bytes of stem with "é" across the place where the stamp's name must end, and ".stl": 255 bytes in all. The
    // stamp's stem has room for 255 bytes less the counter and ".zeltstamp": 241.
    const std::string stem = std::string(240, 'a') + "\xc3\xa9" + std::string(9, 'b');
    const std::filesystem::path source = folder / (stem + ".stl");
    std::filesystem::copy_file("/usr/share/assimp/models/STL/sphereWithHole.stl", source);
    const Path sources[] = {Path::external(source.string()), Path::external(source.string())};
    GuiToaster::instance().clear();
    // Another test of this run may have left a temporary file of a stamp that could not be put in place.
    const std::vector<Path> temporaryBefore = Path(PathRoot::TempDirectory).listFiles("tmp*.tmp");
    cache.importStamps(sources);
    for (int frame = 0; frame < 32 && cache.isBusy(); ++frame) {
        cache.update();
        executor.drain();
    }
    cache.update();
    EXPECT_FALSE(cache.isMakingStamps());

    for (const auto& toast : GuiToaster::instance().queue())
        EXPECT_NE(toast.variant, ToastVariant::Negative) << toast.text.text();
    // The "é" would end beyond the room and goes whole.
    const std::string kept = std::string(240, 'a');
    std::set<std::string> names;
    for (const Path& stamp : kUserStampDirectory.listFiles("*.zeltstamp"))
        names.insert(stamp.filename());
    EXPECT_EQ(names, (std::set<std::string>{kept + ".zeltstamp", kept + " 000.zeltstamp"}));
    EXPECT_EQ(Path(PathRoot::TempDirectory).listFiles("tmp*.tmp"), temporaryBefore)
        << "each stamp left its temporary file";
}

} // namespace
} // namespace morvane::test
