/*
 * Pins down the text rules of Path, which pairs a root with a normalised relative text. Tables of
 * inputs cover normalising and splitting names; the other tests cover joining, comparing,
 * containment and printing. Apart from asking for the current directory, no test needs a file to
 * exist.
 */
#include "engine/core/Path.h"

#include <filesystem>

#include <gmock/gmock.h>

#include "tests/support/ExpectAssertion.h"

namespace morvane {

using enum PathRoot;

TEST(Path, TextsAreNormalised) {
    // Backslashes become slashes, and ".", empty parts and trailing slashes vanish. A leading
    // slash is dropped under DataDirectory but kept for RawExternal, where it is part of the
    // absolute path.
    const struct {
        PathRoot root;
        const char *text, *normal;
    } cases[] = {{DataDirectory, "a\\b/./c//d/", "a/b/c/d"},
                 {DataDirectory, "/a/b/../c", "a/c"},
                 {DataDirectory, ".", ""},
                 {RawExternal, "//a/b/..", "/a"},
                 {RawExternal, "/a/..", "/"},
                 {Invalid, "/x", "/x"}};
    for (const auto& [root, text, normal] : cases)
        EXPECT_EQ(Path(root, text).relative(), normal) << text;

    // Joining appends even when the right side starts with a slash, unlike std::filesystem, where
    // "/b" would replace "/a".
    EXPECT_EQ((Path::external("/a") / "/b").toString(), "/a/b");
    EXPECT_EQ(Path::external("x/../y").toString(), (std::filesystem::current_path() / "y").string());
    EXPECT_TRUE(Path::external("").empty());
}

TEST(Path, NothingEscapesItsRoot) {
    const test::ExpectAssertion expected("Someone attempted to escape");
    // The first ".." cancels "a"; the second has nothing left to cancel, so it is dropped and
    // reported, leaving "b". The report quotes the path being joined to, or an empty text when a
    // path is built directly.
    EXPECT_EQ((Path(DataDirectory, "a") / "../../b").relative(), "b");
    EXPECT_EQ(Path(RawExternal, "/../b").relative(), "/b");
    EXPECT_THAT(expected.messages(), testing::ElementsAre("Someone attempted to escape DataDirectory 'a'",
                                                          "Someone attempted to escape RawExternal ''"));
}

TEST(Path, NamesAreDerivedFromTheLastComponent) {
    const struct {
        // Only the last dot of the last component counts, so "dir.old/file" has no extension and
        // "b.tar.gz" has ".gz". In ".hidden" the whole name is the extension, so replacing it
        // leaves just ".png".
        const char *text, *parent, *stem, *extension, *asPng;
    } cases[] = {{"dir.old/file", "dir.old", "file", "", "dir.old/file.png"},
                 {".hidden", "", "", ".hidden", ".png"},
                 {"a/b.tar.gz", "a", "b.tar", ".gz", "a/b.tar.png"},
                 {"/a.jpg", "/", "a", ".jpg", "/a.png"}};
    for (const auto& [text, parent, stem, extension, asPng] : cases) {
        const Path path(RawExternal, text);
        EXPECT_EQ(path.parent().relative(), parent);
        EXPECT_EQ(path.stem(), stem);
        EXPECT_EQ(path.extension(), extension);
        EXPECT_EQ(path.withExtension(".png").relative(), asPng);
    }
    EXPECT_EQ(Path(Scratch, "a/b.txt").withStem("c"), Path(Scratch, "a/c.txt"));
    // The root directory is its own parent, so code that climbs by parent() must test for it to
    // stop.
    EXPECT_EQ(Path::external("/").parent().toString(), "/");
}

TEST(Path, CaseIsIgnoredUnderShippedRootsOnly) {
    EXPECT_EQ(Path(DataDirectory, "A/B"), Path(DataDirectory, "a/b"));
    // Paths that compare equal must hash alike, or a hashed container would miss them.
    EXPECT_EQ(Path(DataDirectory, "A/B").hash(), Path(DataDirectory, "a/b").hash());
    EXPECT_NE(Path(UserAssetsDirectory, "A"), Path(UserAssetsDirectory, "a"));
    // By plain character codes "B" sorts before "a", so this holds only if case is ignored in
    // ordering too. The root is compared first, which is why "z" can precede "a" below.
    EXPECT_LT(Path(DataDirectory, "a"), Path(DataDirectory, "B"));
    EXPECT_LT(Path(DataDirectory, "z"), Path(LogDirectory, "a"));

    const Path foo(DataDirectory, "foo");
    EXPECT_TRUE(Path(DataDirectory, "Foo/bar.txt").isWithin(foo));
    // Containment goes by whole components: "foobar" merely starts with the same letters. A path
    // is not within itself.
    EXPECT_FALSE(Path(DataDirectory, "foobar/x").isWithin(foo));
    EXPECT_FALSE(foo.isWithin(foo));
    EXPECT_FALSE(foo.isWithin(Path(DataDirectory)));
    EXPECT_FALSE(Path::external("/Foo/x").isWithin(Path::external("/foo")));
    EXPECT_TRUE(Path::external("/foo").isWithin(Path::external("/")));
}

TEST(Path, PrintsAbsoluteOrWithItsRoot) {
    const Path path(DataDirectory, "x.txt");
    EXPECT_THAT(fmt::format("{}", path), testing::MatchesRegex("/.*/data/x.txt"));
    EXPECT_EQ(fmt::format("{:r}", path), "Path(DataDirectory, x.txt)");
    // A number that names no root is printed as such, and the plain form falls back to the bare
    // text.
    EXPECT_EQ(fmt::format("{0:r} {0}", Path(static_cast<PathRoot>(25), "x")), "Path(INVALID(25), x) x");
    EXPECT_EQ(enumFromName<PathRoot>("UnsignedResources"), UnsignedResources);
}

TEST(Path, OldArchivesNumberTheirRootsDifferently) {
    // The same number changes meaning with the version: 4 is InstalledCacheDirectory at 1007 but
    // LogDirectory at 1006, where 17 has no meaning and gives Invalid.
    EXPECT_EQ(legacyPathRoot(1008, 17), InMemory);
    EXPECT_EQ(legacyPathRoot(1007, 4), InstalledCacheDirectory);
    EXPECT_EQ(legacyPathRoot(1006, 4), LogDirectory);
    EXPECT_EQ(legacyPathRoot(1006, 17), Invalid);
}

} // namespace morvane
