/*
 * Covers the way from a path to a layer or asset and back. The registry picks a format by
 * extension, reads through it, and writes through a replace function that the caller can swap,
 * which lets a test make a write fail on purpose. The resolver anchors an asset path at the layer
 * that authored it, then accepts the result if it is a regular file. Tests that need real files
 * make them in a ScratchFolder, which is removed when the test ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/stage/Stage.h"
#include "libs/usd/tests/Fixtures.h"

namespace usd {
namespace {

namespace fs = std::filesystem;

// A folder in the system's temporary directory that lives as long as the object. The process id
// keeps parallel runs of the test program apart, but two objects alive in one process would share
// the same folder, and the first to go would delete the other's files.
struct ScratchFolder {
    ScratchFolder() {
        path = fs::temp_directory_path() / ("usd-formats-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        // With an error_code, remove_all reports failure through it and not by throwing a
        // filesystem error, which must not leave a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(std::string_view name) const { return (path / name).string(); }
    fs::path path;
};

// A file that cannot be opened gives an empty string, so comparing with expected text also catches
// a missing file.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(FormatRegistry, FindsFormatsByExtensionWhateverTheirCase) {
    FormatRegistry& registry = formatRegistry();
    ASSERT_TRUE(registry.find("usda"));
    EXPECT_EQ(registry.find(".USDA"), registry.find("usda"));
    // The dot in the folder `b.c` must not be taken for the start of the extension; the lookup of
    // `noextension` below depends on this as well.
    EXPECT_EQ(registry.findForPath("/a/b.c/Scene.UsdA"), registry.find("usda"));
    // For a path into a package, the format is that of the inner file, not of the `.usdz` around
    // it.
    EXPECT_EQ(registry.findForPath("/a/pack.usdz[inner/root.usda]"), registry.find("usda"));
    EXPECT_FALSE(registry.findForPath("/a/b.c/noextension"));
    EXPECT_FALSE(registry.find("abc"));

    // The format goes into the registry that the rest of the program uses, and nothing here
    // removes it. It is given as `.XYZ` and comes back as `xyz`: the leading dot is dropped and
    // the case lowered on adding.
    registry.add({.extension = ".XYZ", .read = [](const std::string& path) -> Result<std::shared_ptr<Layer>> {
                      return Layer::create(path);
                  }});
    EXPECT_EQ(registry.findForPath("thing.xyz")->extension, "xyz");
    const auto extensions = registry.extensions();
    EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end()));
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), "usd"), extensions.end());
}

TEST(FormatRegistry, ReadsTextUsdByItsFirstBytesAndWritesThroughTheReplace) {
    ScratchFolder scratch;
    const std::string text = contents(testing::fixturePath("values.usda"));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(scratch.file("values.usd")) << text;
    auto layer = readLayerFile(scratch.file("values.usd"));
    ASSERT_TRUE(layer) << layer.error();
    EXPECT_TRUE((*layer)->hasSpec(ScenePath("/Values.points")));

    ASSERT_TRUE(writeLayerFile(**layer, scratch.file("out.usda")));
    auto back = readLayerFile(scratch.file("out.usda"));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(testing::layerDifferences(**layer, **back), "");

    auto stage = Stage::openLayer(*layer);
    const std::string target = scratch.file("stage.usda");
    // This entry point takes a stage where writeLayer takes a layer. The test asks just that the
    // result can be read as text.
    ASSERT_TRUE(formatRegistry().find("usda")->write(*stage, target, formatRegistry().writeContext()));
    EXPECT_TRUE(readUsdaFile(target));
}

TEST(FormatRegistry, AFailedWriteLeavesTheTargetAsItWas) {
    ScratchFolder scratch;
    const std::string target = scratch.file("kept.usda");
    std::ofstream(target) << "old";
    auto layer = Layer::create();
    layer->definePrim(ScenePath("/A"));

    std::vector<std::string> written;
    // Stands in for the last step of a write: it notes the path it was asked to replace, touches
    // no file, and reports an error that writeLayer has to pass on.
    const WriteContext failing{.replaceFile = [&](const std::string& path, std::span<const std::byte>) -> Status {
        written.push_back(path);
        return Error{"disk full"};
    }};
    const Status status = formatRegistry().find("usda")->writeLayer(*layer, target, failing);
    EXPECT_FALSE(status);
    // One call, with the target's own path, shows that the format leaves the choice of any
    // temporary name to the replace function.
    EXPECT_EQ(written, std::vector{target});
    EXPECT_EQ(contents(target), "old");

    // The default replace writes a sibling and renames it; into a missing folder it fails and leaves nothing.
    const std::string text = "new";
    EXPECT_TRUE(replaceFileBySibling(target, std::as_bytes(std::span(text))));
    EXPECT_EQ(contents(target), "new");
    EXPECT_FALSE(replaceFileBySibling(scratch.file("missing/x.usda"), std::as_bytes(std::span(text))));
    // `kept.usda` is the single entry left, so neither the successful replace nor the failed one
    // has left a sibling behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator{}), 1);
}

TEST(AssetResolver, AnchorsPathsAtTheirLayer) {
    // A bare `tex.png` is anchored like `./tex.png`, `.` and `..` are folded away, an absolute
    // path ignores the anchor, and an empty path stays empty instead of turning into the layer's
    // folder.
    const struct {
        const char* asset;
        const char* anchor;
        const char* anchored;
    } cases[] = {
        {"./tex.png", "/a/b/scene.usda", "/a/b/tex.png"},          {"tex.png", "/a/b/scene.usda", "/a/b/tex.png"},
        {"../lib/tex.png", "/a/b/scene.usda", "/a/lib/tex.png"},   {"/abs/tex.png", "/a/b/scene.usda", "/abs/tex.png"},
        {"sub/./x/../tex.png", "/a/scene.usda", "/a/sub/tex.png"}, {"", "/a/scene.usda", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(anchorAssetPath(c.asset, c.anchor), c.anchored) << c.asset;
    // An anchor without a folder part falls back to the current directory.
    EXPECT_EQ(anchorAssetPath("x.png", "anonymous.usda"), (fs::current_path() / "x.png").string());
}

TEST(AssetResolver, ResolvesAndReadsOnlyRegularFilesWithinTheBound) {
    ScratchFolder scratch;
    const std::string anchor = scratch.file("scene.usda");
    std::ofstream(scratch.file("tex.png")) << "pixels";
    // Opening a pipe for reading normally blocks until someone writes to it, so a reader that
    // failed to refuse it by type could hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(scratch.file("pipe.png").c_str(), 0600), 0);
    fs::create_directory(scratch.file("folder.png"));
    fs::create_symlink(scratch.file("tex.png"), scratch.file("link.png"));

    EXPECT_EQ(resolveAssetPath("./tex.png", anchor), scratch.file("tex.png"));
    // A link to a regular file is accepted, and the answer is the link's own path, not that of its
    // target.
    EXPECT_EQ(resolveAssetPath("link.png", anchor), scratch.file("link.png"));
    for (const char* refused : {"pipe.png", "folder.png", "missing.png", "/dev/zero", "/dev/null"})
        EXPECT_EQ(resolveAssetPath(refused, anchor), "") << refused;

    auto bytes = readAsset(scratch.file("tex.png"));
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "pixels");
    // `pixels` is six bytes long, one more than the bound of five; the file is refused as a whole,
    // not cut to fit.
    EXPECT_FALSE(readAsset(scratch.file("tex.png"), 5));
    EXPECT_FALSE(readAsset(scratch.file("pipe.png")));
    EXPECT_FALSE(readAsset("/dev/zero"));
    EXPECT_FALSE(readUsdaFile(scratch.file("pipe.png")));
    EXPECT_FALSE(readLayerFile(scratch.file("pipe.usd")));
}

TEST(AssetResolver, ResolvesTexturePathsOfReferencedLayersAtThoseLayers) {
    auto scene = readUsdaFile(testing::fixturePath("materials/lib/looks.usda"));
    ASSERT_TRUE(scene) << scene.error();
    const Value file = (*scene)->attribute(ScenePath("/Looks/Wood/Texture.inputs:file")).defaultValue();
    // The texture is found beside `looks.usda` because the path is anchored at that layer's
    // identifier, so the identifier has to be the path the layer was read from.
    EXPECT_EQ(resolveAssetPath(file.get<AssetPath>()->authored, (*scene)->identifier()),
              testing::fixturePath("materials/lib/textures/wood.png"));
}

} // namespace
} // namespace usd
