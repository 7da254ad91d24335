/*
 * Saves a document over a target that something else has changed since it was last read, and
 * checks that the save is refused, that what lies there is kept, and that the save goes through
 * once it is allowed. The fixture's Editor carries the stamp of the file it last saw, hands it to
 * the save as the expected state, and takes the written stamp in its place on success. The tests
 * cover a second editor, a link or a rewrite in place, a new document whose name was taken, and
 * changes to permissions, names and folders.
 */
#include "editor/files/tests/DocumentFilesTest.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace zq::test {
namespace {

namespace fs = std::filesystem;

/// Two editors with one document open, each with its own record of the file: what it last read or wrote there.
struct ChangedTarget : testing::Test, DocumentScene {
    const Path folder = *Path::createTempDirectory("changed");
    const Path shared = folder / "Shared.zelt";

    struct Editor {
        DocumentServices services;
        std::optional<DocumentStamp> seen;

        Result save(const NodeGraphCheckpoint& scene, const Path& target) {
            // A copy of the services takes the two pointers, since they point at data of this call
            // and this editor and must not stay behind in the member. An unset stamp gives a null
            // expected, which is how a test lets a save replace whatever is there.
            DocumentServices guarded = services;
            std::optional<DocumentStamp> written;
            guarded.expected = seen ? &*seen : nullptr;
            guarded.written = &written;
            TRY(scene.save(target, guarded));
            // Reached only when the save succeeded, as TRY returns early otherwise. A refused save
            // therefore leaves the old stamp, and a retry is judged against the same state.
            seen = written;
            return {};
        }
    };

    Editor opened(const Path& document) { return {.services = services, .seen = stampOf(document)}; }
};

TEST_F(ChangedTarget, OfTwoEditorsOnOneFileTheSecondToSaveIsStoppedAndTheFirstsWorkStays) {
    for (const std::string name : {"Shared.zelt", "Shared.vrio"}) {
        SCOPED_TRACE(name);
        const Path target = folder / name;
        ASSERT_TRUE(save(target).ok());
        Editor first = opened(target), second = opened(target);

        add(NodeType::Group);
        const auto firstScene = snapshot();
        ASSERT_TRUE(first.save(*firstScene, target).ok());
        const auto firstText = subfileText(target, "scene.json");

        add(NodeType::Camera);
        const auto secondScene = snapshot();
        const Result refused = second.save(*secondScene, target);
        ASSERT_FALSE(refused.ok());
        EXPECT_STREQ(refused.error().id(), "File.ChangedOnDisk_s");
        EXPECT_EQ(subfileText(target, "scene.json"), firstText);
        // A .vrio target is itself a folder and counts as one subdirectory, while a .zelt target
        // counts as none: 0 + 1 equals true, 0 + 0 equals false. A temporary file or folder left
        // behind would break the equality.
        EXPECT_EQ(folder.listFiles("*.tmp").size() + folder.getSubdirectories(true).size(), name.ends_with("vrio"));

        // The first goes on saving over what it wrote itself; the second replaces it once told to.
        ASSERT_TRUE(first.save(*firstScene, target).ok());
        second.seen.reset();
        ASSERT_TRUE(second.save(*secondScene, target).ok());
        EXPECT_EQ(open(target)->count(), secondScene->count());
        // The second editor's write has made the first one's stamp stale, so the roles are now
        // reversed.
        EXPECT_FALSE(first.save(*firstScene, target).ok());
    }
}

TEST_F(ChangedTarget, AFileWrittenInPlaceOrReplacedByALinkIsAskedAboutAndWhatItLeadsToIsKept) {
    ASSERT_TRUE(save(shared).ok());
    const Path other = folder / "Other.zelt";
    add(NodeType::Group);
    ASSERT_TRUE(save(other).ok());
    const auto otherText = subfileText(other, "scene.json");

    Editor editor = opened(shared);
    ASSERT_TRUE(fs::remove(shared.toString()));
    fs::create_symlink(other.toString(), shared.toString());
    const Result refused = editor.save(*snapshot(), shared);
    ASSERT_FALSE(refused.ok());
    EXPECT_STREQ(refused.error().id(), "File.ChangedOnDisk_s");
    EXPECT_EQ(subfileText(other, "scene.json"), otherText);
    EXPECT_TRUE(fs::is_symlink(shared.toString()));

    // Another program that rewrites the file where it is, keeping its size.
    const Path notes = folder / "Notes.zelt";
    ASSERT_TRUE(save(notes).ok());
    Editor reader = opened(notes);
    const auto bytes = notes.readAll();
    // The byte written below equals the one already there, so size and content stay the same.
    // Setting the time two seconds ahead makes the change visible even where the file system keeps
    // coarse times.
    const auto later = fs::last_write_time(notes.toString()) + std::chrono::seconds(2);
    {
        // Opening with in and out together keeps the existing bytes; out alone would truncate the
        // file.
        std::ofstream rewrite(notes.toString(), std::ios::binary | std::ios::in | std::ios::out);
        rewrite.seekp(0);
        rewrite.write(bytes->data(), 1);
    }
    fs::last_write_time(notes.toString(), later);
    EXPECT_STREQ(reader.save(*snapshot(), notes).error().id(), "File.ChangedOnDisk_s");

    // A file that is gone loses nothing by being written anew.
    Editor gone = opened(other);
    ASSERT_TRUE(other.remove());
    EXPECT_TRUE(gone.save(*snapshot(), other).ok());
}

TEST_F(ChangedTarget, AFileThatComesWhereOnlyANewDocumentWasToGoStaysAndTheNewOneWaitsBesideIt) {
    for (const std::string name : {"Picked.zelt", "Picked.vrio"}) {
        SCOPED_TRACE(name);
        const Path target = folder / name;
        // Another program's file, made at the name after it was picked as free.
        ASSERT_TRUE(save(target).ok());
        const auto theirs = subfileText(target, "scene.json");

        add(NodeType::Camera);
        const auto scene = snapshot();
        DocumentServices onlyNew = services;
        onlyNew.onlyNewTarget = true;
        const Result refused = scene->save(target, onlyNew);
        ASSERT_FALSE(refused.ok());
        EXPECT_STREQ(refused.error().id(), "Error.CannotOverwriteFile2_ss");
        EXPECT_EQ(subfileText(target, "scene.json"), theirs);
        // The new document is whole where the message says it waits.
        const Path waiting = folder / (name + ".tmp");
        ASSERT_TRUE(waiting.exists());
        EXPECT_NE(std::string(refused.error().text()).find(waiting.filename()), std::string::npos)
            << refused.error().text();
        EXPECT_EQ(open(waiting)->count(), scene->count());
        // For the .vrio name the waiting document is a folder, which needs a recursive removal.
        fs::remove_all(waiting.toString());

        // Where nothing came, the new document takes the name.
        fs::remove_all(target.toString());
        ASSERT_TRUE(scene->save(target, onlyNew).ok());
        EXPECT_EQ(open(target)->count(), scene->count());
    }
}

TEST_F(ChangedTarget, WhatTheUserDidToTheTargetStopsTheSaveUntilTheyAgreeAndWhatTheyAgreedToIsDone) {
    const Path home = folder / "Work";
    const Path target = home / "Scene.zelt";
    const Path otherName = folder / "Other name.zelt";
    const Path moved = folder / "Moved";
    std::optional<std::string> original;
    const struct {
        const char* what;
        std::function<void()> make;
        const char* asked;
        std::function<void()> check;
    } cases[] = {
        {"made read-only", [&] { fs::permissions(target.toString(), fs::perms(0444)); }, "File.ReadOnly_s",
         // It stays protected as the user left it.
         [&] { EXPECT_EQ(fs::status(target.toString()).permissions(), fs::perms(0444)); }},
        {"given another name", [&] { fs::create_hard_link(target.toString(), otherName.toString()); },
         "File.HardLinked_s",
         // As the user was told: the other name keeps the scene as it was.
         [&] { EXPECT_EQ(otherName.readAll(), original); }},
        {"its folder renamed", [&] { fs::rename(home.toString(), moved.toString()); }, "File.FolderGone_ss",
         [&] { EXPECT_EQ((moved / "Scene.zelt").readAll(), original); }},
    };
    for (const auto& [what, make, asked, check] : cases) {
        SCOPED_TRACE(what);
        // The cases share these names, so whatever the case before left, such as a read-only file
        // or a renamed folder, has to go first.
        for (const Path& made : {home, otherName, moved})
            fs::remove_all(made.toString());
        ASSERT_TRUE(home.createDirectory());
        ASSERT_TRUE(save(target).ok());
        original = target.readAll();
        Editor editor = opened(target);
        make();

        add(NodeType::Group);
        const Result refused = editor.save(*snapshot(), target);
        ASSERT_FALSE(refused.ok());
        EXPECT_STREQ(refused.error().id(), asked);
        // Once the folder was renamed the target does not exist, so reading it must give nothing;
        // in the other two cases the old bytes must still be there.
        EXPECT_EQ(target.readAll(), target.exists() ? original : std::nullopt) << "nothing was written";
        EXPECT_FALSE(fs::exists(home.toString()) && !fs::exists(target.toString())) << "nor a folder made";
        EXPECT_EQ(folder.listFiles("*.tmp", true).size(), 0u);

        // The refused save left the editor's stamp as it was, so this switch alone makes the
        // difference.
        editor.services.replaceAnyway = true;
        ASSERT_TRUE(editor.save(*snapshot(), target).ok());
        EXPECT_EQ(open(target)->count(), snapshot()->count());
        check();
    }
}

} // namespace
} // namespace zq::test
