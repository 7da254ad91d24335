/*
 * Opens real scenes from a throwaway folder tree and checks that a stage with a bound on its
 * assets reads nothing beyond it. One test asks the path functions directly, one opens a loose
 * scene file and one a zipped package. The two stage tests put readable files beyond the bound, so
 * that a refusal is due to the bound and not to a missing file, and then look for the refused
 * paths in the stage's diagnostics.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Package.h"
#include "libs/usd/stage/Stage.h"

namespace usd {
namespace {

namespace fs = std::filesystem;

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// A file's folder "in", with files beside it in "out" that nothing inside may read.
struct Scratch {
    // The process id keeps test processes that run side by side out of one another's files.
    Scratch() {
        root = fs::temp_directory_path() / ("usd-bound-" + std::to_string(::getpid()));
        fs::create_directories(root / "in/sub");
        fs::create_directories(root / "out");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string file(std::string_view name) const { return (root / name).string(); }
    // The stream is a temporary, so the text is flushed and the file closed before the next
    // statement can read it.
    void write(std::string_view name, std::string_view text) const { std::ofstream(file(name)) << text; }
    fs::path root;
};

bool mentions(const std::vector<std::string>& diagnostics, std::string_view text) {
    return std::ranges::any_of(diagnostics, [&](const std::string& line) { return has(line, text); });
}

TEST(AssetBound, IsTheFileFolderOrTheOutermostPackageAndHoldsOnlyWhatLiesBelowItLinksFollowed) {
    const Scratch scratch;
    scratch.write("in/tex.png", "inside");
    scratch.write("out/secret.png", "outside");
    // By its name the link lies in the folder, but its target does not, so comparing the text of
    // the paths is not enough.
    fs::create_symlink(scratch.file("out/secret.png"), scratch.file("in/link.png"));
    const std::string folder = scratch.file("in");
    // Neither scene.usda nor the packages are written in this test, so the bound has to follow
    // from the path. In "a.usdz[b.usdz[c.usda]]" it is a.usdz, the outermost file, and not the
    // nested b.usdz.
    EXPECT_EQ(assetBoundOf(scratch.file("in/scene.usda")), folder);
    EXPECT_EQ(assetBoundOf(scratch.file("in/a.usdz")), scratch.file("in/a.usdz"));
    EXPECT_EQ(assetBoundOf(scratch.file("in/a.usdz[b.usdz[c.usda]]")), scratch.file("in/a.usdz"));

    // The rows pin the edges: a missing file still counts as inside, the folder is not inside
    // itself, and ".." is worked out before the comparison. A member path such as
    // "a.usdz[tex.png]" is within both its folder and its package, while the same member of b.usdz
    // is outside a.usdz.
    const struct {
        std::string path, bound;
        bool within;
    } cases[] = {
        {scratch.file("in/tex.png"), folder, true},
        {scratch.file("in/sub/../tex.png"), folder, true},
        {scratch.file("in/missing.png"), folder, true},
        {scratch.file("in/../out/secret.png"), folder, false},
        {scratch.file("out/secret.png"), folder, false},
        {scratch.file("in/link.png"), folder, false},
        {"/etc/passwd", folder, false},
        {folder, folder, false},
        {scratch.file("in/a.usdz[tex.png]"), folder, true},
        {scratch.file("in/a.usdz[tex.png]"), scratch.file("in/a.usdz"), true},
        {scratch.file("in/a.usdz[b.usdz[tex.png]]"), scratch.file("in/a.usdz"), true},
        {scratch.file("in/b.usdz[tex.png]"), scratch.file("in/a.usdz"), false},
        {scratch.file("in/tex.png"), scratch.file("in/a.usdz"), false},
        {"", folder, false},
        {"/etc/passwd", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liesWithin(c.path, c.bound), c.within) << c.path << " in " << c.bound;
}

TEST(AssetBound, AStageOfAFileReadsNoLayerOrAssetOutsideItsFolderAndSaysSoNamingThePath) {
    const Scratch scratch;
    scratch.write("out/outside.usda", "#usda 1.0\ndef Xform \"FromOutside\" {}\n");
    scratch.write("out/secret.png", "outside");
    scratch.write("in/tex.png", "inside");
    // The reference is anchored at in/sub, so it takes two steps up to reach out/. A sublayer is
    // thus held to the bound of the root file.
    scratch.write("in/sub/inside.usda", R"(#usda 1.0
def Xform "Inside" {}
def Xform "Climbs" (references = @../../out/outside.usda@</FromOutside>) {}
)");
    scratch.write("in/scene.usda", R"(#usda 1.0
(
    subLayers = [@sub/inside.usda@, @../out/outside.usda@]
)
def Xform "Referenced" (references = @../out/outside.usda@</FromOutside>) {}
def Xform "Payload" (payload = @)" + scratch.file("out/outside.usda") +
                                       R"(@</FromOutside>) {}
def Shader "Texture" {
    asset inputs:file = @../out/secret.png@
    asset inputs:inside = @tex.png@
}
)");
    // Without a reach the same scene takes in the outside layer. This shows that the paths and
    // prims are right, so their absence below is due to the bound.
    auto anywhere = Stage::open(scratch.file("in/scene.usda"));
    ASSERT_TRUE(anywhere) << anywhere.error();
    EXPECT_TRUE((*anywhere)->primAt(ScenePath("/Referenced")).valid());
    EXPECT_TRUE((*anywhere)->primAt(ScenePath("/FromOutside")).valid());

    auto opened = Stage::open(scratch.file("in/scene.usda"), Stage::Reach::FileFolder);
    ASSERT_TRUE(opened) << opened.error();
    const std::shared_ptr<Stage>& stage = *opened;
    EXPECT_EQ(stage->rootLayer()->assetBound(), scratch.file("in"));

    // Only a sublayer would bring the prim in under its own name; a reference or payload would put
    // its opinions on the prim that holds the arc. The check of the used layers below covers
    // those.
    for (const Prim& prim : stage->traverseAll())
        EXPECT_FALSE(prim.name().view() == "FromOutside") << prim.path().text();
    EXPECT_TRUE(stage->primAt(ScenePath("/Inside")).valid());
    for (const std::shared_ptr<Layer>& layer : stage->usedLayers())
        EXPECT_FALSE(has(layer->identifier(), "/out/")) << layer->identifier();

    const auto valueOf = [&](const char* path) {
        auto value = stage->primAt(ScenePath("/Texture")).attribute(path).get();
        return value && value->get<AssetPath>() ? *value->get<AssetPath>() : AssetPath{};
    };
    EXPECT_EQ(valueOf("inputs:file").authored, "../out/secret.png");
    EXPECT_EQ(valueOf("inputs:file").resolved, "");
    EXPECT_EQ(valueOf("inputs:inside").resolved, scratch.file("in/tex.png"));

    const std::vector<std::string>& diagnostics = stage->diagnostics();
    EXPECT_TRUE(mentions(diagnostics, "@../out/outside.usda@ from " + scratch.file("in/scene.usda")));
    EXPECT_TRUE(mentions(diagnostics, "@../../out/outside.usda@ from " + scratch.file("in/sub/inside.usda")));
    EXPECT_TRUE(mentions(diagnostics, "@" + scratch.file("out/outside.usda") + "@"));
    EXPECT_TRUE(mentions(diagnostics, "The asset @../out/secret.png@"));
    EXPECT_FALSE(mentions(diagnostics, "tex.png"));

    // A flattened copy, which other stages take in without a bound of their own, leaves the path out.
    const std::shared_ptr<Layer> flat = stage->flatten();
    const Value copied = flat->attribute(ScenePath("/Texture.inputs:file")).defaultValue();
    ASSERT_TRUE(copied.get<AssetPath>());
    EXPECT_EQ(copied.get<AssetPath>()->authored, "");
    const Value kept = flat->attribute(ScenePath("/Texture.inputs:inside")).defaultValue();
    // The path authored as @tex.png@ comes out in full, so it does not depend on where the
    // flattened layer sits.
    EXPECT_EQ(kept.get<AssetPath>()->authored, scratch.file("in/tex.png"));
}

// For a package the bound is the package file itself, so beside.png is refused although it lies in
// the same folder, where a loose scene could read it.
TEST(AssetBound, APackageResolvesOnlyItsOwnMembers) {
    const Scratch scratch;
    scratch.write("in/beside.png", "beside the package");
    const std::string root = R"(#usda 1.0
def Shader "Texture" {
    asset inputs:absolute = @)" +
                             scratch.file("in/beside.png") +
                             R"(@
    asset inputs:climbing = @../beside.png@
    asset inputs:member = @tex.png@
}
)";
    ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("root.usda", std::as_bytes(std::span(root))));
    // Going through a string_view leaves out the literal's closing zero byte, which a span of the
    // literal itself would hold.
    ASSERT_TRUE(writer.addBytes("tex.png", std::as_bytes(std::span(std::string_view("member pixels")))));
    const std::string package = scratch.file("in/scene.usdz");
    ASSERT_TRUE(writer.save(package));

    auto stage = Stage::open(package, Stage::Reach::FileFolder);
    ASSERT_TRUE(stage) << stage.error();
    const Prim texture = (*stage)->primAt(ScenePath("/Texture"));
    // "?" stands for an attribute without an asset path. No expectation below names it, so a
    // failed lookup cannot pass for a refused asset.
    const auto resolved = [&](const char* name) {
        auto value = texture.attribute(name).get();
        return value && value->get<AssetPath>() ? value->get<AssetPath>()->resolved : std::string("?");
    };
    EXPECT_EQ(resolved("inputs:absolute"), "");
    EXPECT_EQ(resolved("inputs:climbing"), "");
    EXPECT_EQ(resolved("inputs:member"), package + "[tex.png]");
    EXPECT_TRUE(mentions((*stage)->diagnostics(), "The asset @" + scratch.file("in/beside.png") + "@"));
}

} // namespace
} // namespace usd
