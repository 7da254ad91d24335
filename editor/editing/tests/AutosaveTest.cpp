/*
 * Checks when the editor writes an autosave, when it deletes one and what it tells the user if a
 * write fails. The Autosave fixture replaces the storage with small text files and the threads
 * with polled executors, so a test decides when a write runs and when its end reaches the main
 * thread. Most checks compare the node count in the file with that of the scene. One test leaves
 * the real storage in place to see what the document writer logs. The tests share the autosave
 * folder and the global settings, so they clear up what they leave there.
 */
#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/editing/tests/EditorTest.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/core/Clock.h"
#include "engine/core/File.h"
#include "engine/core/async/PolledExecutor.h"
#include "tests/support/LogCapture.h"

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <stdexcept>

namespace zq {
namespace {

using Type = EditorDocumentId::Type;
using OriginalType = AutosaveMetadata::OriginalDocumentType;

/// Autosave files of its own: the description on the first line, then the number of nodes written. A write that
/// fails logs as the document writer does.
struct FakeFiles {
    // Counts attempts: it is raised before a write throws or returns its failure.
    int writes = 0;
    std::optional<LocId> failure;
    /// What a write that throws throws.
    std::optional<std::string> thrown;

    // Reads the first line in the order that put() writes it. A file that is missing, empty or cut
    // short gives no metadata, and an untitled time of -1 stands for none. The root is read before
    // the path because both are needed to build a Path.
    static std::optional<AutosaveMetadata> read(const Path& file) {
        const std::optional<std::string> text = file.readAll();
        if (!text) return {};
        std::istringstream lines(*text);
        int32_t type = 0, root = 0;
        AutosaveMetadata metadata;
        std::string titled;
        int64_t untitled = -1;
        if (!(lines >> type >> metadata.saveTime >> root >> std::quoted(titled) >> untitled)) return {};
        metadata.type = OriginalType(type);
        if (!titled.empty()) metadata.titledPath = Path(PathRoot(root), titled);
        if (untitled >= 0) metadata.untitledTime = untitled;
        return metadata;
    }

    // The node count goes on a second line, which read() never reaches, so nodesIn() can look at
    // it separately. A failed assertion here leaves this function alone; the calling test goes on.
    static void put(const Path& file, const AutosaveMetadata& metadata, size_t nodes = 0) {
        const Path titled = metadata.titledPath.value_or(Path());
        const std::string text =
            fmt::format("{} {} {} \"{}\" {}\n{}\n", int32_t(metadata.type), metadata.saveTime, int32_t(titled.root()),
                        titled.relative(), metadata.untitledTime.value_or(-1), nodes);
        const auto written = file.open(OpenMode::Write);
        ASSERT_TRUE(written && written->writeAll(text) && written->close());
    }

    // Skips the description and takes the number after it. A missing file gives 0, which differs
    // from the count of a scene that holds nodes.
    static size_t nodesIn(const Path& file) {
        std::istringstream lines(file.readAll().value_or(""));
        std::string description;
        size_t nodes = 0;
        std::getline(lines, description);
        lines >> nodes;
        return nodes;
    }

    // The write refers to this object, so a test can set failure or thrown after the storage is
    // handed to the editor and the next write obeys it. If both are set, the exception wins.
    AutosaveStorage storage() {
        return {.readMetadata = read,
                .write = [this](const NodeGraphCheckpoint& snapshot, const Path& file, const AutosaveMetadata& metadata,
                                Executor&) -> Result {
                    ++writes;
                    if (thrown) throw std::runtime_error(*thrown);
                    if (failure) {
                        logWarning("Autosave failed: {}", failure->text());
                        return *failure;
                    }
                    put(file, metadata, snapshot.count());
                    return {};
                }};
    }
};

struct Autosave : EditorTest {
    /// A write that is dropped unrun still ends on the main thread, which must outlive the others.
    PolledExecutor mainThread, serial, pool;
    FakeFiles files;

    Autosave() {
        editor.autosaveStorage = files.storage();
        // put() opens its file for writing in this folder, so the folder has to be there before
        // the first autosave.
        autosaveFolder().createDirectory();
    }
    ~Autosave() override {
        // The folder outlives the fixture. A file left in it would be listed, or counted among the
        // youngest, by a later test.
        for (const Path& file : autosaveFolder().listFiles())
            file.deleteFile();
    }

    bool autosave() { return autosaveIfNeeded(editor, pool, serial, mainThread); }
    /// The write, and its end on the main thread.
    void finishWrite() {
        // Goes round until neither executor had anything to run. The main thread is drained when
        // the pool had nothing, so the end of a write runs after the write itself. Tests that need
        // the moment between the two drain the pool alone.
        while (pool.drain() || mainThread.drain()) {
        }
    }
    Path file() const { return makeAutosavePath(editor.documentId()); }
    // Counts in the same way as the write does, through a captured checkpoint, so the two numbers
    // can be compared directly.
    size_t nodesInScene() const { return NodeGraphCheckpoint::capture(graph)->count(); }
};

TEST_F(Autosave, EachNewStepAtTheTopIsWrittenOnceAndABurstOnlyAsItEnds) {
    EXPECT_FALSE(autosave()) << "a new document has no step";
    addEmptyLayer();
    ASSERT_TRUE(autosave());
    EXPECT_FALSE(autosave()) << "while it is being written";
    finishWrite();
    EXPECT_EQ(FakeFiles::nodesIn(file()), nodesInScene());

    // Ten edits while the write is held up.
    addEmptyLayer();
    ASSERT_TRUE(autosave());
    // While a write is under way, a new edit starts no other and queues none. The edits are picked
    // up together by the first call after the write has ended.
    for (int edit = 0; edit < 10; ++edit) {
        addEmptyLayer();
        EXPECT_FALSE(autosave());
    }
    finishWrite();
    EXPECT_TRUE(autosave());
    finishWrite();
    EXPECT_FALSE(autosave());
    // The three are the first layer, the layer whose write was held up, and one write for the ten
    // edits made meanwhile.
    EXPECT_EQ(files.writes, 3);
    EXPECT_EQ(FakeFiles::nodesIn(file()), nodesInScene());

    const size_t newest = nodesInScene();
    editor.undo();
    EXPECT_FALSE(autosave()) << "what can be redone is not at the top";
    editor.redo();
    EXPECT_FALSE(autosave()) << "it was looked at already";
    editor.undo();
    addEmptyLayer();
    EXPECT_TRUE(autosave());
    finishWrite();
    EXPECT_EQ(files.writes, 4);
    // Undo takes one layer away and the new edit adds one, so the count equals the earlier newest.
    // The fourth write is what shows that the new step was noticed although the scene is as large
    // as before.
    EXPECT_EQ(FakeFiles::nodesIn(file()), newest);
}

TEST_F(Autosave, WithoutHistoryEachEditIsStillWrittenOnce) {
    // With no budget the undo stack stays empty, so a new edit can't be recognised by a step at
    // its top. Each edit must still lead to one write, and a call without an edit to none.
    restartWithUndoBudget(0);
    addEmptyLayer();
    ASSERT_EQ(editor.undoStack().size(), 0u);
    ASSERT_TRUE(autosave());
    finishWrite();
    EXPECT_FALSE(autosave());
    EXPECT_EQ(FakeFiles::nodesIn(file()), nodesInScene());
    addEmptyLayer();
    EXPECT_TRUE(autosave());
    finishWrite();
    EXPECT_EQ(FakeFiles::nodesIn(file()), nodesInScene());
    EXPECT_EQ(files.writes, 2);
}

TEST_F(Autosave, AGroupOfStepsIsWrittenAsItsLastOneLeavesIt) {
    {
        // The outer step stays open until the closing brace, so both layers belong to it. The
        // autosave is asked for once it has closed and must hold both.
        auto outer = step("Outer");
        addEmptyLayer();
        addEmptyLayer();
    }
    ASSERT_TRUE(autosave());
    finishWrite();
    EXPECT_EQ(FakeFiles::nodesIn(file()), nodesInScene());
}

TEST_F(Autosave, LeavingADocumentDeletesItsAutosaveUnlessItIsStillBeingWritten) {
    // Untitled documents of the same minute share a file.
    ManualClock clock;
    // The clock moves on before each document is made, so that a new one never takes over the file
    // whose deletion is being checked.
    const auto newDocument = [&] {
        clock.advance(60);
        editor.newDocument();
    };
    newDocument();
    addEmptyLayer();
    autosave();
    finishWrite();
    const Path untitled = file();
    ASSERT_TRUE(untitled.isFile());
    newDocument();
    EXPECT_FALSE(untitled.isFile());

    addEmptyLayer();
    autosave();
    // Draining the pool alone puts the file on disk but leaves the end of the write waiting for
    // the main thread. To the editor the write is still in flight when newDocument() comes, and so
    // the file is left in place.
    pool.drain();
    const Path written = file();
    newDocument();
    finishWrite();
    EXPECT_TRUE(written.isFile()) << "a write was in flight";

    // A recovered document keeps its file when it is left.
    editor.setDocumentId(EditorDocumentId::fromPath(written, FakeFiles::read));
    // A document opened from an autosave goes on using that same file instead of getting another
    // one.
    EXPECT_EQ(file(), written);
    newDocument();
    EXPECT_TRUE(written.isFile());
    EXPECT_EQ(settings::currentDocument.get(), editor.documentId());
}

TEST_F(Autosave, SavingOrReopeningADocumentAtItsOwnFileDeletesItsAutosaveButRecoveringItKeepsIt) {
    const EditorDocumentId dragon =
        EditorDocumentId::fromPath(Path(PathRoot::TempDirectory, "Art/Dragon.zelt"), FakeFiles::read);
    // Makes the document current, edits it and completes one write. The path is returned while
    // that document is still current, as file() follows the current document.
    const auto autosaved = [&] {
        editor.setDocumentId(dragon);
        addEmptyLayer();
        autosave();
        finishWrite();
        return file();
    };

    // As a save to the same file, or opening it again, leaves it: the file holds the work, and a later run has nothing
    // to offer.
    Path written = autosaved();
    ASSERT_TRUE(written.isFile());
    // Setting the identity that the document already has counts as leaving it, so the autosave
    // goes.
    editor.setDocumentId(dragon);
    EXPECT_FALSE(written.isFile());
    EXPECT_EQ(settings::currentDocument.get(), dragon);

    // Opening the autosave itself keeps the file that it is read from.
    written = autosaved();
    editor.setDocumentId(EditorDocumentId::fromPath(written, FakeFiles::read));
    EXPECT_EQ(editor.documentId().type, Type::Autosave);
    EXPECT_TRUE(written.isFile());
}

TEST_F(Autosave, ADocumentWhosePathDiffersOnlyInCaseLeavesTheOthersAutosaveAlone) {
    const EditorDocumentId upper =
        EditorDocumentId::fromPath(Path(PathRoot::TempDirectory, "Art/Dragon.zelt"), FakeFiles::read);
    const EditorDocumentId lower =
        EditorDocumentId::fromPath(Path(PathRoot::TempDirectory, "art/Dragon.zelt"), FakeFiles::read);
    const Path shared = makeAutosavePath(upper);
    // The test rests on both spellings leading to one autosave file. If they didn't, the file
    // would survive without having been spared.
    ASSERT_EQ(shared, makeAutosavePath(lower));
    // What a run that ended abnormally left of the other one.
    const AutosaveMetadata ofUpper{.saveTime = std::chrono::system_clock::to_time_t(Clock::wallTime()),
                                   .type = OriginalType::Titled,
                                   .titledPath = upper.titledPath};
    // Seven nodes serve as a mark: together with the metadata they show below that the file wasn't
    // replaced.
    FakeFiles::put(shared, ofUpper, 7);

    editor.setDocumentId(lower);
    addEmptyLayer();
    // A write does start for the second document. Even so, after it has ended and the document has
    // been left, the shared file still has the first one's description and its seven nodes.
    EXPECT_TRUE(autosave());
    finishWrite();
    editor.newDocument();
    EXPECT_EQ(FakeFiles::read(shared), ofUpper);
    EXPECT_EQ(FakeFiles::nodesIn(shared), 7u);

    // Leaving the document that the metadata names does delete the file, so it was ownership that
    // protected it before.
    editor.setDocumentId(upper);
    editor.newDocument();
    EXPECT_FALSE(shared.isFile());
}

TEST_F(Autosave, AFailureIsLoggedEachTimeAndShownOnce) {
    files.failure = LocId::literal("disk full");
    const test::LogCapture log(LogLevel::Warning);
    for (int edit = 0; edit < 2; ++edit) {
        addEmptyLayer();
        autosave();
        finishWrite();
    }
    addEmptyLayer();
    // This third autosave is started but not finished, so two writes have failed so far: two lines
    // in the log, but one toast for both.
    autosave();
    EXPECT_EQ(log.count("Autosave failed: disk full"), 2);
    ASSERT_EQ(hooks.toasts.size(), 1u);
    EXPECT_THAT(hooks.toasts[0].text(), testing::HasSubstr("disk full"));
}

TEST_F(Autosave, TheToastGivesTheFailureAsASentenceOfItsOwn) {
    // This failure's text already consists of whole sentences, so it stands between the toast's
    // own two as it is, with no second full stop.
    files.failure = LocId::format("Error.CannotWrite_s", "/scenes/asave.zelt");
    addEmptyLayer();
    autosave();
    finishWrite();
    addEmptyLayer();
    autosave();
    ASSERT_EQ(hooks.toasts.size(), 1u);
    EXPECT_STREQ(hooks.toasts[0].text(),
                 "Your work could not be autosaved. Could not write /scenes/asave.zelt. Check that the disk has room "
                 "and that you may write there. Save it to keep it safe.");
}

// The text of an exception is no sentence: it is ended as one.
TEST_F(Autosave, TheToastEndsTheTextOfAWriteThatThrewAsASentence) {
    // The text has no full stop of its own; the expected toast has one after "device", before its
    // closing sentence starts.
    files.thrown = "No space left on device";
    addEmptyLayer();
    autosave();
    {
        const test::LogCapture log(LogLevel::Warning);
        finishWrite();
        addEmptyLayer();
        autosave();
    }
    ASSERT_EQ(hooks.toasts.size(), 1u);
    EXPECT_STREQ(hooks.toasts[0].text(),
                 "Your work could not be autosaved. No space left on device. Save it to keep it safe.");
}

// The fixture here keeps the editor's own storage, so the real document writer runs and all three
// executors have to be drained. One line in total means that the code which receives the failure
// doesn't log it a second time.
TEST(AutosaveToDisk, AWriteThatFailsIsLoggedOnceByTheDocumentWriter) {
    test::EditorFixture fixture;
    PolledExecutor mainThread, serial, pool;
    // A file where the folder should be: nothing can be written into it.
    autosaveFolder().remove();
    autosaveFolder().parent().createDirectory();
    ASSERT_TRUE(autosaveFolder().open(OpenMode::Write));
    const test::LogCapture log(LogLevel::Warning);
    fixture.editor.addLayer(fixture.step("Add Layer"), {});
    ASSERT_TRUE(autosaveIfNeeded(fixture.editor, pool, serial, mainThread));
    while (pool.drain() || serial.drain() || mainThread.drain()) {
    }
    EXPECT_EQ(log.count("Autosave failed"), 1) << fmt::format("{}", fmt::join(log.lines(), "\n"));
    // The file stands where the folder belongs, so it has to go before another test can create the
    // folder.
    autosaveFolder().deleteFile();
}

TEST_F(Autosave, TheFolderKeepsTheTenYoungestWithinSixtyDaysAndNoLeftovers) {
    const int64_t now = std::chrono::system_clock::to_time_t(Clock::wallTime());
    constexpr int64_t kDay = 24 * 3600;
    // The age does double duty: it sets the save time and serves as the untitled time, which needs
    // no particular value here.
    const auto put = [&](std::string name, int64_t age) {
        FakeFiles::put(autosaveFolder() / name,
                       {.saveTime = now - age, .type = OriginalType::Untitled, .untitledTime = age});
    };
    const auto names = [] {
        std::vector<std::string> names;
        for (const Path& file : autosaveFolder().listFiles())
            names.push_back(file.filename());
        return names;
    };

    // Number 00 is 11 days old and number 10 is one day old. All are well within the limit of age,
    // so the limit of ten alone removes a file, the oldest, and 01 comes first.
    for (int i = 0; i < 11; ++i)
        put(fmt::format("asave-{:02} young.zelt", i), (11 - i) * kDay);
    AutosaveDb::listAutosaves(FakeFiles::read).prune(AutosaveDb::kMaxAgeSeconds);
    EXPECT_EQ(names().size(), 10u);
    EXPECT_EQ(names().front(), "asave-01 young.zelt");
    for (const Path& file : autosaveFolder().listFiles())
        file.deleteFile();

    put("asave-a.zelt", 61 * kDay);
    // Five seconds short of the limit, so that the time the test itself takes doesn't push the
    // file over it.
    put("asave-b.zelt", 60 * kDay - 5);
    put("asave-c.zelt", 90 * kDay);
    (autosaveFolder() / "asave-damaged.zelt").open(OpenMode::Write);
    (autosaveFolder() / "asave-d.zelt.tmp").open(OpenMode::Write);
    (autosaveFolder() / "interrupted.tmp").createDirectory();
    const AutosaveDb db = AutosaveDb::listAutosaves(FakeFiles::read);
    // The damaged file has no readable metadata and the other two are leftovers, so none of them
    // is an entry. Entries run from the oldest, here the one of 90 days.
    ASSERT_EQ(db.entries().size(), 3u);
    EXPECT_EQ(db.entries().front().path.filename(), "asave-c.zelt");
    AutosaveDb(db).prune(AutosaveDb::kMaxAgeSeconds);
    // The files of 61 and 90 days and both leftovers are gone. The damaged one is kept under a new
    // name, and the listing after this doesn't count it as an entry.
    EXPECT_EQ(names(), (std::vector<std::string>{"asave-b.zelt", "old-asave-damaged.zelt"}));
    EXPECT_TRUE(autosaveFolder().getSubdirectories().empty());
    EXPECT_EQ(AutosaveDb::listAutosaves(FakeFiles::read).entries().size(), 1u);
}

TEST_F(Autosave, TheSaveFolderIsTheLastTitledDocumentsAsLongAsItExists) {
    const Path art(PathRoot::TempDirectory, "Art");
    ASSERT_TRUE(art.createDirectory());
    EXPECT_EQ(editor.getTitledPath(), Path());
    editor.setDocumentId(EditorDocumentId::fromPath(art / "Dragon.zelt", FakeFiles::read));
    EXPECT_EQ(editor.getTitledPath(), art / "Dragon.zelt");
    EXPECT_EQ(editor.getSaveFolder(), art);
    EXPECT_EQ(settings::lastDocumentDirectory.get(), art.toString());
    EXPECT_EQ(settings::recentDocuments.get().front(), (art / "Dragon.zelt").toString());

    editor.newDocument();
    EXPECT_EQ(editor.getSaveFolder(), art) << "an untitled document keeps the folder";
    art.deleteDirectory();
    EXPECT_EQ(editor.getSaveFolder(), defaultSaveFolder());
    EXPECT_TRUE(defaultSaveFolder().isDirectory());
    // Settings are global, so the path of the deleted folder is taken out again for the tests that
    // follow.
    settings::recentDocuments.set({});
    settings::lastDocumentDirectory.set({});
}

} // namespace
} // namespace zq
