/*
 * Saves a prepared scene into the temporary folder, opens it again and checks that nothing was
 * lost on the way. The fixture supplies the graph, its nodes, the images and the services. A test
 * changes the graph or a captured snapshot, writes it as a document or a bare folder, then
 * compares the reloaded snapshot, the text of single subfiles or the error. Voxels come from jobs
 * that run beside the test, so a comparison of them is valid only once these jobs have finished.
 * Failure tests refuse one file operation through a hook and look at what is left on disk.
 */
#include <filesystem>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "editor/files/writer/DocumentWriter.h"
#include "engine/mesh/Mesh.h"
#include "engine/platform/FileOperationHook.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <nlohmann/json.hpp>

namespace zq::test {

using namespace morvane::test;
namespace {

// GoogleTest builds a new fixture object for every test, so a test may delete nodes or rename them
// without restoring anything.
struct RoundTrip : testing::Test, DocumentScene {};

const BlockMap& blocksOf(const FormHandle& form) {
    return form->layer->publishedState()->blocks;
}

/// Every column that a document keeps, slot by slot; forms by their voxels and models by their meshes.
void expectSameScene(const NodeGraphCheckpoint& saved, const NodeGraphCheckpoint& loaded) {
    // The loop below indexes the loaded columns by the saved count, so a shorter loaded scene has
    // to stop here. An ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(saved.count(), loaded.count());
    EXPECT_EQ(loaded.root, saved.root);
    // Nodes are matched by slot number alone. A loader that renumbered them would fail here even
    // if the tree had the same shape.
    for (uint32_t slot = 0; slot < saved.count(); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(loaded.items[slot].type, saved.items[slot].type);
        EXPECT_EQ(loaded.parent[slot], saved.parent[slot]);
        EXPECT_EQ(loaded.firstChild[slot], saved.firstChild[slot]);
        EXPECT_EQ(loaded.nextSibling[slot], saved.nextSibling[slot]);
        EXPECT_EQ(loaded.prevSibling[slot], saved.prevSibling[slot]);
        EXPECT_EQ(loaded.linkTarget[slot], saved.linkTarget[slot]);
        EXPECT_EQ(loaded.linkCount[slot], saved.linkCount[slot]);
        EXPECT_EQ(loaded.hidden[slot], saved.hidden[slot]);
        EXPECT_EQ(loaded.csgParams[slot], saved.csgParams[slot]);
        EXPECT_EQ(loaded.expMaxBlendRadius[slot], saved.expMaxBlendRadius[slot]);
        EXPECT_EQ(loaded.sceneFromNode[slot], saved.sceneFromNode[slot]);
        EXPECT_EQ(loaded.nodeFromControl[slot], saved.nodeFromControl[slot]);
        EXPECT_EQ(loaded.symmetries[slot], saved.symmetries[slot]);
        EXPECT_EQ(loaded.repetitions[slot], saved.repetitions[slot]);
        EXPECT_EQ(loaded.locks[slot], saved.locks[slot]);
        EXPECT_EQ(loaded.primitive[slot].type, saved.primitive[slot].type);
        EXPECT_EQ(loaded.primitive[slot].params, saved.primitive[slot].params);
        EXPECT_EQ(loaded.primitiveColor[slot], saved.primitiveColor[slot]);
        EXPECT_EQ(loaded.camera[slot], saved.camera[slot]);
        EXPECT_STREQ(loaded.name[slot].text(), saved.name[slot].text());
        EXPECT_EQ(loaded.exportDetail[slot], saved.exportDetail[slot]);
        EXPECT_EQ(loaded.material[slot].slotNumber, saved.material[slot].slotNumber);
        // A missing record is reported by this line, and the guard below then keeps the field
        // comparisons from dereferencing null on either side.
        EXPECT_EQ(bool(loaded.assetRecord[slot]), bool(saved.assetRecord[slot]));
        if (saved.assetRecord[slot] && loaded.assetRecord[slot]) {
            EXPECT_EQ(loaded.assetRecord[slot]->assetDescription, saved.assetRecord[slot]->assetDescription);
            EXPECT_EQ(loaded.assetRecord[slot]->exportOptions, saved.assetRecord[slot]->exportOptions);
            EXPECT_EQ(loaded.assetRecord[slot]->isChosen, saved.assetRecord[slot]->isChosen);
        }
        // This must be an ASSERT: the block below tests only the saved form before it dereferences
        // the loaded one.
        ASSERT_EQ(bool(loaded.form[slot]), bool(saved.form[slot]));
        if (saved.form[slot]) {
            EXPECT_EQ(loaded.form[slot]->getVoxelSize(), saved.form[slot]->getVoxelSize());
            // A tree keeps only its density: its voxels are evaluated again.
            if (saved.items[slot].type != NodeType::DynamicCsgTree)
                EXPECT_EQ(loaded.form[slot]->isNew, saved.form[slot]->isNew);
            // Trees are compared too, so the voxels evaluated after loading must match those in
            // the saved snapshot.
            EXPECT_TRUE(sameDistances(blocksOf(loaded.form[slot]), blocksOf(saved.form[slot])));
        }
        ASSERT_EQ(bool(loaded.model[slot]), bool(saved.model[slot]));
        if (const ModelHandle& model = saved.model[slot]) {
            ASSERT_EQ(bool(loaded.model[slot]->mesh), bool(model->mesh));
            // Vertices are compared by value, since the loaded mesh is an object of its own. The
            // assertion above makes it certain that both meshes exist or neither does.
            if (model->mesh) EXPECT_EQ(loaded.model[slot]->mesh->data().vertices, model->mesh->data().vertices);
            // The bytes are compared, not the paths, because the loaded model may keep its file in
            // another place.
            EXPECT_EQ(loaded.model[slot]->usdzPath.readAll(), model->usdzPath.readAll());
        }
    }
    // Live images have no file, and are not saved; the others are numbered by their place.
    ASSERT_EQ(loaded.refArts.size(), 1u);
    // Index 0 is right on both sides only while the first image of the fixture is the one that has
    // a file.
    const RefArt& image = loaded.refArts[0];
    EXPECT_EQ(image.id, 0);
    EXPECT_EQ(image.parentFromLocal, saved.refArts[0].parentFromLocal);
    EXPECT_EQ(image.size, saved.refArts[0].size);
    EXPECT_EQ(image.pinToScene, saved.refArts[0].pinToScene);
    EXPECT_EQ(image.group, saved.refArts[0].group);
    // The capital letters matter: the extension is kept as the source file spelled it.
    EXPECT_EQ(image.file.extension(), ".PNG");
    EXPECT_EQ(image.file.readAll(), saved.refArts[0].file.readAll());

    const auto& savedMaterials = saved.materials->slots();
    const auto& loadedMaterials = loaded.materials->slots();
    ASSERT_EQ(loadedMaterials.size(), savedMaterials.size());
    // Materials are paired by position, so a changed order fails even when the same set comes
    // back.
    for (size_t index = 0; index < savedMaterials.size(); ++index) {
        EXPECT_STREQ(loadedMaterials[index].name.text(), savedMaterials[index].name.text());
        EXPECT_EQ(loadedMaterials[index].exportId, savedMaterials[index].exportId);
        EXPECT_EQ(loadedMaterials[index].diffuseColor, savedMaterials[index].diffuseColor);
        EXPECT_EQ(loadedMaterials[index].roughness, savedMaterials[index].roughness);
    }
}

TEST_F(RoundTrip, EveryKindOfNodeComesBackAsItWasSavedInEitherContainer) {
    const auto saved = snapshot();
    for (const char* name : {"Scene.zelt", "Scene.vrio"}) {
        SCOPED_TRACE(name);
        const Path target(PathRoot::TempDirectory, name);
        ASSERT_TRUE(saved->save(target, services).ok());
        // The same scene becomes a folder for .vrio and a single file for .zelt.
        EXPECT_EQ(target.isDirectory(), std::string_view(name).ends_with(".vrio"));
        auto opened = loadDocumentFile(target, services);
        ASSERT_TRUE(opened.ok());
        // Opening returns before the layers are read, so their result is awaited separately. It is
        // moved out because it can be taken only once.
        ASSERT_TRUE(waitAndGet(std::move(opened->layers)).ok());
        // Forms that are evaluated after loading need their jobs to end before any voxels are
        // compared.
        runtime.manager().waitUntilIdle();
        // The stage cannot be shown, and the user hears of it.
        ASSERT_EQ(opened->warnings.size(), 1u);
        EXPECT_STREQ(opened->warnings[0].id(), "File.ModelNotShown_d");
        const auto loaded = std::move(opened->snapshot);
        expectSameScene(*saved, *loaded);

        // Saving what was opened writes the same scene again, byte for byte.
        const Path again(PathRoot::TempDirectory, std::string("Again") + (name + 5));
        ASSERT_TRUE(loaded->save(again, services).ok());
        for (const char* subfile : {"scene.json", "materials.json", "1.usdz", "refart0.PNG"})
            EXPECT_EQ(subfileText(again, subfile), subfileText(target, subfile)) << subfile;
    }
}

// The blend range of a tree's sliders goes down to 2^-8 m; a range below a metre is stored as its negative exponent.
TEST_F(RoundTrip, ATreesBlendRangeComesBackAlsoBelowAMetre) {
    // The values lie on both sides of one metre: 2^-3 is 0.125 m, while 2^4 is 16 m and 2^10 is
    // 1024 m.
    for (const int32_t exponent : {-8, -3, 4, 10}) {
        SCOPED_TRACE(exponent);
        graph.setExpMaxBlendRadius(tree, exponent);
        const Path target(PathRoot::TempDirectory, "BlendRange.zelt");
        ASSERT_TRUE(snapshot()->save(target, services).ok());
        const auto loaded = open(target);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->expMaxBlendRadius[tree.index], exponent);
    }
}

// The writer takes the dense snapshots that a save makes. What it cannot store is refused before any subfile is
// written, so that the folder holds nothing that could pass for part of a document.
TEST_F(RoundTrip, TheWriterRefusesASnapshotThatItCannotStoreBeforeWritingAnything) {
    const uint32_t ballSlot = ball.index;
    const uint32_t groupSlot = group.index;
    // Deleting a node leaves a free slot in the graph. A capture that is not dense keeps it, which
    // makes the first case below.
    graph.deleteNode(camera);
    // The last field tells whether the refusal also raises an assertion, which has to be expected,
    // or only returns an error.
    const struct {
        const char* name;
        std::unique_ptr<NodeGraphCheckpoint> scene;
        std::string_view reason;
        bool reported;
    } cases[] = {
        {"free slots", NodeGraphCheckpoint::capture(graph, false, &images), "!sparse unsupported", true},
        {"variants",
         [&] {
             // This capture is dense, so it passes the check of the first case and the variant
             // link is the only thing left to refuse.
             auto dense = NodeGraphCheckpoint::capture(graph, true, &images);
             dense->nextVariant[ballSlot] = groupSlot;
             return dense;
         }(),
         "Variants are still in development, and cannot yet be saved to disk", false},
    };
    // Bound by reference because the scene is a unique_ptr and cannot be copied.
    for (const auto& [name, scene, reason, reported] : cases) {
        SCOPED_TRACE(name);
        const Path folder(PathRoot::TempDirectory, std::string("Refused ") + name);
        ASSERT_TRUE(folder.createDirectory());
        // The optional creates the expectation only for the case that asserts, and keeps it alive
        // until the end of this pass, so it covers the write below.
        std::optional<morvane::test::ExpectAssertion> noisy;
        if (reported) noisy.emplace(std::string(reason), 1);
        const Result written = writeDocumentFolder(*scene, folder, services);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().rawFormat(), reason);
        EXPECT_TRUE(std::filesystem::is_empty(folder.toString())) << "no subfile is written";
        ASSERT_TRUE(folder.remove());
    }
}

TEST_F(RoundTrip, AControlPoseOutsideAnArrayIsWrittenWithAWarning) {
    auto scene = NodeGraphCheckpoint::capture(graph, true, &images);
    // The pose is set in the captured snapshot, on a node that is not an array. The graph itself
    // stays as it was.
    scene->nodeFromControl[ball.index] = Pose::fromPosition({0, 0, 1});
    const Path folder(PathRoot::TempDirectory, "Control pose");
    ASSERT_TRUE(folder.createDirectory());
    // The capture must exist before the write, or the warning would be missed.
    const morvane::test::LogCapture log;
    ASSERT_TRUE(writeDocumentFolder(*scene, folder, services).ok());
    EXPECT_EQ(log.count("Non-ArrayRepeater has control pose"), 1);
    EXPECT_TRUE((folder / "scene.json").exists());
    ASSERT_TRUE(folder.remove());
}

TEST_F(RoundTrip, TheSchemaNumbersSayWhatAReaderNeeds) {
    const Path target(PathRoot::TempDirectory, "Needs.zelt");
    ASSERT_TRUE(save(target).ok());
    // The groove's two radii differ.
    EXPECT_EQ(subfileText(target, "metadata.json"),
              "{\n  \"internal_schema\": 1021,\n  \"required_schema\": 20,\n  \"schema\": 20\n}");
    // A result of 20 shows that the reader does not return the internal number, 1021.
    EXPECT_EQ(readDocumentSchema(target).value(), 20);
}

} // namespace
} // namespace zq::test

namespace zq::test {
namespace {

TEST_F(RoundTrip, AnImageWhoseWorkingCopyVanishedIsSavedFromTheOpenFileAndAMissingOneIsNamed) {
    const Path first(PathRoot::TempDirectory, "First.zelt");
    ASSERT_TRUE(save(first).ok());
    const auto loaded = open(first);
    ASSERT_TRUE(loaded);
    // The system swept the temporary folder while the document was open.
    ASSERT_TRUE(loaded->refArts[0].file.deleteFile());
    const Path second(PathRoot::TempDirectory, "Second.zelt");
    ASSERT_TRUE(loaded->save(second, services).ok());
    EXPECT_EQ(subfileText(second, "refart0.PNG"), "not decoded here");

    // A picture that this process never held open cannot be saved, and the error says which one it is.
    const Path picture = images.refArts[0].file;
    ASSERT_TRUE(picture.deleteFile());
    const Result saved = snapshot()->save(second, services);
    ASSERT_FALSE(saved.ok());
    EXPECT_STREQ(saved.error().id(), "File.SourceMissing_s");
    EXPECT_NE(std::string_view(saved.error().text()).find(picture.filename()), std::string_view::npos);
    // The failed save went to a path that already held a document, and that document must still be
    // readable with its old content.
    EXPECT_EQ(subfileText(second, "refart0.PNG"), "not decoded here");
}

} // namespace
} // namespace zq::test

namespace zq::test {
namespace {

TEST_F(RoundTrip, ANameThatIsNotUtf8IsRepairedRatherThanFailingTheSave) {
    // Linux file names are bytes, and a node may be named after one.
    graph.setName(camera, LocId::format("Zq.Name_s", std::string("Scan \xff\xfe 3")));
    const Path target(PathRoot::TempDirectory, "Bytes.zelt");
    ASSERT_TRUE(save(target).ok());
    const auto reopened = open(target);
    ASSERT_TRUE(reopened);
    EXPECT_STREQ(reopened->name[camera.index].text(), "Scan \xEF\xBF\xBD\xEF\xBF\xBD 3");
}

TEST_F(RoundTrip, AJsonFileThatCannotBeCreatedIsAnInternalErrorNamingIt) {
    const Path folder = *Path::createTempDirectory("unopened");
    const Path file = folder / "scene.json";
    // The hook's lambda captures this string by reference, so it is declared outside the block and
    // outlives the hook.
    const std::string path = file.toString();
    Result written;
    {
        // Returning false refuses the operation. Only creating this one path is refused, and the
        // block ends the hook before the checks and the clean-up.
        const morvane::platform::FileOperationHook refused(
            [&](morvane::platform::FileOperation operation, std::string_view at) {
                return !(operation == morvane::platform::FileOperation::Create && at == path);
            });
        written = writeJsonFile(file, {{"schema", 20}});
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().rawFormat(), "Cannot open " + file.toString());
    EXPECT_FALSE(file.exists());
    ASSERT_TRUE(folder.remove());
}

TEST_F(RoundTrip, AnAutosaveWhoseMetadataCannotBeCreatedFailsBeforeTheSceneIsWritten) {
    const auto scene = snapshot();
    const Path folder(PathRoot::TempDirectory, "Unrecorded autosave");
    ASSERT_TRUE(folder.createDirectory());
    const Path metadata = folder / "autosave_meta.yaml";
    const std::string path = metadata.toString();
    // Passing this record to the writer is what makes the folder an autosave; the other tests
    // leave the argument out.
    const AutosaveMetadata origin{.saveTime = 1, .type = AutosaveMetadata::OriginalDocumentType::Untitled};
    Result written;
    {
        const morvane::platform::FileOperationHook refused(
            [&](morvane::platform::FileOperation operation, std::string_view at) {
                return !(operation == morvane::platform::FileOperation::Create && at == path);
            });
        written = writeDocumentFolder(*scene, folder, services, &origin);
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().rawFormat(), "Cannot write " + path);
    EXPECT_FALSE(metadata.exists());
    // The autosave record comes first in the writing order, so its failure leaves neither of these
    // files behind.
    EXPECT_FALSE((folder / "metadata.json").exists());
    EXPECT_FALSE((folder / "scene.json").exists());
    ASSERT_TRUE(folder.remove());
}

} // namespace
} // namespace zq::test

namespace zq::test {
namespace {

TEST_F(RoundTrip, ACopiedLayerIsStoredAsReferencesToTheBlocksOfTheFirst) {
    const NodeRef copy = add(NodeType::Layer);
    graph.setForm(copy, FormBigData::instance().deepCopy(graph.getForm(ball)));
    // The copy's jobs have to finish before the save reads its blocks.
    runtime.manager().waitUntilIdle();
    const Path target(PathRoot::TempDirectory, "Copied.vrio");
    ASSERT_TRUE(save(target).ok());
    // A .vrio document is a folder, so the size of each layer file can be read directly.
    const uint64_t original = (target / "0.morvane").fileSize();
    const uint64_t copied = (target / "2.morvane").fileSize();
    // The copy must take less than a tenth: beside an original of 100000 bytes it may have at most
    // 9999.
    EXPECT_LT(copied * 10, original);
    const auto reopened = open(target);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(sameDistances(blocksOf(reopened->form[copy.index]), blocksOf(reopened->form[ball.index])));
}

/// Passes every job on, and counts them.
struct CountingExecutor : Executor {
    explicit CountingExecutor(Executor& next) : next(next) {}
    void add(Function<void()> job) override {
        ++count;
        next.add(std::move(job));
    }
    Executor& next;
    std::atomic<int> count = 0;
};

TEST_F(RoundTrip, NodesThatShareAModelStoreItOnceAndStartItsJobsOnce) {
    const Path alone(PathRoot::TempDirectory, "One model.vrio");
    const Path shared(PathRoot::TempDirectory, "Shared model.vrio");
    const auto jobsOfSave = [&](const Path& target) {
        // Every save gets a counter of its own, and the snapshot is taken inside the lambda, so
        // the second call sees the node added in between.
        CountingExecutor jobs(services.jobs);
        const DocumentServices counting{.layers = runtime.manager(), .jobs = jobs};
        // An ASSERT cannot be used here, as it returns without a value and this lambda returns an
        // int.
        EXPECT_TRUE(snapshot()->save(target, counting).ok());
        return jobs.count.load();
    };
    const int before = jobsOfSave(alone);
    // Without this check, two saves that started no jobs at all would pass as equal.
    EXPECT_GT(before, 0);
    const NodeRef second = add(NodeType::Model);
    // Both nodes now hold the same model handle; no copy of the model is made.
    graph.setModel(second, graph.getModel(model));
    EXPECT_EQ(jobsOfSave(shared), before);

    const auto scene = readJsonSubfile(shared, "scene.json");
    ASSERT_TRUE(scene);
    EXPECT_EQ((*scene)["models"].size(), readJsonSubfile(alone, "scene.json").value()["models"].size());
    EXPECT_EQ((*scene)["nodes"][second.index]["model"], (*scene)["nodes"][model.index]["model"]);
    const auto reopened = open(shared);
    ASSERT_TRUE(reopened);
    // Equal indices show that loading gives both nodes one model again, not two with equal
    // content.
    EXPECT_EQ(reopened->model[second.index].index(), reopened->model[model.index].index());
}

} // namespace
} // namespace zq::test
