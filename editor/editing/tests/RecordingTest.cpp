/*
 * Checks that sculpting can be recorded to a file and played back to the same voxels. The
 * fixture's tests take the whole path: the recorder collects commands while the form API edits a
 * layer, stop() writes them to the log directory, readRecordingFile() loads them, and
 * playRecording() runs them inside one undo group. Voxels are compared by fingerprint, after
 * settle() has let the pending work finish. The RecordingFile tests need no editor and check the
 * JSON text alone: round trips, defaults, and the refusal of damaged or huge files.
 */
#include "editor/document/forms/FormAPI.h"
#include "editor/editing/recording/Playback.h"
#include "editor/editing/recording/RecordingFile.h"
#include "editor/editing/recording/SculptRecorder.h"
#include "editor/editing/tests/EditorTest.h"
#include "editor/files/DocumentFiles.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/core/File.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/FileFault.h"
#include "tests/support/HeapUse.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <random>

namespace zq {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// With the surface update that follows the dabs, a recording of sculptDabs() has 21 commands.
constexpr int kDabs = 20;

// Shares one saved document path and the helpers that open, sculpt and play. The recorder, the log
// directory and the settings outlive a test, so the destructor resets them.
struct Recording : EditorTest {
    DocumentServices services{.layers = runtime.manager(), .jobs = asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Recorded/Ball.zelt"};

    ~Recording() override {
        // Comes before the deletion below, because stopping an active recorder can itself write a
        // recording. The result is dropped, as a test may end with nothing to write.
        if (sculptRecorder().isActive()) static_cast<void>(sculptRecorder().stop());
        // A recording left here would take a name that a later test expects to be free, and that
        // test would then get a numbered one.
        for (const Path& written : Path(PathRoot::LogDirectory).getFiles({{"*.zqrec"}}))
            written.deleteFile();
        settings::recentDocuments.set({});
        settings::lastDocumentDirectory.set({});
    }

    void open(const Path& path) {
        auto opened = editor.openDocument(path, services);
        ASSERT_TRUE(opened) << opened.error().text();
        // The layers load asynchronously, so they are awaited before a caller takes a fingerprint.
        // The assertions leave just this helper when they fail, not the test that called it.
        ASSERT_TRUE(waitAndGet(std::move(opened->layers)));
        settle();
    }

    /// The only layer of the scene.
    NodeRef layer() {
        // Stays null when the scene has no layer. With several, the last one visited would win,
        // hence the need for a single layer.
        NodeRef found;
        graph.visitThroughLinks(graph.root(), [&](NodeRef node) {
            if (graph.type(node) == NodeType::Layer) found = node;
        });
        return found;
    }

    uint64_t fingerprintOf(NodeRef node) const { return test::fingerprint(stateOf(node).blocks); }

    /// Plays the commands in a "Playback" step and waits for them; the time that each took.
    std::vector<uint64_t> play(const std::vector<SculptCommand>& commands) {
        // Optional so that the future can be filled inside the block and read after it. The group
        // has to close at the end of the block, before settle(), to make playback one finished
        // undo step.
        std::optional<Future<std::vector<uint64_t>>> times;
        {
            std::optional<EditorXaGroup> playback = EditorXaGroup::open(editor, "Playback");
            times = playRecording(graph, commands, &*playback);
        }
        settle();
        return times->get();
    }

    /// Small spheres along a line through the ball, each dab a step of its own, then the surface.
    void sculptDabs(NodeRef node) {
        // Positions and radius are fractions of the layer's resolution, so the dabs hit the same
        // part of the ball at any resolution.
        const float resolution = stateOf(node).resolution;
        for (int dab = 0; dab < kDabs; ++dab) {
            // Opened and closed within each turn of the loop, which makes every dab an undo step
            // of its own.
            std::optional<EditorXaGroup> group = step("Dab");
            const FormAPI form = editor.getFormAPI(group, node);
            // x runs from -0.2 for dab 0 to 0.18 for dab 19, while z cycles through 0, 0.01 and
            // 0.02. Neighbouring dabs therefore overlap, being 0.06 in radius.
            const Vec3 centre(0.02f * float(dab) - 0.2f, 0.25f, 0.01f * float(dab % 3));
            form.addMorvane({.shape = SdFunction::makeSphere(0.06f * resolution),
                             .pose = Pose::fromPosition(centre * resolution),
                             .color = {0.2f, 0.6f, 0.9f}});
        }
        editor.getFormAPI(step("Surface"), node).updateSurface();
        settle();
    }
};

TEST_F(Recording, DabsReplayedOnTheReopenedSceneGiveTheSameVoxelsInOneUndoStep) {
    addSphere();
    // Saved and opened again at once, so that the first fingerprint is taken of the scene as
    // loaded, the same state that playback will start from.
    ASSERT_TRUE(editor.saveDocument(file, services));
    open(file);
    const uint64_t before = fingerprintOf(layer());

    sculptRecorder().start(file);
    sculptDabs(layer());
    EXPECT_EQ(sculptRecorder().commandCount(), size_t{kDabs + 1});
    const ResultOf<Path> written = sculptRecorder().stop();
    ASSERT_TRUE(written) << written.error().text();
    // The recording takes the document's name with its own extension: Ball.zelt gives Ball.zqrec.
    EXPECT_EQ(*written, Path(PathRoot::LogDirectory, "Ball.zqrec"));
    const uint64_t sculpted = fingerprintOf(layer());
    // Without a change here, the comparison after playback would hold even if playback did
    // nothing.
    ASSERT_NE(sculpted, before);

    // Compact, with the keys of every object in byte order.
    const std::string text = written->open()->readAll();
    // Byte order puts "commands" before "scene", "impl" before "varianttype" and "col" first in
    // the command. The long number is the float 0.2 written with the digits of a double.
    EXPECT_THAT(text, StartsWith(R"({"commands":[{"impl":{"col":[0.20000000298023224,)"));
    EXPECT_THAT(text, HasSubstr(R"("varianttype":"UpdateSurface"}],"scene":")"));
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // Drops the sculpting, which was never saved, and brings back the state from before the
    // recording. The layer is looked up anew afterwards, as the graph has been loaded again.
    open(file);
    ASSERT_EQ(fingerprintOf(layer()), before);
    const ResultOf<SculptRecording> recording = readRecordingFile(*written);
    ASSERT_TRUE(recording) << recording.error().text();
    EXPECT_EQ(recording->scene.toString(), file.toString());

    test::LogCapture log;
    const size_t steps = editor.undoStack().size();
    std::optional<Future<std::vector<uint64_t>>> times;
    {
        std::optional<EditorXaGroup> playback = EditorXaGroup::open(editor, "Playback");
        ASSERT_TRUE(playback);
        times = playRecording(graph, recording->commands, &*playback);
    }
    settle();
    // settle() must have completed playback, so the get() below does not have to wait.
    ASSERT_TRUE(times->isReady());
    const std::vector<uint64_t> ticks = times->get();
    logSculptPlaybackTimes(ticks);
    EXPECT_EQ(fingerprintOf(layer()), sculpted);
    EXPECT_EQ(log.count("Op "), kDabs + 1);
    // One line for each of the 21 commands: the recording holds no copy, so each command keeps the
    // node it was recorded on.
    EXPECT_EQ(log.count("unsubstituted"), kDabs + 1);
    EXPECT_EQ(log.count("substituted by"), 0);
    // A time of 0 is what a command that was left out reports, so each one above 0 shows that its
    // command ran.
    for (const uint64_t tick : ticks)
        EXPECT_GT(tick, 0u);

    // All 21 commands share the one group, so a single undo takes the layer back to its loaded
    // state.
    EXPECT_EQ(editor.undoStack().size(), steps + 1);
    editor.undo();
    settle();
    EXPECT_EQ(fingerprintOf(layer()), before);
}

TEST_F(Recording, UntitledScenesRecordUnderNumberedNamesAndAnEmptyStopWritesNothing) {
    const NodeRef ball = addSphere();
    SculptRecorder& recorder = sculptRecorder();
    recorder.start({});
    // With no commands recorded, stop() succeeds with an empty path and still ends the recording.
    ASSERT_EQ(sculptRecorder().stop().value(), Path());
    EXPECT_FALSE(recorder.isActive());

    // The first name has no number. Each pass leaves its file in place, so the next one finds the
    // name taken and moves on: plain, then 000, then 001.
    for (const char* name : {"sculptrec.zqrec", "sculptrec 000.zqrec", "sculptrec 001.zqrec"}) {
        recorder.start({});
        sculptSphere(step(), ball, {0.1f, 0, 0}, 0.1f);
        const ResultOf<Path> written = sculptRecorder().stop();
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, Path(PathRoot::LogDirectory, name));
        const std::string text = written->open()->readAll();
        // An untitled scene is written as an empty string, and its key comes last in the file.
        EXPECT_THAT(text, testing::EndsWith(R"("scene":""})"));
    }
}

TEST_F(Recording, AStopThatCannotWriteKeepsTheCommandsForTheNextStop) {
    const NodeRef ball = addSphere();
    SculptRecorder& recorder = sculptRecorder();
    const Path named(PathRoot::LogDirectory, "sculptrec.zqrec");
    int failures = 0;
    // Each pass raises the argument of the fault by one, and the loop ends at the first stop that
    // the fault does not strike. This moves the failure through the whole write.
    for (int passing = 0;; ++passing) {
        recorder.start({});
        editor.getFormAPI(step(), ball).updateSurface();
        bool struck = false;
        {
            // The fault lasts as long as this block, so the second stop() and the read below work
            // on files without it. Its outcome is copied to struck before it goes.
            const test::FileFault fault(test::FileFault::Kind::Once, passing);
            const ResultOf<Path> written = sculptRecorder().stop();
            struck = fault.struck();
            if (!written) {
                ++failures;
                // A failed stop leaves the recorder active with its one command, which is what
                // allows the same recording to be written by calling stop() again.
                EXPECT_TRUE(recorder.isActive());
                EXPECT_EQ(recorder.commandCount(), 1u);
                // Whatever a failed write left under the name is a whole recording.
                if (named.exists()) EXPECT_TRUE(readRecordingFile(named)) << passing;
            }
        }
        // Runs just after a failure; a first stop that succeeded has already ended the recording.
        if (recorder.isActive()) ASSERT_TRUE(sculptRecorder().stop());
        const ResultOf<SculptRecording> read = readRecordingFile(named);
        ASSERT_TRUE(read) << passing;
        EXPECT_EQ(read->commands.size(), 1u);
        // Clears the names, so that the next pass writes to the plain one again.
        for (const Path& written : Path(PathRoot::LogDirectory).getFiles({{"*.zqrec"}}))
            written.deleteFile();
        // Tests the fault and not the result of stop(), since a fault may strike without making
        // the stop fail.
        if (!struck) break;
    }
    // Guards against a loop in which no fault ever made a stop fail, as the checks on the kept
    // command would then not have run.
    EXPECT_GT(failures, 0);
}

/// One command of each kind, with values that a lost or swapped field would change.
std::vector<SculptCommand> everyKind() {
    // Has a rotation, an offset and a scale other than 1, so losing one of the three shows. Its
    // product with itself differs from it, which reveals two poses that changed places.
    const Pose pose{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {0.3f, -0.2f, 0.5f}, 2};
    const NodeRef node{7, 3};
    UnionCmd added;
    added.id = node;
    added.prim = SdFunction::makeTorus({0.4f, 0.3f}, 0.1f);
    added.path = {.spacing = 2, .prevSpaceFromOrigin = pose, .currSpaceFromOrigin = pose * pose};
    added.sym = {.mirror = true, .mirrorNormal = {0, 1, 0}, .radial = true, .radialAxis = {0, 0, 1}, .radialCount = 5};
    added.col = {0.1f, 0.2f, 0.3f};
    SubtractCmd erased;
    // Assigning through the base copies the fields that the three boolean kinds share, while the
    // command keeps its own kind.
    static_cast<BooleanCommand&>(erased) = added;
    IntersectCmd intersected;
    static_cast<BooleanCommand&>(intersected) = added;
    MoveToolState state;
    state.Deformers = {{pose, pose * pose}};
    state.ToolInnerOuterRadius = {0.1f, 0.3f};
    state.ToolShape = SurfaceDeformation::Shape::Capsule;
    state.ToolFalloffCurve = 2;
    SurfaceDeformation::Desc desc;
    desc.deformationMode = SurfaceDeformation::DeformationMode::Crease;
    desc.creaseDesc = {.additive = false, .heightScale = 0.25f};
    desc.deformerPoses = {pose};
    // The plane lives in a shared slot, not in the description itself, so it has to be filled for
    // the writer to have values to store.
    auto plane = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
    plane->set(SurfaceDeformation::AveragePlane{pose, {1, 2, 3}, {4, 5, 6}, {0, 0, 1}});
    desc.averagePlane = plane;
    CsgTreeCmd tree{.id = node};
    // The order is that of the variant's alternatives: one test expects each command's index() to
    // equal its position, and smallRecording() relies on the first four.
    return {added,
            erased,
            intersected,
            UpdateSurfaceCmd{node},
            CopyCmd{.sourceNi = node, .copyId = 4, .originalCopyId = {9, 1}},
            PaintCmd{.id = node,
                     .prim = {.sdfunction = SdFunction::makeSphere(0.3f), .spaceFromOrigin = pose},
                     .colSrgb = {0.9f, 0.1f, 0.5f},
                     .rate = 0.75f,
                     .hardness = 0.125f},
            SmoothCmd{.id = node,
                      .position = {1, 2, 3},
                      .radius = 4,
                      .strength = 0.5f,
                      .speedScalar = 0.25f,
                      .direction = SmoothUtils::Direction::Flatten,
                      .applyType = SmoothUtils::ApplyType::Connected},
            WarpCmd{.id = node, .state = state, .sceneFromInstance = pose},
            tree,
            SurfaceDeformationCmd{.id = node, .desc = desc, .sceneFromInstance = pose},
            UpdateSurfaceDerivedDataCmd{node}};
}

TEST(RecordingFile, EveryKindReadsBackAsItWasWritten) {
    const SculptRecording recording{.scene = Path(PathRoot::TempDirectory, "Ball.zelt"), .commands = everyKind()};
    const std::string text = recordingText(recording);
    const SculptRecording read = parseRecording(text);
    ASSERT_EQ(read.commands.size(), recording.commands.size());
    for (size_t index = 0; index < read.commands.size(); ++index)
        EXPECT_EQ(read.commands[index].index(), index);
    // Comparing the texts covers all written fields at once: a value that is lost or swapped while
    // reading would come out different when written again.
    EXPECT_EQ(recordingText(read), text);
    EXPECT_EQ(read.scene.toString(), recording.scene.toString());
    // The two surface updates differ only by their kind's name, and the smoothing has one radius.
    EXPECT_THAT(text, HasSubstr(R"({"impl":{"id":{"g":3,"i":7}},"varianttype":"UpdateSurface"})"));
    EXPECT_THAT(text, HasSubstr(R"({"impl":{"id":{"g":3,"i":7}},"varianttype":"UpdateSurfaceDerivedData"})"));
    EXPECT_THAT(text, HasSubstr(R"("position":[1.0,2.0,3.0],"radius":4.0,"speedScalar":0.25,"strength":0.5})"));
    EXPECT_THAT(text, HasSubstr(R"("creaseDesc":{"additive":false,"heightScale":0.25})"));
}

TEST(RecordingFile, ShapesKeepTheirFirstTwelveParametersAndAnUnknownKindNamesNoNode) {
    // The lower-case "union" is not a known kind, so its empty impl raises no error, although a
    // known kind is refused when a key is missing. The unknown key "future" is ignored.
    const SculptRecording recording = parseRecording(
        R"({"scene":"","commands":[{"varianttype":"union","impl":{}},
            {"varianttype":"UpdateSurface","impl":{"id":{"i":1,"g":2}},"future":1}]})");
    ASSERT_EQ(recording.commands.size(), 2u);
    // An unknown kind still takes its place in the list, as a command of the first alternative
    // with a null node, so the commands after it keep their positions.
    ASSERT_EQ(recording.commands[0].index(), 0u);
    EXPECT_TRUE(std::get<UnionCmd>(recording.commands[0]).id.isNull());
    EXPECT_TRUE(recording.scene.empty());

    const std::string paint = R"({"scene":"","commands":[{"varianttype":"Paint","impl":{"col_srgb":[1,1,1],
        "hardness":0,"rate":1,"id":{"i":1,"g":1},"prim":{"spaceFromOrigin":[[0,0,0],[1,0,0,0],1],
        "sdfunction":{"func":9,"bound":{"min":[-1,-1,-1],"max":[1,1,1]},"params":PARAMS}}}}]})";
    // Puts the given array in place of the word PARAMS in a copy of the text, then reads the shape
    // back from the single paint command.
    const auto shapeOf = [&](std::string_view params) {
        const std::string text = std::string(paint).replace(paint.find("PARAMS"), 6, params);
        return std::get<PaintCmd>(parseRecording(text).commands.at(0)).prim.sdfunction;
    };
    // Of 14 parameters the last two are dropped; of 10, as in the next check, the missing two
    // become 0.
    EXPECT_EQ(shapeOf("[1,2,3,4,5,6,7,8,9,10,11,12,13,14]").params, (SdParams{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(shapeOf("[1,2,3,4,5,6,7,8,9,10]").params, (SdParams{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it throws and does not
    // become infinity.
    EXPECT_THROW(shapeOf("[1e39]"), std::exception);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// A recording of one dab of each boolean kind and a surface update, on node {1, 1}.
std::string smallRecording() {
    std::vector<SculptCommand> commands = everyKind();
    // Keeps the union, the subtraction, the intersection and the surface update, which come first
    // in everyKind().
    commands.resize(4);
    return recordingText({.commands = std::move(commands)});
}

// Goes through a real file, so the tests see the error that readRecordingFile() returns and not an
// exception from the parser. Each call replaces the text of the last.
ResultOf<SculptRecording> readText(std::string_view text) {
    const Path path(PathRoot::TempDirectory, "Damaged/recording.zqrec");
    EXPECT_TRUE(replaceFile(path, text));
    return readRecordingFile(path);
}

TEST(RecordingFile, DamagedFilesAreRefusedWithTheirReason) {
    const std::string valid = smallRecording();
    // Changes the first match in a copy of the valid text. The check names a pattern that the
    // writer does not produce, so a case cannot pass on undamaged text.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = valid;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "parse"},
        {"truncated", valid.substr(0, valid.size() / 2), "parse"},
        {"not JSON", "sculpt recording", "parse"},
        {"commands not an array", R"({"commands":{},"scene":""})", "commands must be an array"},
        {"scene not a string", R"({"commands":[],"scene":3})", "scene must be a string"},
        {"kind not a string", R"({"commands":[{"impl":{},"varianttype":1}],"scene":""})", "varianttype"},
        {"missing key", replaced(R"("col":)", R"("colour":)"), "col"},
        {"number as a flag", replaced(R"("enablePlanarSymmetry":true)", R"("enablePlanarSymmetry":1)"), "boolean"},
        {"text as a number", replaced(R"("spacing":2)", R"("spacing":"2")"), "number"},
        {"negative slot", replaced(R"("i":7)", R"("i":-7)"), "range"},
        {"slot beyond 32 bits", replaced(R"("i":7)", R"("i":1e12)"), "range"},
        {"float overflow", replaced(R"("col":[0.10000000149011612)", R"("col":[1e39)"), "finite"},
        {"unknown shape", replaced(R"("func":5)", R"("func":77)"), "shape"},
        {"symmetry off the origin", replaced(R"("radialPointOnAxis":[0.0)", R"("radialPointOnAxis":[1.0)"), "origin"},
    };
    // Each reason is a fragment of the message, enough to show that the file was refused for the
    // intended cause and not for some other one.
    for (const auto& [name, text, reason] : cases) {
        const ResultOf<SculptRecording> read = readText(text);
        ASSERT_FALSE(read) << name;
        EXPECT_THAT(std::string(read.error().text()), HasSubstr(reason)) << name;
    }
    // The text that the cases start from does read, so their refusals come from the edits.
    ASSERT_TRUE(readText(valid));
}

TEST(RecordingFile, AFileTooLargeToParseIsRefusedUnreadInBoundedMemory) {
    // Room for a hundred million commands, in a file that holds no data.
    const Path path(PathRoot::TempDirectory, "Damaged/huge.zqrec");
    {
        const std::unique_ptr<File> file = path.open(OpenMode::ReadWrite);
        ASSERT_TRUE(file->writeAll("{"));
        // Seeks to byte 6,400,000,000 and writes one more character there, so the file gets its
        // size without that much data being written. The product needs 64 bits.
        ASSERT_TRUE(file->seek(SeekOrigin::Begin, int64_t{100'000'000} * 64));
        ASSERT_TRUE(file->writeAll("}"));
        ASSERT_TRUE(file->close());
    }
    // Taken once the file is closed, so the difference below belongs to the read alone. It may
    // grow by less than 1 MiB, which loading the text would far exceed.
    const uint64_t heap = test::heapBytesInUse();
    const ResultOf<SculptRecording> read = readRecordingFile(path);
    ASSERT_FALSE(read);
    EXPECT_THAT(std::string(read.error().text()), HasSubstr("too large"));
    EXPECT_LT(test::heapBytesInUse(), heap + (1u << 20));
    path.deleteFile();
}

TEST(RecordingFile, SeededDamageGivesAnErrorOrARecordingAndNothingElse) {
    const std::string valid = smallRecording();
    // A fixed seed gives the same 3000 damaged texts on every run, so a failure can be repeated.
    std::mt19937 random(46);
    const std::string replacements = R"({}[]":,-0123456789.eE truefalsnul\)";
    int refused = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text = valid;
        const int edits = 1 + int(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // The remainder needs a text that is not empty, which the refill after each edit
            // ensures.
            const size_t at = random() % text.size();
            switch (random() % 3) {
                case 0: text[at] = replacements[random() % replacements.size()]; break;
                // Removes 1 to 8 characters, or fewer at the end of the text, where erase() stops
                // by itself.
                case 1: text.erase(at, 1 + random() % 8); break;
                default: text.insert(at, 1, replacements[random() % replacements.size()]); break;
            }
            if (text.empty()) text = "{";
        }
        try {
            const SculptRecording read = parseRecording(text);
            // What reads is whole: it writes again and reads back the same.
            EXPECT_EQ(recordingText(parseRecording(recordingText(read))), recordingText(read)) << text;
        } catch (const std::exception&) {
            ++refused;
        }
    }
    // More than a third must be refused, which shows that the edits do real damage and that the
    // reader notices it.
    EXPECT_GT(refused, 1000);
}

TEST_F(Recording, CommandsOnNodesTheSceneLacksAreLeftOutAndTheOthersRun) {
    const NodeRef ball = addSphere();
    const uint64_t before = fingerprintOf(ball);
    UnionCmd dab;
    dab.prim = SdFunction::makeSphere(0.06f * stateOf(ball).resolution);
    dab.path.currSpaceFromOrigin = Pose::fromPosition(Vec3(0.25f, 0, 0) * stateOf(ball).resolution);
    const auto on = [&](NodeRef node) {
        UnionCmd command = dab;
        command.id = node;
        return command;
    };
    // The first three name a slot beyond the graph, no node at all, and the root, which is not a
    // layer. The fourth has the ball's slot with another generation and has to run.
    const std::vector<SculptCommand> commands = {on({1'000'000, 0}), on({}), on(graph.root()),
                                                 on({ball.index, ball.generation + 5}), UpdateSurfaceCmd{ball}};
    test::LogCapture log;
    const std::vector<uint64_t> ticks = play(commands);
    EXPECT_EQ(log.count("is left out"), 3);
    // A command that is left out keeps its place in the times with a 0, so the times still line up
    // with the commands.
    EXPECT_EQ(ticks[0] + ticks[1] + ticks[2], 0u);
    EXPECT_GT(ticks[3], 0u);
    // A recorded generation that the slot no longer has still names the slot's node.
    EXPECT_NE(fingerprintOf(ball), before);
}

TEST_F(Recording, ACommandOnTheNodeThatARecordedCopyMadeEditsTheCopyThatPlaybackMakes) {
    const NodeRef ball = addSphere();
    const uint64_t before = fingerprintOf(ball);
    // Stands for the node that the copy had when it was recorded. Playback makes a node of its own
    // and has to lead later commands from {9,1} to it.
    const NodeRef recordedCopy{9, 1};
    UnionCmd dab;
    dab.id = recordedCopy;
    dab.prim = SdFunction::makeSphere(0.06f * stateOf(ball).resolution);
    dab.path.currSpaceFromOrigin = Pose::fromPosition(Vec3(0.25f, 0, 0) * stateOf(ball).resolution);
    const std::vector<SculptCommand> commands = {CopyCmd{.sourceNi = ball, .copyId = 4, .originalCopyId = recordedCopy},
                                                 dab, UpdateSurfaceCmd{recordedCopy}};
    test::LogCapture log;
    const std::vector<uint64_t> ticks = play(commands);

    NodeRef copy;
    graph.visitThroughLinks(graph.root(), [&](NodeRef node) {
        // The scene began with the ball as its layer, so another layer can only be the copy made
        // by playback.
        if (graph.type(node) == NodeType::Layer && node != ball) copy = node;
    });
    ASSERT_TRUE(copy);
    EXPECT_EQ(log.count(fmt::format("Playback produced {{{},{}}}", copy.index, copy.generation)), 1);
    // The doubled braces print as single ones, giving text such as {12,1}. The dab and the surface
    // update are redirected, which makes two; the copy itself names the ball and counts as the one
    // unsubstituted.
    EXPECT_EQ(log.count(fmt::format("NodeIdx {{9,1}} substituted by {{{},{}}}", copy.index, copy.generation)), 2);
    EXPECT_EQ(log.count("unsubstituted"), 1);
    // The copy reports no time although it ran, so a 0 does not always mean that a command was
    // left out.
    EXPECT_EQ(ticks[0], 0u);
    EXPECT_GT(ticks[1], 0u);
    // The copy starts as the ball's voxels, so a fingerprint other than the ball's shows that the
    // dab reached it, while the ball stays as it was.
    EXPECT_NE(fingerprintOf(copy), before);
    EXPECT_EQ(fingerprintOf(ball), before);
}

} // namespace
} // namespace zq
