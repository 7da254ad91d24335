/*
 * Checks what a save does to whatever stands at its target: what it refuses, replaces or backs up,
 * what it leaves when a step fails, and how such leftovers are later recognised and removed. Tests
 * save the fixture's scene into a temporary folder, then list the folder or read subfiles back, so
 * a stray file fails a test as a missing one does. Failures come from FileOperationHook callbacks
 * that return false for a chosen operation and path, and that act only within their own block. The
 * settings for kept saves are global, so the tests that check them clear them first.
 */
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/format/DocumentFormat.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/core/InMemoryFile.h"
#include "engine/platform/FileClaim.h"
#include "engine/platform/FileOperationHook.h"
#include "engine/platform/NativeFileSystem.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>

namespace zq::test {
namespace {

namespace fs = std::filesystem;

struct Replacement : testing::Test, DocumentScene {
    // Made anew for each test, because gtest builds the fixture per test; a listing of it shows
    // only what that test put there.
    const Path folder = *Path::createTempDirectory("replacing");

    // Folders get a trailing slash, which tells a document saved as a folder from a packed one of
    // the same name. The names are sorted because a directory listing has no fixed order.
    std::vector<std::string> filesIn(const Path& directory) const {
        std::vector<std::string> names;
        for (const Path& file : directory.listFiles())
            names.push_back(file.filename());
        for (const Path& subfolder : directory.getSubdirectories(true))
            names.push_back(subfolder.filename() + "/");
        std::ranges::sort(names);
        return names;
    }

    /// The document of the folder `current` as an older version wrote it, under schema 17, packed at `target`.
    static void packAsSchema17(const Path& current, const Path& target) {
        // Takes a document saved as a folder, since it copies plain files. Success also deletes
        // the staging folder, which zipFolder() consumes. A failed ASSERT returns from this helper
        // alone, and its caller goes on.
        const Path staging = *Path::createTempDirectory("older");
        for (const Path& file : current.listFiles())
            ASSERT_TRUE(file.copyTo(staging / file.filename()));
        ASSERT_TRUE(writeJsonFile(staging / "metadata.json", {{"schema", 17}, {"required_schema", 17}}).ok());
        ASSERT_TRUE(zipFolder(target, staging).ok());
    }
};

TEST_F(Replacement, OnlyDocumentsAndEmptyFoldersAreReplaced) {
    const Path photos = folder / "Photos.zelt";
    // The name has a document's extension, but the content is foreign, so the save must refuse the
    // folder and leave the photo in it.
    ASSERT_TRUE(writeNewFile(photos / "holiday.jpg", std::as_bytes(std::span(std::string_view("jpeg")))).ok());
    const Result refused = save(photos);
    ASSERT_FALSE(refused.ok());
    EXPECT_STREQ(refused.error().id(), "File.TargetIsFolder_s");
    EXPECT_EQ(filesIn(photos), std::vector<std::string>{"holiday.jpg"});

    const Path notes = folder / "Notes.txt";
    EXPECT_FALSE(save(notes).ok());
    EXPECT_FALSE(notes.exists());

    // A folder that holds a document is replaced as a whole, by a folder.
    const Path document = folder / "Folder.zelt";
    // The folder already there decides the form: this .zelt stays a folder, though a .zelt saved
    // where nothing stands is packed into one file. The first save meets it empty, the second
    // meets a document in it.
    ASSERT_TRUE(document.createDirectory());
    ASSERT_TRUE(save(document).ok());
    add(NodeType::Group);
    ASSERT_TRUE(save(document).ok());
    EXPECT_TRUE(document.isDirectory());
    // The added group makes the second scene one node larger, so an old document left in place
    // would show in the count.
    EXPECT_EQ(open(document)->count(), snapshot()->count());
    // What the save left is known for a document wherever one is named, as on the command line; other folders are not.
    EXPECT_TRUE(isDocumentFolder(document));
    EXPECT_FALSE(isDocumentFolder(photos));
    EXPECT_FALSE(isDocumentFolder(folder));
    // Neither the refused Notes.txt nor a pending file may be left behind.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"Folder.zelt/", "Photos.zelt/"}));
}

TEST_F(Replacement, ADocumentPackedUnderTheFolderExtensionIsReplacedByAFolder) {
    // Readers take either kind under either name, so a packed "Work.vrio" opens, and saving it again writes a folder.
    const Path current = folder / "Current.vrio";
    ASSERT_TRUE(save(current).ok());
    const Path target = folder / "Work.vrio";
    const Path backup = folder / "Work v17 backup.vrio";
    // Without a backup goes first: after the other round a backup would be lying in the folder,
    // and its absence could no longer be checked.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        // In the second round this is the folder that the first one saved. It has to go, because
        // zipFolder() adds to an archive that it finds and does not start afresh.
        target.remove();
        packAsSchema17(current, target);
        ASSERT_TRUE(target.isFile());
        services.keepSchemaBackups = keep;
        const Result saved = save(target);
        ASSERT_TRUE(saved.ok()) << saved.error().text();
        EXPECT_TRUE(target.isDirectory());
        EXPECT_EQ(readDocumentSchema(target).value(), 20);
        EXPECT_EQ(open(target)->count(), snapshot()->count());
        // The backup is still a packed file, although its extension is the folder one: the old
        // document is kept as it was, not converted.
        EXPECT_EQ(backup.isFile(), keep);
        if (keep) EXPECT_EQ(readDocumentSchema(backup).value(), 17);
        const std::vector<std::string> left =
            keep ? std::vector<std::string>{"Current.vrio/", "Work v17 backup.vrio", "Work.vrio/"}
                 : std::vector<std::string>{"Current.vrio/", "Work.vrio/"};
        EXPECT_EQ(filesIn(folder), left);
    }
}

TEST_F(Replacement, ALinkIsWrittenThroughAndAnOldPendingFileIsLeftAlone) {
    const Path real = folder / "elsewhere" / "Real.zelt";
    ASSERT_TRUE(real.parent().createDirectory());
    const Path link = folder / "Link.zelt";
    // The link points at a file that does not exist yet, only its parent folder does, so the save
    // has to follow the link in order to create the document.
    fs::create_symlink(real.toString(), link.toString());
    // Occupies the name that a save would otherwise use for its pending file, so this save has to
    // write under another one, and the listing at the end shows that it cleaned that up.
    const Path stale = real.parent() / "Real.zelt.tmp";
    ASSERT_TRUE(writeNewFile(stale, std::as_bytes(std::span(std::string_view("an earlier attempt")))).ok());

    ASSERT_TRUE(save(link).ok());
    EXPECT_TRUE(fs::is_symlink(link.toString()));
    EXPECT_EQ(readDocumentSchema(real).value(), 20);
    EXPECT_EQ(stale.readAll(), "an earlier attempt");
    EXPECT_EQ(filesIn(real.parent()), (std::vector<std::string>{"Real.zelt", "Real.zelt.tmp"}));
}

TEST_F(Replacement, AnOlderSchemaIsKeptAsABackupWhenAsked) {
    // A document that an older version wrote: the same content, under schema 17.
    const Path current = folder / "Current.vrio";
    ASSERT_TRUE(save(current).ok());
    const Path target = folder / "Work.zelt";
    for (const bool keep : {false, true}) {
        target.remove();
        packAsSchema17(current, target);
        services.keepSchemaBackups = keep;
        ASSERT_TRUE(save(target).ok());
        EXPECT_EQ(readDocumentSchema(target).value(), 20);
        // The name is built from the target's stem, the schema that the old document held, 17, and
        // the target's extension.
        const Path backup = folder / "Work v17 backup.zelt";
        EXPECT_EQ(backup.exists(), keep);
        if (keep) EXPECT_EQ(readDocumentSchema(backup).value(), 17);
    }
}

TEST_F(Replacement, OnlyAFolderThatIsThereIsPacked) {
    const Path file = folder / "Notes.txt";
    ASSERT_TRUE(writeNewFile(file, std::as_bytes(std::span(std::string_view("notes")))).ok());
    // A missing folder, a plain file and a path in memory are each refused before an archive is
    // created, so no empty document appears.
    for (const Path& staging : {folder / "Gone", file, Path(PathRoot::InMemory, "staging")}) {
        const Path zip = folder / "Packed.zelt";
        EXPECT_FALSE(zipFolder(zip, staging).ok()) << staging.toString();
        EXPECT_FALSE(zip.exists()) << staging.toString();
    }
}

TEST_F(Replacement, PackingDeletesTheFolderAndAddsToAnArchiveAlreadyThere) {
    // Uses EXPECT because ASSERT returns without a value, which a lambda that gives a Path cannot
    // do.
    const auto stage = [&](std::string_view name, std::string_view text) {
        const Path staging = *Path::createTempDirectory("packing");
        EXPECT_TRUE(writeNewFile(staging / name, std::as_bytes(std::span(text))).ok());
        return staging;
    };
    // An entry that cannot be read becomes "(none)", which no packed text here equals, so it is
    // not mistaken for an empty entry.
    const auto text = [](const Path& zip, std::string_view name) {
        const auto bytes = readSubfile(zip, name);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string("(none)");
    };
    const Path zip = folder / "Packed.zelt";
    const Path first = stage("scene.json", "{}");
    ASSERT_TRUE(zipFolder(zip, first).ok());
    EXPECT_FALSE(first.exists());

    const Path second = stage("layer_0.layer", "blocks");
    // The second pack meets the archive of the first and must keep its entry; callers that want a
    // fresh archive have to remove the old one themselves.
    ASSERT_TRUE(zipFolder(zip, second).ok());
    EXPECT_FALSE(second.exists());
    // The expected order is by name, not by time of packing: the layer was added last.
    EXPECT_EQ(listSubfiles(zip).value(), (std::vector<std::string>{"layer_0.layer", "scene.json"}));
    EXPECT_EQ(text(zip, "scene.json"), "{}");
    EXPECT_EQ(text(zip, "layer_0.layer"), "blocks");

    // An entry that the archive already holds is not packed twice: the pack fails and leaves the folder.
    const Path clash = stage("scene.json", "[]");
    EXPECT_FALSE(zipFolder(zip, clash).ok());
    EXPECT_TRUE((clash / "scene.json").exists());
    EXPECT_EQ(text(zip, "scene.json"), "{}");
}

TEST_F(Replacement, ADocumentHeldInMemoryIsReadAsTheZipItHolds) {
    const Path file = folder / "Held.zelt";
    ASSERT_TRUE(save(file).ok());
    const std::optional<std::string> bytes = file.readAll();
    ASSERT_TRUE(bytes);
    // The same bytes as the file on disk, so each reading function can be checked against its own
    // result for the file.
    const Path held = InMemoryFile::registerAsset("zelt", *bytes);
    const auto names = listSubfiles(held);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, listSubfiles(file).value());
    const auto scene = readSubfile(held, kSceneSubfile);
    ASSERT_TRUE(scene.ok());
    EXPECT_EQ(*scene, readSubfile(file, kSceneSubfile).value());
    const auto schema = readDocumentSchema(held);
    ASSERT_TRUE(schema.ok());
    EXPECT_EQ(*schema, kDocumentSchema);
    // Bytes that are no archive, and a name that nothing holds, are the subfiles that cannot be read.
    const Path notZip = InMemoryFile::registerAsset("zelt", std::string_view("not a zip"));
    for (const Path& container : {notZip, Path(PathRoot::InMemory, "gone.zelt")}) {
        EXPECT_FALSE(readSubfile(container, kSceneSubfile).ok()) << container.toString();
        EXPECT_FALSE(listSubfiles(container).ok()) << container.toString();
    }
    InMemoryFile::releaseAsset(held);
    InMemoryFile::releaseAsset(notZip);
}

TEST_F(Replacement, ASnapshotWithFreeSlotsIsRefusedBeforeAnythingIsWritten) {
    graph.deleteNode(camera);
    // Deleting a node leaves its slot on a free list, and this capture keeps the gap. The next
    // line makes sure of that, since a capture without gaps would be saved and the test would
    // check nothing.
    const auto sparse = NodeGraphCheckpoint::capture(graph, false, &images);
    ASSERT_NE(sparse->freeHead, kNoIdx);
    for (const char* name : {"Sparse.zelt", "Sparse.vrio"}) {
        SCOPED_TRACE(name);
        // Expects the refusal to raise this assertion once; it is also the text of the error that
        // the save returns.
        const morvane::test::ExpectAssertion noisy("!sparse unsupported", 1);
        const Result saved = sparse->save(folder / name, services);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().rawFormat(), "!sparse unsupported");
        // Checked for the packed and the folder form, since the refusal has to come before either
        // creates its pending file or folder.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    }
}

TEST_F(Replacement, AnOlderFolderThatCannotTakeItsBackupNameIsWarnedOf) {
    const Path target = folder / "Work.vrio";
    ASSERT_TRUE(save(target).ok());
    // A document saved as a folder can be aged in place, by rewriting its metadata to schema 17.
    ASSERT_TRUE(writeJsonFile(target / "metadata.json", {{"schema", 17}, {"required_schema", 17}}).ok());
    services.keepSchemaBackups = true;
    const Path backup = folder / "Work v17 backup.vrio";
    const std::string refusedAt = backup.toString();
    morvane::test::LogCapture log;
    {
        // For a rename the hook is given the new name, so only the move to the backup name is
        // refused, and the rest of the save runs as usual.
        const platform::FileOperationHook refused([&](platform::FileOperation operation, std::string_view path) {
            return !(operation == platform::FileOperation::Rename && path == refusedAt);
        });
        ASSERT_TRUE(save(target).ok());
    }
    // A backup that fails does not stop the save: the document is replaced all the same, and the
    // log is the only sign that the old one was not kept.
    EXPECT_EQ(readDocumentSchema(target).value(), 20);
    EXPECT_FALSE(backup.exists());
    EXPECT_TRUE(log.contains("Unable to move to ")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("Work v17 backup.vrio"));
}

TEST_F(Replacement, AnAutosaveRecordsItsOriginAndOtherDocumentsHaveNone) {
    const Path autosave = folder / "asave-12345678 Dragon.zelt";
    const AutosaveMetadata origin{.saveTime = 1'800'000'000,
                                  .type = AutosaveMetadata::OriginalDocumentType::Titled,
                                  .titledPath = Path::external("/home/artist/Drachen ü.zelt")};
    // A snapshot with free slots, as the undo stack keeps them.
    graph.deleteNode(camera);
    const auto sparse = NodeGraphCheckpoint::capture(graph, false, &images);
    ASSERT_NE(sparse->freeHead, kNoIdx);
    // An autosave accepts the gaps for which save() refuses a snapshot, because undo steps have
    // them.
    ASSERT_TRUE(sparse->autosave(autosave, origin, services).ok());
    EXPECT_EQ(readAutosaveMetadata(autosave), origin);
    // count() includes the free slot of the deleted camera, which the file leaves out, hence one
    // less.
    EXPECT_EQ(open(autosave)->count(), sparse->count() - 1);

    // A document that is no autosave has no metadata, whichever kind of container holds it, or none at all.
    const Path plain = folder / "Plain.zelt";
    ASSERT_TRUE(save(plain).ok());
    morvane::test::LogCapture log;
    EXPECT_EQ(readAutosaveMetadata(plain), std::nullopt);
    EXPECT_TRUE(log.contains("MZ error ")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains(" getting subfile autosave_meta.yaml from file"));
    EXPECT_TRUE(log.contains("Could not get autosave metadata"));
    // Where nothing exists the reader takes the path for a folder, so its message speaks of a dir
    // where the one for a packed document speaks of a file.
    EXPECT_EQ(readAutosaveMetadata(folder / "Missing.zelt"), std::nullopt);
    EXPECT_TRUE(log.contains("Error getting subfile autosave_meta.yaml from dir"));

    // Metadata that cannot be read into the record is reported, and what was read of it is kept.
    const Path damaged = folder / "asave-87654321 Damaged.vrio";
    ASSERT_TRUE(damaged.createDirectory());
    // The time is valid but the type names no known value. The time is read first and survives, so
    // a caller can get a record that is only partly filled.
    const std::string_view text = "SaveTime: 1800000000\nType: Sideways\n";
    ASSERT_TRUE(writeNewFile(damaged / "autosave_meta.yaml", std::as_bytes(std::span(text))).ok());
    const morvane::test::ExpectAssertion refused("Failed to load AutosaveMetadata", 1);
    const std::optional<AutosaveMetadata> partial = readAutosaveMetadata(damaged);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->saveTime, 1'800'000'000);
}

TEST_F(Replacement, AnAutosavesMetadataIsOneMapOfItsFourKeysWithTheOptionalValuesAsSequences) {
    const struct {
        AutosaveMetadata origin;
        const char* text;
    } cases[] = {
        {{.saveTime = 1'800'000'000,
          .type = AutosaveMetadata::OriginalDocumentType::Untitled,
          .untitledTime = 1'700'000'000},
         "SaveTime: 1800000000\nType: Untitled\nTitledPath: []\nUntitledTime: [1700000000]\n"},
        {{.saveTime = 1'800'000'001,
          .type = AutosaveMetadata::OriginalDocumentType::Titled,
          .titledPath = Path::external("/home/artist/Dragon.zelt")},
         "SaveTime: 1800000001\nType: Titled\n"
         "TitledPath: [[RawExternal, /home/artist/Dragon.zelt]]\nUntitledTime: []\n"},
    };
    // Both rounds write the same path, so the second also replaces an autosave. An optional value
    // that is not set becomes [], and one that is set a sequence of one: [1700000000]. A path is
    // itself a pair of root and text, hence its double brackets. The text is compared exactly, so
    // a change in the order of the keys fails too.
    for (const auto& [origin, text] : cases) {
        const Path autosave = folder / "asave-12345678 Meta.zelt";
        ASSERT_TRUE(snapshot()->autosave(autosave, origin, services).ok());
        EXPECT_EQ(subfileText(autosave, "autosave_meta.yaml"), std::optional<std::string>(text));
        EXPECT_EQ(readAutosaveMetadata(autosave), origin);
    }
}

TEST_F(Replacement, ADamagedUndoStepIsReportedAndLeavesThePreviousAutosave) {
    const Path autosave = folder / "asave-12345678 Damaged.zelt";
    const AutosaveMetadata origin{.saveTime = 1, .type = AutosaveMetadata::OriginalDocumentType::Untitled};
    ASSERT_TRUE(snapshot()->autosave(autosave, origin, services).ok());
    const auto written = subfileText(autosave, "scene.json");
    ASSERT_TRUE(written.has_value());

    add(NodeType::Group);
    const auto damaged = snapshot();
    // Damages the captured step and not the graph, as corruption in the undo stack would.
    damaged->sceneFromNode[kRootIdx].position.x = std::numeric_limits<float>::quiet_NaN();
    {
        const morvane::test::ExpectAssertion reported("Cannot autosave: checkpoint is corrupt", 1);
        EXPECT_FALSE(damaged->autosave(autosave, origin, services).ok());
    }
    // The added group would have changed this text, so equality shows that the refusal came before
    // the old autosave was touched.
    EXPECT_EQ(subfileText(autosave, "scene.json"), written);
}

TEST_F(Replacement, WhenTheTargetCannotBeReplacedTheNewDocumentWaitsBesideItUnderItsOwnName) {
    for (const std::string name : {"Locked.zelt", "Locked.vrio"}) {
        const Path target = folder / name;
        ASSERT_TRUE(save(target).ok());
        const auto oldScene = subfileText(target, "scene.json");
        // Makes the new scene differ from the saved one; otherwise the comparison with oldScene
        // would hold even after a replacement.
        add(NodeType::Group);
        Result saved;
        {
            // Refuses only the rename onto the target. Everything before it succeeds, so the new
            // document is complete under its pending name when the save fails.
            const platform::FileOperationHook locked([&](platform::FileOperation operation, std::string_view path) {
                return !(operation == platform::FileOperation::Rename && path == target.toString());
            });
            saved = save(target);
        }
        ASSERT_FALSE(saved.ok());
        EXPECT_STREQ(saved.error().id(), "Error.CannotOverwriteFile2_ss");
        // The message has to name the pending file, since that is where the user finds the work
        // that was not put in place.
        EXPECT_NE(std::string_view(saved.error().text()).find(name + ".tmp"), std::string_view::npos)
            << saved.error().text();
        EXPECT_EQ(subfileText(target, "scene.json"), oldScene);
        const Path pending = folder / (name + ".tmp");
        ASSERT_TRUE(readDocumentSchema(pending).ok());
        EXPECT_EQ(open(pending)->count(), snapshot()->count());
    }
}

TEST_F(Replacement, ANewDocumentThatTheUserWasToldOfIsKeptAndOfferedButAnAutosavesIsNot) {
    settings::keptSaves.set({});
    settings::keptSavesToOffer.set({});
    const Path target = folder / "Locked.zelt";
    ASSERT_TRUE(save(target).ok());
    const Path autosave = folder / "asave-00000001 Locked.zelt";
    ASSERT_TRUE(save(autosave).ok());
    add(NodeType::Group);
    {
        // Both the save and the autosave fail at the same step, so the difference below comes from
        // the kind of save alone.
        const platform::FileOperationHook locked([&](platform::FileOperation operation, std::string_view path) {
            return !(operation == platform::FileOperation::Rename &&
                     (path == target.toString() || path == autosave.toString()));
        });
        ASSERT_FALSE(save(target).ok());
        ASSERT_FALSE(
            snapshot()->autosave(autosave, {.type = AutosaveMetadata::OriginalDocumentType::Untitled}, services).ok());
    }
    const Path told = folder / "Locked.zelt.tmp";
    ASSERT_TRUE(told.isFile());
    ASSERT_TRUE((folder / "asave-00000001 Locked.zelt.tmp").isFile());
    // Only the save whose error reached the user is recorded; the autosave leaves a pending file
    // too, but no entry in either list.
    EXPECT_EQ(settings::keptSaves.get(), std::vector{told.toString()});
    EXPECT_EQ(settings::keptSavesToOffer.get(), std::vector{told.toString()});

    // A later start, long after: what the autosave left goes, the document that the user was told of stays.
    EXPECT_EQ(removeSaveLeftovers(folder, std::chrono::seconds(-60), settings::keptSaves.get()), 1u);
    // The age of -60 seconds puts the limit a minute ahead of now, so files written a moment ago
    // count as old. Two leftovers qualify and one goes: only the list of kept saves spares the
    // other.
    ASSERT_TRUE(readDocumentSchema(told).ok());
    EXPECT_EQ(open(told)->count(), snapshot()->count());
    EXPECT_FALSE((folder / "asave-00000001 Locked.zelt.tmp").exists());

    // Once it is gone, it is forgotten.
    ASSERT_TRUE(told.remove());
    // Drops entries whose file no longer exists, from both lists.
    pruneKeptSaves();
    EXPECT_TRUE(settings::keptSaves.get().empty());
    EXPECT_TRUE(settings::keptSavesToOffer.get().empty());
}

TEST_F(Replacement, WhatKilledSavesLeftGoesByNameAndAgeAndNothingElse) {
    // A leftover's name is a document name followed by ".tmp", or by a space, at least three
    // digits and ".tmp". So 000 and 1234 match, while 12 and x001 do not. A name without a stem,
    // another extension or a recent time also spares the entry. Five rows go, which is the count
    // expected below.
    const struct {
        const char* name;
        bool isFolder;
        bool old;
        bool goes;
    } entries[] = {
        {"Scene.zelt.tmp", false, true, true},      {"Scene.zelt 000.tmp", false, true, true},
        {"Scene.zelt 1234.tmp", false, true, true}, {"Scene.vrio.tmp", true, true, true},
        {"Scene.vrio 002.tmp", true, true, true},   {"Recent.zelt.tmp", false, false, false},
        {"Scene.zelt", false, true, false},         {"Notes.tmp", false, true, false},
        {"Scene.zelt 12.tmp", false, true, false},  {"Scene.zelt x001.tmp", false, true, false},
        {".zelt.tmp", false, true, false},          {"Scene.blend.tmp", false, true, false},
    };
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : entries) {
        const Path path = folder / entry.name;
        if (entry.isFolder) {
            // Creates the leftover folder together with a folder inside it, so removing it has to
            // work on one that is not empty.
            ASSERT_TRUE((path / "scene.json").createDirectory());
        } else {
            ASSERT_TRUE(writeNewFile(path, std::as_bytes(std::span(std::string_view("partial")))).ok());
        }
        // Set last, because creating something inside a folder renews the folder's time.
        if (entry.old) fs::last_write_time(path.toString(), anHourAgo);
    }
    EXPECT_EQ(removeSaveLeftovers(folder, std::chrono::minutes(10), {}), 5u);
    for (const auto& entry : entries)
        EXPECT_EQ(!(folder / entry.name).exists(), entry.goes) << entry.name;
}

TEST_F(Replacement, AnyNameThatTheFileSystemAdmitsIsSavedAndWhatItsSaveLeavesIsKnown) {
    // The limit counts bytes, not characters. With 255, the first stem has 250 and ".zelt" fills
    // the name completely, so adding ".tmp" would overrun and the pending name has to be
    // shortened. The third stem has 246, and with both extensions it comes to exactly 255.
    const size_t longest = platform::longestFileName(folder.toString());
    std::string accented = "x";
    // Each added letter takes two bytes after the single "x", so letters begin at odd offsets, and
    // a name cut at an even one would split a letter and stop being valid UTF-8.
    while (accented.size() + 2 <= longest - 5)
        accented += "\xC3\xA9";
    for (const std::string& stem : {std::string(longest - 5, 'a'), accented, std::string(longest - 9, 'b')}) {
        const Path target = folder / (stem + ".zelt");
        SCOPED_TRACE(target.filename().size());
        // The save in the message runs only if the first one failed, to fetch its error text.
        ASSERT_TRUE(save(target).ok()) << save(target).error().text();
        EXPECT_EQ(open(target)->count(), snapshot()->count());

        // When it cannot take the target's place, the new document waits under a name that leads back to it.
        Result saved;
        {
            const platform::FileOperationHook locked([&](platform::FileOperation operation, std::string_view path) {
                return !(operation == platform::FileOperation::Rename && path == target.toString());
            });
            saved = save(target);
        }
        ASSERT_STREQ(saved.error().id(), "Error.CannotOverwriteFile2_ss");
        // Found by pattern, since a shortened name cannot be composed from the target's.
        const std::vector<Path> waiting = folder.listFiles("*.tmp");
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_LE(waiting[0].filename().size(), longest);
        EXPECT_TRUE(readDocumentSchema(waiting[0]).ok());
        EXPECT_TRUE(isSaveLeftoverName(waiting[0].filename()));
        // Even a shortened name must give back the full target. No result becomes an empty path,
        // so it fails the comparison instead of throwing.
        EXPECT_EQ(targetOfSaveLeftover(waiting[0]).value_or(Path()).toString(), target.toString());
        EXPECT_EQ(removeSaveLeftovers(folder, std::chrono::seconds(-60), {}), 1u);
        // Clears the folder, so that the next stem again finds a single leftover.
        ASSERT_TRUE(target.remove());
    }
}

TEST_F(Replacement, ANewDocumentThatDidNotReachTheDiskIsNeitherKeptNorSaidToBeSafe) {
    settings::keptSaves.set({});
    for (const std::string name : {"Unsynced.zelt", "Unsynced.vrio"}) {
        SCOPED_TRACE(name);
        const Path target = folder / name;
        const std::string pending = (folder / (name + ".tmp")).toString();
        ASSERT_TRUE(save(target).ok());
        const auto oldScene = subfileText(target, "scene.json");
        add(NodeType::Group);
        // The new document is written whole; the last sync before it would take the target's place fails.
        int syncs = 0;
        const auto syncOfPending = [&](platform::FileOperation operation, std::string_view path) {
            return operation == platform::FileOperation::Sync && path == pending;
        };
        {
            // A first save only counts the syncs of the pending document and lets every operation
            // pass. The failing save then uses that count to find the last one, so this relies on
            // both saves syncing that path equally often.
            const platform::FileOperationHook counting([&](platform::FileOperation operation, std::string_view path) {
                syncs += syncOfPending(operation, path);
                return true;
            });
            ASSERT_TRUE(save(target).ok());
        }
        ASSERT_GT(syncs, 0);
        add(NodeType::Group);
        Result saved;
        {
            const platform::FileOperationHook failing([&](platform::FileOperation operation, std::string_view path) {
                // Counts down only on syncs of the pending path, thanks to the short circuit. With
                // three counted, the first two leave 2 and 1 and pass, and the third reaches 0 and
                // is refused.
                return !(syncOfPending(operation, path) && --syncs == 0);
            });
            saved = save(target);
        }
        ASSERT_FALSE(saved.ok());
        EXPECT_STREQ(saved.error().id(), "Error.CannotWrite_s");
        // A document that may not have reached the disk is not offered as a rescue, so the message
        // must not point to a pending file.
        EXPECT_EQ(std::string_view(saved.error().text()).find(".tmp"), std::string_view::npos) << saved.error().text();
        // The target still holds the scene of the counting save, one group behind the current one.
        EXPECT_EQ(open(target)->count(), snapshot()->count() - 1);
        // No pending file or folder may remain. The one subfolder allowed is Unsynced.vrio itself,
        // and the packed name has to come first in the loop, before that folder exists.
        EXPECT_EQ(folder.listFiles("*.tmp").size() + folder.getSubdirectories(true).size(), name.ends_with("vrio"));
        EXPECT_TRUE(settings::keptSaves.get().empty());
    }
}

TEST_F(Replacement, ALeftoverGoesOnceNoSaveHoldsItWhateverTimeItBears) {
    const auto now = fs::file_time_type::clock::now();
    // A negative age is a time in the future, as a changed clock can leave: -24 hours means
    // modified tomorrow. Such a time must not make a leftover look recent for ever, nor may an old
    // time condemn a file that a save still holds.
    const struct {
        const char* name;
        std::chrono::hours age;
        bool held;
        bool goes;
    } entries[] = {
        {"Ahead.zelt.tmp", std::chrono::hours(-30 * 24), false, true},
        {"Tomorrow.zelt 001.tmp", std::chrono::hours(-24), false, true},
        {"Old.zelt.tmp", std::chrono::hours(3), false, true},
        {"Saving.zelt.tmp", std::chrono::hours(3), true, false},
        {"AheadSaving.zelt.tmp", std::chrono::hours(-24), true, false},
    };
    std::vector<std::unique_ptr<platform::FileClaim>> claims;
    for (const auto& entry : entries) {
        const Path path = folder / entry.name;
        ASSERT_TRUE(writeNewFile(path, std::as_bytes(std::span(std::string_view("partial")))).ok());
        fs::last_write_time(path.toString(), now - entry.age);
        if (!entry.held) continue;
        // Stands for a save in progress. The claim lasts as long as its object, so the vector
        // keeps it through the first removal.
        claims.push_back(std::make_unique<platform::FileClaim>(path.toString()));
        ASSERT_EQ(claims.back()->outcome(), platform::FileClaim::Outcome::Claimed);
    }
    EXPECT_EQ(removeSaveLeftovers(folder, std::chrono::minutes(10), {}), 3u);
    for (const auto& entry : entries)
        EXPECT_EQ(!(folder / entry.name).exists(), entry.goes) << entry.name;
    // Releasing the claims is all that changes before the second removal, so the two files that
    // now go were spared by their claims alone.
    claims.clear();
    EXPECT_EQ(removeSaveLeftovers(folder, std::chrono::minutes(10), {}), 2u);
}

} // namespace
} // namespace zq::test
