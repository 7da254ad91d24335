/*
 * Tests how a document is identified, how its autosave is named and described, and how the list of
 * recent documents changes. Small helpers build titled and untitled ids, and the expected names
 * are written out in full, so a change to the hash or the layout of a name shows up here. The
 * autosave tests inject a reader in place of real files or fix the time zone, while the tests of
 * recent documents work on the real settings and put them back afterwards.
 */
#include "editor/settings/DocumentSettings.h"
#include "engine/core/File.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zq {
namespace {

using Type = EditorDocumentId::Type;

EditorDocumentId titled(std::string_view text, PathRoot root = PathRoot::RawExternal) {
    return {.type = Type::Titled, .titledPath = Path(root, text)};
}

EditorDocumentId untitled(int64_t time) {
    return {.type = Type::Untitled, .untitledTime = time};
}

/// Local times are those of this zone while it lives.
struct ScopedTimeZone {
    // The member is initialized before the body runs, so `tzset()` already sees the new TZ.
    explicit ScopedTimeZone(const char* zone) : variable("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }
    test::ScopedVariable variable;
};

// Also checks that the path lies directly in the autosave folder, so each comparison of names
// covers the folder as well.
std::string autosaveName(const EditorDocumentId& id) {
    const Path path = makeAutosavePath(id);
    EXPECT_EQ(path.parent(), autosaveFolder()) << path.toString();
    return path.filename();
}

// The save time lies in November 2023, which lets a test check that a description made now is
// later.
const AutosaveMetadata kOfDragon{.saveTime = 1'700'000'500,
                                 .type = AutosaveMetadata::OriginalDocumentType::Titled,
                                 .titledPath = Path(PathRoot::RawExternal, "C:/Art/Dragon.zelt")};

// A name is "asave-", eight hex digits, a space, and then the title or, for an untitled document,
// its local time. The long title is cut to "Ausgefallene Ölb": 12 letters, a space and 3 more make
// 16 code points, though 17 bytes in UTF-8. An empty title leaves the space right before the
// extension.
TEST(DocumentIdentity, AutosavesAreNamedForTheirDocument) {
    const ScopedTimeZone utc("UTC");
    const struct {
        EditorDocumentId id;
        std::string name;
    } cases[] = {
        {titled("C:/Art/Dragon.zelt"), "asave-7413650d Dragon.zelt"},
        {untitled(1'700'000'000), "asave-cb483b30 11-14 22h13m.zelt"},
        // An autosave that is opened goes on writing to its own file.
        {{.type = Type::Autosave, .autosaveMetadata = kOfDragon}, "asave-7413650d Dragon.zelt"},
        // The hash ignores case, the title keeps it.
        {titled("c:/art/dragon.zelt"), "asave-7413650d dragon.zelt"},
        // Sixteen code points, none of them cut.
        {titled("C:/Art/Ausgefallene Ölbüste.zelt"), "asave-c79156be Ausgefallene Ölb.zelt"},
        {titled("C:/Art/.zelt"), "asave-347166c0 .zelt"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(autosaveName(id), name);

    // The same text under another root is another document. Both have the title "Dragon.zelt", so
    // the hash has to take in the root.
    EXPECT_NE(autosaveName(titled("Art/Dragon.zelt")), autosaveName(titled("Art/Dragon.zelt", PathRoot::Scratch)));
    // In November Berlin is one hour ahead of UTC, so 22h13m becomes 23h13m. The hash stays
    // cb483b30, as it must not depend on the zone.
    const ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(autosaveName(untitled(1'700'000'000)), "asave-cb483b30 11-14 23h13m.zelt");
}

TEST(DocumentIdentity, WhatHasNoAutosaveGetsNoPath) {
    // The two times fail for different reasons: -1 would still convert to a date in 1969, so a
    // negative time has to be refused as such, while INT64_MAX seconds give a year too large for
    // the int in a `tm`.
    const EditorDocumentId cases[] = {
        {.type = Type::None},
        // Its description could not be read.
        {.type = Type::Autosave},
        // From a damaged settings file.
        untitled(-1),
        untitled(INT64_MAX),
        {.type = Type::Titled},
    };
    for (const EditorDocumentId& id : cases) {
        EXPECT_TRUE(makeAutosavePath(id).empty()) << enumName(id.type);
        // With no original to go back to, an id resolves to itself.
        EXPECT_EQ(id.resolveOriginal(), id);
    }
}

TEST(DocumentIdentity, AFileInTheAutosaveFolderIsAnAutosaveOfWhatItDescribes) {
    std::vector<Path> read;
    // Stands in for reading a file: it notes the path it is asked for and answers with the
    // dragon's description, so none of these files has to exist.
    const AutosaveMetadataReader reader = [&](const Path& file) {
        read.push_back(file);
        return std::optional(kOfDragon);
    };
    const Path inFolder = autosaveFolder() / "asave-7413650d Dragon.zelt";
    const Path inSubfolder = autosaveFolder() / "old/asave-7413650d Dragon.zelt";
    // The same answer is due for a file directly in the folder, for one in a subfolder and for the
    // path in its raw external form.
    for (const Path& file : {inFolder, inSubfolder, inFolder.toRawExternal()}) {
        const EditorDocumentId id = EditorDocumentId::fromPath(file, reader);
        EXPECT_EQ(id, (EditorDocumentId{.type = Type::Autosave, .autosaveMetadata = kOfDragon})) << file.toString();
        EXPECT_EQ(id.resolveOriginal(), titled("C:/Art/Dragon.zelt"));
        // The reader gets the path as the caller gave it, not a converted one.
        EXPECT_EQ(read.back(), file);
    }

    // Linux tells these folders apart.
    const std::string folder = autosaveFolder().toString();
    std::string otherCase = folder;
    otherCase.back() = char(std::toupper(otherCase.back()));
    const Path outside = Path::external(otherCase + "/Dragon.zelt");
    // Emptied so that the check below proves that the reader is not asked about a file outside the
    // folder.
    read.clear();
    EXPECT_EQ(EditorDocumentId::fromPath(outside, reader),
              (EditorDocumentId{.type = Type::Titled, .titledPath = outside}));
    EXPECT_TRUE(read.empty());
    // The folder does not count as lying inside itself.
    EXPECT_EQ(EditorDocumentId::fromPath(autosaveFolder(), reader).type, Type::Titled);
}

// Describing an autosave again passes on the original's path, not that of the autosave, and only
// the save time is new.
TEST(DocumentIdentity, AnAutosaveDescribesTheDocumentItWasFirstMadeFrom) {
    const auto titledDescription = makeAutosaveMetadata({.type = Type::Autosave, .autosaveMetadata = kOfDragon});
    ASSERT_TRUE(titledDescription);
    EXPECT_EQ(titledDescription->type, AutosaveMetadata::OriginalDocumentType::Titled);
    EXPECT_EQ(titledDescription->titledPath, kOfDragon.titledPath);
    EXPECT_GT(titledDescription->saveTime, kOfDragon.saveTime);
    EXPECT_TRUE(describesDocument(*titledDescription, titled("C:/Art/Dragon.zelt")));
    // Case matters here, although the hash in the file name ignores it. Two documents that differ
    // only in case share the hash 7413650d, and the description is what tells them apart.
    EXPECT_FALSE(describesDocument(*titledDescription, titled("C:/art/Dragon.zelt")));
    EXPECT_FALSE(describesDocument(*titledDescription, untitled(1)));

    const auto untitledDescription = makeAutosaveMetadata(untitled(7));
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(untitledDescription);
    EXPECT_EQ(untitledDescription->untitledTime, 7);
    EXPECT_FALSE(untitledDescription->titledPath);
    EXPECT_TRUE(describesDocument(*untitledDescription, untitled(7)));
    EXPECT_FALSE(describesDocument(*untitledDescription, untitled(8)));

    EXPECT_FALSE(makeAutosaveMetadata({.type = Type::Autosave}));
    // Nothing open is nothing to autosave: a caller that asks is reported, and its autosave skipped; so is one whose
    // autosave's description names no kind of document.
    const morvane::test::ExpectAssertion unexpected("Unexpected: trying to autosave type None", 2);
    EXPECT_FALSE(makeAutosaveMetadata({.type = Type::None}));
    EXPECT_FALSE(makeAutosaveMetadata({.type = Type::Autosave, .autosaveMetadata = AutosaveMetadata{}}));
}

// The recent list and its limit are global settings, so the destructor resets both, even after a
// failed test, and the next test does not start with leftovers.
struct RecentDocuments : testing::Test {
    ~RecentDocuments() override {
        settings::recentDocuments.set({});
        settings::recentDocumentMaxSize.set(settings::recentDocumentMaxSize.defaultValue());
    }

    // Sets the list and the limit afresh for each case, so the cases do not build on one another.
    static std::vector<std::string> add(std::vector<std::string> before, std::string_view document, int limit) {
        settings::recentDocuments.set(std::move(before));
        settings::recentDocumentMaxSize.set(limit);
        addRecentDocument(Path::external(document));
        return settings::recentDocuments.get();
    }
};

TEST_F(RecentDocuments, TheNewestComesFirstOnceAndTheOldestGoBeyondTheLimit) {
    using List = std::vector<std::string>;
    // A document that is already listed moves to the front, and the cut comes after the insertion:
    // with limit 2, "/d" before "/a", "/b" loses "/b". A limit of 0 means no limit, while -1
    // leaves the list as it was. "/A" and "/a" are two documents.
    const struct {
        List before;
        std::string added;
        int limit;
        List after;
    } cases[] = {
        {{"/a", "/b", "/c"}, "/b", 9, {"/b", "/a", "/c"}},
        {{"/a", "/b"}, "/d", 2, {"/d", "/a"}},
        {{"/a", "/b"}, "/d", 1, {"/d"}},
        {{"/a", "/b", "/c"}, "/d", 0, {"/d", "/a", "/b", "/c"}},
        {{"/a", "/b"}, "/d", -1, {"/a", "/b"}},
        {{"/a", "/b"}, "/A", 9, {"/A", "/a", "/b"}},
    };
    for (const auto& [before, added, limit, after] : cases)
        EXPECT_EQ(add(before, added, limit), after) << added << " at " << limit;

    // Empty paths and a path that is not listed must leave the list alone, both when adding and
    // when removing.
    settings::recentDocuments.set({"/a"});
    addRecentDocument(Path());
    removeRecentDocument(Path());
    removeRecentDocument(Path::external("/b"));
    EXPECT_EQ(settings::recentDocuments.get(), List{"/a"});
    removeRecentDocument(Path::external("/a"));
    EXPECT_EQ(settings::recentDocuments.get(), List{});
}

TEST_F(RecentDocuments, ThoseWhoseFilesAreGoneArePruned) {
    const Path kept(PathRoot::TempDirectory, "kept.zelt");
    // Opening for writing creates the file; without it the first entry would be pruned too, hence
    // the assertion.
    ASSERT_TRUE(kept.open(OpenMode::Write));
    std::vector<std::string> documents{kept.toString(), kept.toString() + ".gone", kept.parent().toString()};
    // Only the ".gone" entry is dropped and counted. The folder stays because it exists, even
    // though it is no file, and the remaining entries keep their order.
    EXPECT_EQ(pruneMissingRecentDocuments(documents), 1u);
    EXPECT_EQ(documents, (std::vector{kept.toString(), kept.parent().toString()}));
}

} // namespace
} // namespace zq
