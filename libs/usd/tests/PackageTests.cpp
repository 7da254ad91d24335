/*
 * Checks packages from the text of their paths to the bytes of their members. Path tests split,
 * join and anchor bracketed paths without touching a file. Archive tests build packages in memory
 * with `package` or a `ZipFileWriter`, then walk or alter the raw ZIP headers with `read16` and
 * `read32`. The remaining tests save packages below the temporary folder and go through
 * `resolveAssetPath`, `readAsset` and `readLayerFile`, which also have to reach into packages
 * inside packages.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/tests/Fixtures.h"
#include "libs/usd/tests/LayerFixtures.h"

namespace usd {
namespace {

namespace fs = std::filesystem;

// This is a view and copies nothing, so the text has to outlive the span.
std::span<const std::byte> bytesOf(std::string_view text) {
    return std::as_bytes(std::span(text));
}

// The size is passed along, so zero bytes inside a member do not cut the text short.
std::string textOf(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Members are stored in the order given, which matters because the first one is the root layer. A
// failure is recorded here and yields an empty archive, so callers need not check for an error.
std::vector<std::byte> package(std::initializer_list<std::pair<std::string, std::string>> members) {
    ZipFileWriter writer;
    for (const auto& [name, text] : members)
        EXPECT_TRUE(writer.addBytes(name, bytesOf(text))) << name;
    Result<std::vector<std::byte>> bytes = writer.finish();
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::vector<std::byte>{};
}

// Header fields follow names of any length and may sit at odd addresses, so the bytes are copied
// out instead of read through a cast pointer. There is no bounds check: the caller keeps `at + 4`
// within the archive.
std::uint32_t read32(const std::vector<std::byte>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}
std::uint16_t read16(const std::vector<std::byte>& bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

TEST(PackagePath, SplitsAtTheOutermostBrackets) {
    const struct {
        const char* path;
        const char* package;
        const char* member;
    } cases[] = {
        {"/a/b.usdz[c/d.png]", "/a/b.usdz", "c/d.png"},
        {"a.usdz[b.usdz[c.png]]", "a.usdz", "b.usdz[c.png]"},
        {"/plain/file.png", "/plain/file.png", ""},
        {"odd]", "odd]", ""},
        {"[x]", "[x]", ""},
    };
    for (const auto& c : cases) {
        // The split is at the first opening bracket and needs a closing one at the end, so an
        // inner package stays whole in the member. Without a package name before the bracket, or
        // without an opening bracket, the text is a plain path.
        const PackagePath split = splitPackagePath(c.path);
        EXPECT_EQ(split.package, c.package) << c.path;
        EXPECT_EQ(split.member, c.member) << c.path;
        // Only a path that was split can be joined again, since a plain one has no member.
        if (*c.member) EXPECT_EQ(joinPackagePath(split.package, split.member), c.path);
    }
}

TEST(PackagePath, AnchorsInsideThePackageAndNeverLeavesIt) {
    const struct {
        const char* asset;
        const char* anchor;
        const char* anchored;
    } cases[] = {
        {"tex.png", "/p/a.usdz", "/p/a.usdz[tex.png]"},
        {"./tex/wood.png", "/p/A.USDZ", "/p/A.USDZ[tex/wood.png]"},
        {"../tex.png", "/p/a.usdz[layers/root.usda]", "/p/a.usdz[tex.png]"},
        {"../../tex.png", "/p/a.usdz[layers/root.usda]", ""},
        {"../tex.png", "/p/a.usdz", ""},
        {"c.png", "/p/a.usdz[b.usdz]", "/p/a.usdz[b.usdz[c.png]]"},
        {"c.png", "/p/a.usdz[in/b.usdz[d/root.usdc]]", "/p/a.usdz[in/b.usdz[d/c.png]]"},
        {"sub.usdz[x.png]", "/p/a.usdz[dir/l.usda]", "/p/a.usdz[dir/sub.usdz[x.png]]"},
        {"other.usdz[x.png]", "/p/scene.usda", "/p/other.usdz[x.png]"},
        {"/abs/file.png", "/p/a.usdz", "/abs/file.png"},
    };
    // A layer inside a package anchors beside itself, and a package anchors at its own root. From
    // `layers/root.usda`, `../tex.png` reaches the package root, and one more `..` would leave the
    // package, which gives an empty path. The extension counts in capitals too, and absolute paths
    // pass unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(anchorAssetPath(c.asset, c.anchor), c.anchored) << c.asset << " at " << c.anchor;
}

TEST(ZipFileWriter, StoresMembersInOrderWithAlignedData) {
    const std::vector<std::byte> bytes =
        package({{"root.usda", "#usda 1.0\n"}, {"textures/a.png", "a"}, {"b", std::string(1000, 'b')}, {"c", ""}});
    const char* names[] = {"root.usda", "textures/a.png", "b", "c"};
    std::size_t at = 0;
    for (const char* name : names) {
        // Each member starts with a local header: signature, method at 8, stored size at 18,
        // lengths of name and extra field at 26 and 28, and the name itself at 30.
        ASSERT_EQ(read32(bytes, at), 0x04034b50u) << name;
        EXPECT_EQ(read16(bytes, at + 8), 0) << name << " is stored";
        const std::size_t nameSize = read16(bytes, at + 26);
        const std::size_t extraSize = read16(bytes, at + 28);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + at + 30), nameSize), name);
        const std::size_t data = at + 30 + nameSize + extraSize;
        // The extra field is what can pad the data to its boundary. With an alignment of 64,
        // `root.usda` ends at 30 + 9 = 39 and needs 25 more bytes.
        EXPECT_EQ(data % ZipFileWriter::dataAlignment, 0u) << name;
        // The next header follows the data directly, so the walk works only if the size is in the
        // local header and nothing lies between members. The empty last member moves it by its
        // header alone.
        at = data + read32(bytes, at + 18);
    }

    Result<ZipFile> read = ZipFile::open(Bytes(bytes), "test.usdz");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->members().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(read->members()[i].name, names[i]);
    EXPECT_EQ(textOf(*read->read(read->members()[2])), std::string(1000, 'b'));
    EXPECT_EQ(textOf(*read->read(read->members()[3])), "");

    ZipFileWriter writer;
    // Refused are names that climb out, also by way of a folder, absolute names, backslashes,
    // empty names and folders. Brackets are refused as well, since they mark members in package
    // paths.
    for (const char* bad : {"../up.png", "a/../../up.png", "/abs.png", "back\\slash", "", "dir/", "x[1].png"})
        EXPECT_FALSE(writer.addBytes(bad, bytesOf("x"))) << bad;
    EXPECT_TRUE(writer.addBytes("once.png", bytesOf("x")));
    // A second member of the same name would make lookups by name ambiguous.
    EXPECT_FALSE(writer.addBytes("once.png", bytesOf("y")));
}

// Member names are bytes, as file names are: a name in UTF-8 is marked as such for other readers, and one in another
// encoding, as a texture named on an older system, is written unmarked. Each reads back by the bytes it was written
// with, and the layers that name it find it.
TEST(ZipFileWriter, NamesThatAreNotUtf8ReadBackAsTheyWereWritten) {
    // Bit 11 of the general flags, at offset 6 of the local header, says that the name is UTF-8.
    constexpr std::uint16_t kUtf8Flag = 1 << 11;
    const struct {
        const char* name;
        // A plain ASCII name is valid UTF-8 but needs no mark. Two unmarked names have the shape
        // of UTF-8 without being valid: one encodes a surrogate, the other spells a slash in two
        // bytes.
        bool markedUtf8;
    } names[] = {{"sc\xe8ne.usda", false},        {"tex/caf\xc3\xa9.png", true}, {"tex/caf\xe9.png", false},
                 {"tex/\xed\xa0\x80.png", false}, {"tex/\xc0\xaf.png", false},   {"tex/plain.png", false}};
    // The first member is the root layer; each other holds its own name.
    const auto contentOf = [](std::string_view name) { return name.ends_with(".usda") ? "#usda 1.0\n" : name; };
    ZipFileWriter writer;
    for (const auto& [name, marked] : names)
        ASSERT_TRUE(writer.addBytes(name, bytesOf(contentOf(name)))) << name;
    const Result<std::vector<std::byte>> bytes = writer.finish();
    ASSERT_TRUE(bytes) << bytes.error();
    std::size_t at = 0;
    for (const auto& [name, marked] : names) {
        ASSERT_EQ(read32(*bytes, at), 0x04034b50u) << name;
        EXPECT_EQ((read16(*bytes, at + 6) & kUtf8Flag) != 0, marked) << name;
        // Fixed header, name, extra field and data together lead to the next member's header.
        at += 30 + read16(*bytes, at + 26) + read16(*bytes, at + 28) + read32(*bytes, at + 18);
    }

    const fs::path folder = fs::temp_directory_path() / "unmarked-names";
    fs::create_directories(folder);
    const std::string path = (folder / "sc\xe8ne.usdz").string();
    // The writer still holds its members after `finish`, so the same archive can be saved as well.
    // The file's own name also has a byte that is not UTF-8.
    ASSERT_TRUE(writer.save(path));
    const Result<ZipFile> read = ZipFile::openFile(path);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->members().size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(read->members()[i].name, names[i].name);
        // The bracketed path is put together from raw bytes, so the lookup has to compare names
        // without converting them.
        const Result<Bytes> member = readAsset(path + "[" + names[i].name + "]");
        ASSERT_TRUE(member) << names[i].name << ": " << member.error();
        EXPECT_EQ(textOf(*member), contentOf(names[i].name));
    }
    // The root layer is the first member, whose name is one of the unmarked ones.
    EXPECT_TRUE(readLayerFile(path));
}

/// Replaces every occurrence of `from` with `to`, of the same length, as a damaged archive would read.
std::vector<std::byte> replaced(std::vector<std::byte> bytes, std::string_view from, std::string_view to) {
    // Adding to `at` instead of subtracting from the size keeps the unsigned bound right for input
    // shorter than `from`. A name occurs in the local header and in the central directory, and
    // both are changed, so the two still agree.
    for (std::size_t at = 0; at + from.size() <= bytes.size(); ++at)
        if (std::memcmp(bytes.data() + at, from.data(), from.size()) == 0)
            std::memcpy(bytes.data() + at, to.data(), to.size());
    return bytes;
}

TEST(ZipFile, RefusesWhatAPackageMayNotHold) {
    const std::vector<std::byte> good = package({{"root.usda", "#usda 1.0\n"}, {"ab/tex.png", "pixels"}});
    ASSERT_TRUE(ZipFile::open(Bytes(good), "good.usdz"));

    // The method field of the second member, in its local and central headers, says deflate.
    std::vector<std::byte> deflated = good;
    std::size_t second = 0;
    // The name lengths tell the members apart: `ab/tex.png` has 10 bytes and `root.usda` 9. The
    // loop has no bound of its own and relies on that member being present, which the check on the
    // good archive precedes.
    while (read32(deflated, second) != 0x04034b50u || read16(deflated, second + 26) != 10)
        ++second;
    deflated[second + 8] = std::byte{8};
    // Central entries have their own signature and layout, with the name length at 28 and the
    // method at 10.
    for (std::size_t at = 0; at + 4 <= deflated.size(); ++at)
        if (read32(deflated, at) == 0x02014b50u && read16(deflated, at + 28) == 10) deflated[at + 10] = std::byte{8};

    std::vector<std::byte> damagedData = good;
    const auto pixels =
        std::search(damagedData.begin(), damagedData.end(), bytesOf("pixels").begin(), bytesOf("pixels").end());
    *pixels = std::byte{'P'};

    // The second member's size, in its local and central headers, claims a gigabyte.
    std::vector<std::byte> huge = good;
    const std::uint32_t gigabyte = 1u << 30;
    // Stored and unpacked size are both set, at 18 and 22 here and at 20 and 24 in the central
    // entry. They agree everywhere, so what is left to refuse is a size far beyond the end of the
    // archive.
    std::memcpy(huge.data() + second + 18, &gigabyte, 4);
    std::memcpy(huge.data() + second + 22, &gigabyte, 4);
    for (std::size_t at = 0; at + 4 <= huge.size(); ++at)
        if (read32(huge, at) == 0x02014b50u && read16(huge, at + 28) == 10) {
            std::memcpy(huge.data() + at + 20, &gigabyte, 4);
            std::memcpy(huge.data() + at + 24, &gigabyte, 4);
        }

    const struct {
        const char* what;
        std::vector<std::byte> bytes;
        // Damage to headers or names is refused on opening. Damaged pixels are not, because the
        // checksum is compared only when the member is read.
        bool opens;
    } cases[] = {
        {"a member that claims a gigabyte", huge, false},
        {"a deflated member", deflated, false},
        {"a member that climbs out", replaced(good, "ab/tex.png", "../tex.png"), false},
        {"an absolute member", replaced(good, "ab/tex.png", "/b/tex.png"), false},
        {"no archive", std::vector<std::byte>(100, std::byte{7}), false},
        {"a cut archive", std::vector<std::byte>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         false},
        {"a member that fails its checksum", damagedData, true},
    };
    for (const auto& c : cases) {
        Result<ZipFile> read = ZipFile::open(Bytes(c.bytes), "bad.usdz");
        EXPECT_EQ(static_cast<bool>(read), c.opens) << c.what;
        if (read) {
            // The damaged member is still listed and found; only reading it fails.
            const ZipFile::Member* member = read->find("ab/tex.png");
            ASSERT_TRUE(member) << c.what;
            EXPECT_FALSE(read->read(*member)) << c.what;
        }
    }
}

TEST(Package, ResolvesAndReadsMembersOfNestedPackages) {
    const fs::path folder = fs::temp_directory_path() / "packages";
    const std::vector<std::byte> inner = package({{"inner.usda", "#usda 1.0\n"}, {"c.png", "inner pixels"}});
    ZipFileWriter outer;
    ASSERT_TRUE(outer.addBytes("root.usda", bytesOf("#usda 1.0\n(\n    defaultPrim = \"A\"\n)\n\ndef \"A\"\n{\n}\n")));
    ASSERT_TRUE(outer.addBytes("tex/t.png", bytesOf("outer pixels")));
    // The inner package is stored whole as a member, so its own headers lie inside the outer
    // member's data.
    ASSERT_TRUE(outer.addBytes("nested/inner.usdz", inner));
    const std::string path = (folder / "outer.usdz").string();
    fs::create_directories(folder);
    ASSERT_TRUE(outer.save(path));

    // A path relative to the package resolves to a member at its root, written in brackets after
    // the package's path.
    EXPECT_EQ(resolveAssetPath("tex/t.png", path), path + "[tex/t.png]");
    EXPECT_EQ(textOf(*readAsset(path + "[tex/t.png]")), "outer pixels");
    const std::string nested = resolveAssetPath("nested/inner.usdz[c.png]", path);
    EXPECT_EQ(nested, path + "[nested/inner.usdz[c.png]]");
    EXPECT_EQ(textOf(*readAsset(nested)), "inner pixels");
    // Unlike anchoring, resolving looks into the archive: a missing member gives an empty path, at
    // the inner level too.
    EXPECT_EQ(resolveAssetPath("tex/missing.png", path), "");
    EXPECT_EQ(resolveAssetPath("nested/inner.usdz[missing.png]", path), "");
    EXPECT_FALSE(readAsset(path + "[tex/missing.png]"));
    // The member has 12 bytes, so a bound of 4 refuses it rather than cutting it.
    EXPECT_FALSE(readAsset(path + "[tex/t.png]", 4)) << "the size bound holds for members";

    const Result<std::shared_ptr<Layer>> root = readLayerFile(path);
    ASSERT_TRUE(root) << root.error();
    // The layer is known by the package's path, not by that of its first member, and relative
    // assets anchor at the package root from there.
    EXPECT_EQ((*root)->identifier(), path);
    EXPECT_TRUE((*root)->hasSpec(ScenePath("/A")));
    // A nested package opens by its first member as well, and that member can also be named
    // outright.
    EXPECT_TRUE(readLayerFile(path + "[nested/inner.usdz]"));
    EXPECT_TRUE(readLayerFile(path + "[nested/inner.usdz[inner.usda]]"));
}

TEST(Package, OpensOnlyRegularFiles) {
    const fs::path folder = fs::temp_directory_path() / "fifo-package";
    fs::create_directories(folder);
    const std::string fifo = (folder / "pipe.usdz").string();
    // Opening a pipe for reading normally waits for a writer, and none comes here. A reader that
    // did not refuse the file by its kind could hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readLayerFile(fifo));
    EXPECT_FALSE(readAsset(fifo + "[tex.png]"));
    EXPECT_EQ(resolveAssetPath("pipe.usdz[tex.png]", (folder / "scene.usda").string()), "");
    // A folder may carry the package extension too, so the name alone does not decide.
    fs::create_directories(folder / "folder.usdz");
    EXPECT_FALSE(readLayerFile((folder / "folder.usdz").string()));
}

TEST(Package, ReadsACrateRootLayer) {
    const fs::path folder = fs::temp_directory_path() / "crate-package";
    const std::shared_ptr<Layer> layer = test::arcLayer();
    ZipFileWriter writer;
    // The files that the arcs name are not added, so opening the layer must not depend on loading
    // them.
    ASSERT_TRUE(writer.addBytes("arcs.usdc", *writeUsdc(*layer)));
    const std::string path = (folder / "arcs.usdz").string();
    fs::create_directories(folder);
    ASSERT_TRUE(writer.save(path));
    const Result<std::shared_ptr<Layer>> read = readLayerFile(path);
    ASSERT_TRUE(read) << read.error();
    // List ops, variants, relationships and connections all have to survive the crate encoding and
    // the package around it.
    EXPECT_EQ(testing::layerDifferences(*layer, **read), "");
}

} // namespace
} // namespace usd
