/*
 * Damages saved documents in many ways and checks that opening them gives a definite error, or a
 * repaired or incomplete document, without leftovers, hangs or large allocations. The fixture
 * saves its scene as a folder and keeps the parsed metadata and scene as a clean base; a test
 * copies these, changes the copy, writes it into a second folder and loads that. Loading has two
 * stages: the call itself returns the graph or an error, and a future then tells how the layers
 * fared. Tests that open a document therefore wait for that future, and let the manager go idle
 * before they count what is left.
 */
#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/document/records/CameraConfig.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/format/DocumentFormat.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "engine/core/memory/ZipCompression.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/testing/OldMeshFile.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ArchiveFormat.h"
#include "engine/render/mesh/Material.h"
#include "engine/resource/ResMan.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include "engine/core/File.h"

#include <filesystem>
#include <random>
#include <set>

namespace zq::test {
namespace {

using Json = nlohmann::json;

/// A saved document as a folder, whose subfiles the cases change before opening it.
struct HostileDocument : testing::Test, DocumentScene {
    const Path original{PathRoot::TempDirectory, "Original.vrio"};
    Json metadata, scene;

    // Runs before each test, so the two parsed values always describe an intact document with the
    // fixture's node indices. Tests change copies of them and leave these as they are.
    void SetUp() override {
        ASSERT_TRUE(save(original).ok());
        metadata = readJsonSubfile(original, "metadata.json").value();
        scene = readJsonSubfile(original, "scene.json").value();
    }

    /// A copy of the document's folder, whose subfiles a case changes.
    Path copyOfOriginal(const std::string& name) const {
        const Path copy(PathRoot::TempDirectory, name);
        EXPECT_TRUE(copy.createDirectory());
        // The copy is flat: subfiles lie directly in the document's folder, so no walk into
        // subfolders is needed.
        for (const Path& file : original.listFiles())
            EXPECT_TRUE(file.copyTo(copy / file.filename()));
        return copy;
    }

    /// Opens a copy of the document with these two subfiles in place of its own.
    ResultOf<LoadedDocument> openChanged(const Json& changedMetadata, const Json& changedScene) {
        // The folder is made on the first call and used again by later ones in the test. Both JSON
        // files are written anew each time, so their damage never carries over, but another
        // subfile that a test replaces in the folder, such as materials.json, stays replaced for
        // the calls that follow.
        const Path copy(PathRoot::TempDirectory, "Changed.vrio");
        if (!copy.exists()) copyOfOriginal("Changed.vrio");
        EXPECT_TRUE(writeJsonFile(copy / "metadata.json", changedMetadata).ok());
        EXPECT_TRUE(writeJsonFile(copy / "scene.json", changedScene).ok());
        return loadDocumentFile(copy, services);
    }
};

TEST_F(HostileDocument, DamagedGraphsAndNumbersAreRefusedAndLeaveNothingBehind) {
    // Counts the pseudo-root at index 0 as well, so count - 1 is the last valid index and count +
    // 5 lies outside the list.
    const uint32_t count = uint32_t(scene["nodes"].size());
    const struct {
        const char* what;
        std::function<void(Json& metadata, Json& scene)> damage;
        /// The id of the error, or the message of an internal one.
        const char* error;
    } cases[] = {
        {"metadata that is no object", [](Json& m, Json&) { m = Json::array(); }, "File.ErrorReadingScene"},
        {"no schema", [](Json& m, Json&) { m.erase("schema"); }, "File.ErrorReadingScene"},
        {"a newer reader required", [](Json& m, Json&) { m["required_schema"] = 21; }, "File.SceneSchemaTooHigh"},
        {"a schema beyond any integer", [](Json& m, Json&) { m["schema"] = 1e300; }, "Json exc: number out of range"},
        {"a schema that is text", [](Json& m, Json&) { m["schema"] = "20"; },
         "Json exc: type must be number, but is string"},
        {"one node", [](Json&, Json& s) { s["nodes"] = Json::array({s["nodes"][0]}); }, "File.ErrorInScene"},
        {"a child outside the nodes", [&](Json&, Json& s) { s["nodes"][1]["children"].push_back(count + 5); },
         "File.ErrorReadingScene"},
        {"the pseudo-root as a child", [](Json&, Json& s) { s["nodes"][1]["children"].push_back(0); },
         "File.ErrorReadingScene"},
        {"a child listed twice",
         [](Json&, Json& s) { s["nodes"][1]["children"].push_back(s["nodes"][1]["children"][0]); },
         "File.ErrorReadingScene"},
        {"a group inside itself", [](Json&, Json& s) { s["nodes"][1]["children"].push_back(1); },
         "File.ErrorReadingScene"},
        {"a link outside the nodes", [&](Json&, Json& s) { s["nodes"][count - 1]["link"] = 1u << 31; },
         "File.ErrorReadingScene"},
        {"a link to an inner node",
         [&](Json&, Json& s) {
             // Index 2 exists, so this case expects the error of an inconsistent scene, whereas a
             // link outside the nodes fails while the file is being read. The node is found by its
             // key, which keeps the case independent of where the link sits in the list.
             for (Json& node : s["nodes"])
                 if (node.contains("link")) node["link"] = 2;
         },
         "File.ErrorInScene"},
        {"a type that does not exist", [](Json&, Json& s) { s["nodes"][2]["type"] = 12; }, "File.ErrorReadingScene"},
        {"a type that is a string", [](Json&, Json& s) { s["nodes"][2]["type"] = "Layer"; }, "File.ErrorReadingScene"},
        {"a type that is a boolean", [](Json&, Json& s) { s["nodes"][2]["type"] = true; }, "File.ErrorReadingScene"},
        {"a primitive class that is a boolean",
         [](Json&, Json& s) {
             // A JSON boolean can be converted to a number by a lenient reader, so true must be
             // refused by its kind and not be taken for 1.
             for (Json& node : s["nodes"])
                 if (node.contains("primitive")) node["primitive"]["type"] = true;
         },
         "File.ErrorReadingScene"},
        {"a form index beyond any integer", [](Json&, Json& s) { s["nodes"][2]["form"] = 1e20; },
         "File.ErrorReadingScene"},
        // An index that is no number is the number reader's own error, which ends the load as such.
        {"a child that is text", [](Json&, Json& s) { s["nodes"][1]["children"].push_back("2"); },
         "Json exc: type must be number, but is string"},
        {"a link that is text",
         [](Json&, Json& s) {
             // The text holds a valid number on purpose: it is the kind of the value that is
             // refused. Unlike a wrong type key, a wrong link ends the load with the number
             // reader's message.
             for (Json& node : s["nodes"])
                 if (node.contains("link")) node["link"] = "1";
         },
         "Json exc: type must be number, but is string"},
        {"a form index that is text", [](Json&, Json& s) { s["nodes"][2]["form"] = "0"; },
         "Json exc: type must be number, but is string"},
        {"a material position that is an array", [](Json&, Json& s) { s["nodes"][2]["material"] = Json::array({0}); },
         "Json exc: type must be number, but is array"},
        {"a model index that is null",
         [](Json&, Json& s) {
             for (Json& node : s["nodes"])
                 if (node.contains("model")) node["model"] = nullptr;
         },
         "Json exc: type must be number, but is null"},
        {"no radial copies",
         [](Json&, Json& s) { s["nodes"][2]["repetitions"] = {{"radialEnable", true}, {"radialCount", -5}}; },
         "File.ErrorReadingScene"},
        {"a density that is text",
         [](Json&, Json& s) {
             for (Json& node : s["nodes"])
                 if (node.contains("csgDensity")) node["csgDensity"] = "dense";
         },
         "File.ErrorReadingScene"},
        {"a node of no size", [](Json&, Json& s) { s["nodes"][2]["sceneFromNode"][2] = 0; }, "File.ErrorReadingScene"},
        {"a node turned by no rotation",
         [](Json&, Json& s) { s["nodes"][2]["sceneFromNode"][1] = Json::array({0, 0, 0, 0}); },
         "File.ErrorReadingScene"},
        {"a density beyond any layer",
         [](Json&, Json& s) {
             // The number is valid JSON and fits a float, so only a limit on the density itself
             // can refuse it. The case with text above covers the wrong kind.
             for (Json& node : s["nodes"])
                 if (node.contains("csgDensity")) node["csgDensity"] = 1e30;
         },
         "File.ErrorReadingScene"},
        {"a layer file that leads out of the document",
         [](Json&, Json& s) { s["forms"][0]["morvane"] = "../Original.vrio/0.morvane"; }, "File.ErrorReadingScene"},
        {"an image that is not there", [](Json&, Json& s) { s["refarts"].push_back({{"file", "refart9.png"}}); },
         "File.ErrorReadingScene"},
        {"an array of a billion copies",
         [](Json& m, Json& s) {
             // The schema is set back to 5 as well, so the node is read as part of an older
             // document. The count of a billion has to be refused by its value, before that many
             // copies are made.
             m["schema"] = 5;
             s["nodes"][1]["type"] = 8;
             s["nodes"][1]["repeatCount"] = 1'000'000'000;
         },
         "Json exc: Unsupported: array count"},
    };
    // Counts the files of that name pattern in the temporary directory. Comparing with the count
    // from before the loop, instead of with zero, keeps the check valid when other work has left
    // such files there.
    const auto extracted = [] { return Path(PathRoot::TempDirectory).listFiles("uncompressed_*").size(); };
    const size_t extractedBefore = extracted();
    // The fixture's own scene keeps forms alive, so the baseline is not zero. After each failed
    // load the number must be back at this value, which shows that the forms made for the partly
    // read scene were released.
    const uint32_t formsBefore = FormBigData::instance().liveCount();
    for (const auto& [what, damage, error] : cases) {
        // Every case starts from the intact values again, so damage does not add up and each error
        // belongs to one change.
        Json changedMetadata = metadata, changedScene = scene;
        damage(changedMetadata, changedScene);
        const auto loaded = openChanged(changedMetadata, changedScene);
        ASSERT_FALSE(loaded.ok()) << what;
        const LocId& told = loaded.error();
        // An internal error carries its message as the raw format, while an ordinary one has an
        // empty raw format and is known by its id. A link given as text is thus compared by "Json
        // exc: type must be number, but is string", and a link outside the nodes by
        // "File.ErrorReadingScene".
        EXPECT_EQ(told.rawFormat().empty() ? std::string_view(told.id()) : told.rawFormat(), std::string_view(error))
            << what;
        // Work that the failed load had queued must be finished first; otherwise the counts below
        // could still include forms that are about to go.
        runtime.manager().waitUntilIdle();
        EXPECT_EQ(FormBigData::instance().liveCount(), formsBefore) << what;
        EXPECT_EQ(extracted(), extractedBefore) << what;
    }
}

TEST_F(HostileDocument, AMissingOrDamagedLayerFileFailsTheLayersButNotTheOpen) {
    const Path copy = copyOfOriginal("Damaged.vrio");
    // Read before the loop overwrites the file. The second round needs it for the half-length
    // layer, and the swap at the end for the intact one.
    const auto bytes = readSubfile(copy, "0.morvane").value();
    const std::vector<std::byte> zeros(1 << 20);
    // One replacement has the wrong content throughout, a megabyte of zeros; the other begins
    // correctly and stops halfway, so the reader meets the fault only after it has accepted the
    // start.
    for (const std::span<const std::byte> damaged : {std::span(zeros), std::span(bytes).first(bytes.size() / 2)}) {
        ASSERT_TRUE(writeNewFile(copy / "0.morvane", damaged).ok());
        auto loaded = loadDocumentFile(copy, services);
        // The open succeeds because the graph was read; the damage shows only in the future of the
        // layers.
        ASSERT_TRUE(loaded.ok());
        const Result layers = waitAndGet(std::move(loaded->layers));
        ASSERT_FALSE(layers.ok()) << damaged.size();
        EXPECT_STREQ(layers.error().id(), "File.ErrorReadingScene");
        // The layer that could not be read is marked, so that it is not taken for an empty one and removed.
        ASSERT_EQ(loaded->unreadableLayers->size(), 1u);
        EXPECT_TRUE(loaded->unreadableLayers->front()->isUnreadable());
    }

    // Layer files that trade places are refused, not read into each other's layers.
    ASSERT_TRUE(writeNewFile(copy / "0.morvane", readSubfile(original, "1.morvane").value()).ok());
    // The intact bytes of layer 0 now stand under the name of layer 1. Both files are valid by
    // themselves, so the refusal must come from a layer file that does not match the layer it is
    // read for.
    ASSERT_TRUE(writeNewFile(copy / "1.morvane", bytes).ok());
    auto swapped = loadDocumentFile(copy, services);
    ASSERT_TRUE(swapped.ok());
    const Result layers = waitAndGet(std::move(swapped->layers));
    ASSERT_FALSE(layers.ok());
    EXPECT_STREQ(layers.error().id(), "File.ErrorReadingScene");
}

TEST_F(HostileDocument, AModelThatCannotBeReadBecomesAGroupAndTheDocumentIsMarkedIncomplete) {
    const Path copy = copyOfOriginal("BadModel.vrio");
    // A wrapper that cannot be opened and an archive inside it that cannot be read are told apart.
    const struct {
        // The last row gives its length of 8 explicitly, since a view made from a plain literal
        // would stop at the leading zero byte and repeat the empty row. That zero byte marks
        // content stored without compression, so this row gets past the wrapper and fails in the
        // archive, which is why its reason differs.
        std::string_view subfile;
        const char* reason;
    } damaged[] = {{"\x80garbage", "corrupt/empty"},
                   {"", "corrupt/empty"},
                   {"\x07garbage", "corrupt/empty"},
                   {std::string_view("\x00garbage", 8), "corrupt"}};
    for (const auto& [subfile, reason] : damaged) {
        ASSERT_TRUE(writeNewFile(copy / "0.binmesh", std::as_bytes(std::span(subfile))).ok());
        // Made anew in each round, so that exactly one report is expected for each damaged subfile
        // and the message list below holds that report alone.
        const morvane::test::ExpectAssertion reported("Load: Model 0 failed", 1);
        auto loaded = loadDocumentFile(copy, services);
        ASSERT_TRUE(loaded.ok());
        ASSERT_EQ(reported.messages().size(), 1u);
        EXPECT_TRUE(reported.messages()[0].ends_with(
            std::string("An internal error occurred: model[0].model data is ") + reason))
            << reported.messages()[0];
        EXPECT_TRUE(loaded->incomplete);
        // The node keeps its index and only changes its type, so the indices of the other nodes
        // stay valid. Its model handle must be empty, as a group has no use for one.
        EXPECT_EQ(loaded->snapshot->items[model.index].type, NodeType::Group);
        EXPECT_FALSE(loaded->snapshot->model[model.index]);
        ASSERT_EQ(loaded->warnings.size(), 2u);
        EXPECT_STREQ(loaded->warnings[0].id(), "File.ModelUnreadable_d");
        EXPECT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
    }

    auto intact = loadDocumentFile(original, services);
    ASSERT_TRUE(intact.ok());
    EXPECT_FALSE(intact->incomplete);
    // The result does not matter here, but the wait does: no layer should still be loading when
    // the fixture goes away.
    static_cast<void>(waitAndGet(std::move(intact->layers)));
}

/// No document has held a mesh archive older than version 1020: one whose header says so is refused as corrupt, though
/// its bytes could be read, while one of version 1020 is read.
TEST_F(HostileDocument, AModelArchiveOlderThanDocumentsHoldIsRefused) {
    const Path copy = copyOfOriginal("OldModel.vrio");
    const Bytes written = readSubfile(original, "0.binmesh").value();
    // The subfile on disk is a wrapper around the archive. It is undone here, as the bytes to be
    // changed lie inside.
    const auto archive = morvane::ZipCompression::decompressWithHeader(
        std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
    ASSERT_TRUE(archive);
    // The two sides of the limit: the first version must load with no report, the second must be
    // refused. As the files differ in the version field alone, the refusal can only come from it.
    for (const int32_t version : {1020, 1019}) {
        SCOPED_TRACE(version);
        // An archive of either version as the writer's would read: its version, an import options block that holds
        // nothing, and the rest, which older readers stop short of. The subfile is stored without compression.
        std::vector<uint8_t> subfile{0x00};
        // The version is copied as it lies in memory, four bytes in the order of the host.
        const auto* versionBytes = reinterpret_cast<const uint8_t*>(&version);
        subfile.insert(subfile.end(), versionBytes, versionBytes + sizeof version);
        // This marker alone makes an options block without entries.
        subfile.push_back(morvane::binary_marker::kEndOfEntries);
        // The writer's own version is skipped and the rest is kept. With one leading byte, four of
        // version and one end marker, the subfile is two bytes longer than the unpacked archive.
        subfile.insert(subfile.end(), archive->begin() + sizeof version, archive->end());
        ASSERT_TRUE(writeNewFile(copy / "0.binmesh", std::as_bytes(std::span(subfile))).ok());

        // Zero is stated for the version that loads, so an unexpected report fails the test as
        // well.
        const morvane::test::ExpectAssertion reported("Load: Model 0 failed", version < 1020 ? 1 : 0);
        auto loaded = loadDocumentFile(copy, services);
        ASSERT_TRUE(loaded.ok());
        EXPECT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
        if (version < 1020) {
            ASSERT_EQ(reported.messages().size(), 1u);
            EXPECT_TRUE(reported.messages()[0].ends_with("An internal error occurred: model[0].model data is corrupt"))
                << reported.messages()[0];
            EXPECT_TRUE(loaded->incomplete);
            EXPECT_EQ(loaded->snapshot->items[model.index].type, NodeType::Group);
            EXPECT_FALSE(loaded->snapshot->model[model.index]);
        } else {
            EXPECT_FALSE(loaded->incomplete);
            EXPECT_EQ(loaded->snapshot->items[model.index].type, NodeType::Model);
            EXPECT_TRUE(loaded->snapshot->model[model.index]);
        }
    }
}

TEST_F(HostileDocument, TheImagesOfAModelArchiveDrawAtTheirSlots) {
    const Path copy = copyOfOriginal("ImagedModel.vrio");
    // Two material slots hold no material, and a one-byte image is given for slot 1. After
    // loading, slot 0 must be empty and slot 1 must hold a material with that image, so an image
    // put into the first free slot would be noticed. The byte 7 need not be a real picture; the
    // test reads it back unchanged at the end.
    morvane::MeshData data{.materials = {std::nullopt, std::nullopt}, .inlineTextures = {{1, "png", {std::byte{7}}}}};
    morvane::test::addTorus(data, {}, 1, 0.25f, 3, 0);
    morvane::test::addTorus(data, {0, 0, 4}, 1, 0.25f, 3, 1);
    const std::vector<uint8_t> subfile = morvane::test::oldMeshFileWithImages(data, kOldestInternalSchema);
    ASSERT_TRUE(writeNewFile(copy / "0.binmesh", std::as_bytes(std::span(subfile))).ok());

    morvane::ResMan resources;
    morvane::registerResourceTypes(resources);
    auto loaded = loadDocumentFile(copy, services);
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
    EXPECT_FALSE(loaded->incomplete);
    const ModelHandle& handle = loaded->snapshot->model[model.index];
    // The handle is checked before it is followed, as a model that failed to load leaves it empty.
    ASSERT_TRUE(handle);
    const ModelBigDataEntry& entry = *handle.get();
    ASSERT_TRUE(entry.mesh && entry.materials);
    ASSERT_EQ(entry.materials->size(), 2u);
    EXPECT_TRUE((*entry.materials)[0].empty());
    const auto* textured = dynamic_cast<const morvane::DefaultMaterial*>((*entry.materials)[1].get());
    ASSERT_TRUE(textured);
    // The image in memory is what converting the model to a layer takes its colours from.
    EXPECT_EQ(textured->diffuseCpuTexture.path(), entry.mesh->inlineTextureAssets().at(0).image);
    EXPECT_EQ(entry.mesh->inlineTextureAssets().at(0).image.readAll(), "\x07");
}

TEST_F(HostileDocument, TableEntriesWithoutTheirFileOrWithAValueOfTheWrongKindAreNamedInTheLog) {
    const size_t nodes = scene["nodes"].size();
    const size_t forms = scene["forms"].size();
    const size_t models = scene["models"].size();
    // Starts at the list's length, which no valid index reaches, so the assertion after the loop
    // fails when no entry matches. The index found is then used both to damage the entry and to
    // build the expected messages.
    size_t meshModel = models;
    for (size_t m = 0; m < models; ++m)
        if (scene["models"][m].contains("model")) meshModel = m;
    ASSERT_LT(meshModel, models);
    // The same sentinel serves here, but this search stops at the first match because its
    // condition also tests whether the sentinel is still in place.
    size_t materialNode = nodes;
    for (size_t n = 0; n < nodes && materialNode == nodes; ++n)
        if (scene["nodes"][n].contains("material")) materialNode = n;
    ASSERT_LT(materialNode, nodes);
    // The table pins down how far each kind of damage reaches: an empty form or an unreadable
    // model still lets the document open, while a bad layer name, image or node refuses the whole.
    // Appended entries are addressed by the old length of their list: with two models before, the
    // new one is number 2 in the log.
    const struct {
        const char* what;
        std::function<void(Json& scene)> damage;
        bool opens;
        std::vector<std::string> logged;
        /// The assertion that a model which cannot be read reports, when one cannot.
        std::string reported = {};
    } cases[] = {
        {"a form without a layer",
         [](Json& s) { s["forms"].push_back(Json::object()); },
         true,
         {fmt::format("Layer {} is empty", forms)}},
        {"a layer named by a number",
         [](Json& s) { s["forms"][1]["morvane"] = 5; },
         false,
         {"Bad json: no subfile 1", "Load: Layer 1 failed"}},
        {"a model without either file",
         [](Json& s) { s["models"].push_back(Json::object()); },
         true,
         {fmt::format("{}: both usdmodel and model were empty", models)}},
        {"a mesh model named by a number",
         [&](Json& s) { s["models"][meshModel]["model"] = 5; },
         true,
         {fmt::format("model[{}] does not have a usd associated", meshModel),
          fmt::format("model[{}].model is not a string", meshModel)},
         fmt::format("Load: Model {} failed: An internal error occurred: model[{}].model is not a string", meshModel,
                     meshModel)},
        {"a stage named by a number",
         [](Json& s) { s["models"].push_back({{"usdmodel", true}}); },
         true,
         {fmt::format("model[{}].usdmodel is not a string", models)},
         fmt::format("Load: Model {} failed: An internal error occurred: model[{}].usdmodel is not a string", models,
                     models)},
        {"an image without its file",
         [](Json& s) { s["refarts"][0].erase("file"); },
         false,
         {"refarts[0] file not found"}},
        {"an image named by a number",
         [](Json& s) { s["refarts"][0]["file"] = 0; },
         false,
         {"refarts[0].file is not a string"}},
        {"an image whose size is text", [](Json& s) { s["refarts"][0]["size"] = "large"; }, false, {"bad size"}},
        {"a node that is a list",
         [](Json& s) { s["nodes"].push_back(Json::array()); },
         false,
         {fmt::format("Load: _nodeFromJson {} failed: An internal error occurred: not object", nodes)}},
        {"a node whose material is past the list",
         [&](Json& s) { s["nodes"][materialNode]["material"] = 99; },
         false,
         {fmt::format("Load: _nodeFromJson {} failed: An internal error occurred: bad material 99", materialNode)},
         "Invalid pointer"},
        {"an image locked by a number", [](Json& s) { s["refarts"][0]["lock"] = 1; }, false, {"bad lock"}},
        {"an image in a group named by text",
         [](Json& s) { s["refarts"][0]["group"] = "first"; },
         false,
         {"bad group"}},
    };
    for (const auto& [what, damage, opens, logged, reported] : cases) {
        Json changed = scene;
        damage(changed);
        // The capture begins after the change was made and ends with the round, so a line found in
        // it was logged by this case's load.
        const morvane::test::LogCapture log;
        // Optional because making the object already sets up an expectation of one report. Cases
        // that list none must not create it.
        std::optional<morvane::test::ExpectAssertion> assertion;
        if (!reported.empty()) assertion.emplace(reported, 1);
        auto loaded = openChanged(metadata, changed);
        EXPECT_EQ(loaded.ok(), opens) << what;
        if (loaded.ok()) static_cast<void>(waitAndGet(std::move(loaded->layers)));
        // Some lines may be logged while the layers are read, so that work has to be over before
        // the log is searched.
        runtime.manager().waitUntilIdle();
        for (const std::string& line : logged)
            EXPECT_TRUE(log.contains(line)) << what << ": " << line;
    }
}

TEST_F(HostileDocument, AModelWithoutSourceWarnsWhenSavedThatItCannotBeExported) {
    Json changed = scene;
    changed["models"].push_back(Json::object());
    // The old length of the list is the index of the entry just appended. Pointing the node to it
    // matters, since the saved document should contain the empty entry as one in use.
    changed["nodes"][model.index]["model"] = scene["models"].size();
    auto loaded = openChanged(metadata, changed);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
    // Started only after loading, so messages about the empty entry from the load do not enter the
    // counts below.
    const morvane::test::LogCapture log;
    const Path resaved(PathRoot::TempDirectory, "Resaved.vrio");
    ASSERT_TRUE(loaded->snapshot->save(resaved, services).ok());
    const Json models = readJsonSubfile(resaved, "scene.json").value()["models"];
    EXPECT_THAT(models, testing::Contains(Json::object()));
    // The expected number is taken from the saved list itself: an entry without the usdmodel key
    // should have caused one warning. A model that keeps its source file has the key and causes
    // none.
    const auto withoutStage =
        std::ranges::count_if(models, [](const Json& entry) { return !entry.contains("usdmodel"); });
    EXPECT_EQ(log.count("No Stage description found on a static mesh."), withoutStage);
    EXPECT_EQ(log.count("Saving MBDE with null model"), 1);
}

TEST_F(HostileDocument, AnExportOptionThatIsNotKnownLeavesTheOtherOptionsOfTheAsset) {
    Json changed = scene;
    // A reference into the changed scene, so the two assignments below alter the options in place
    // and leave the other keys of the asset alone.
    Json& options = changed["nodes"][group.index]["assetData"]["exportOptions"];
    options["FileFormat"] = "a format of the future";
    options["Unit"] = "Centimeters";
    auto loaded = openChanged(metadata, changed);
    ASSERT_TRUE(loaded.ok());
    const AssetRecordRef& asset = loaded->snapshot->assetRecord[group.index];
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->assetDescription, "a vase");
    // Compared with the default options instead of a fixed format, so the test holds when that
    // default changes. The unit is read after an unknown format, which shows that one bad option
    // does not end the reading of the rest.
    EXPECT_EQ(asset->exportOptions.fileFormat, meshio::defaultAssetExportOptions().fileFormat);
    EXPECT_EQ(asset->exportOptions.unit, meshio::Unit::Centimeters);
    static_cast<void>(waitAndGet(std::move(loaded->layers)));
}

TEST_F(HostileDocument, ASubfileThatIsNotJsonIsNamedInTheLogWithWhatTheParserFoundWrong) {
    const Path folder(PathRoot::TempDirectory, "Unparsed.vrio");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(writeNewFile(folder / "empty.json", {}).ok());
    // The text ends inside an open array, so the parser fails at the end of input, unlike the
    // empty file, which gives it nothing at all.
    const std::string_view cut = R"({"models": [)";
    ASSERT_TRUE(writeNewFile(folder / "cut.json", std::as_bytes(std::span(cut))).ok());

    const morvane::test::LogCapture log;
    const auto empty = readJsonSubfile(folder, "empty.json");
    ASSERT_FALSE(empty.ok());
    EXPECT_STREQ(empty.error().id(), "File.ErrorReadingScene");
    EXPECT_TRUE(log.contains("Error parsing empty.json: [json.exception.parse_error.101]"))
        << testing::PrintToString(log.lines());
    // The same capture serves both reads; the subfile's name in each message keeps them apart.
    const auto cutShort = readJsonSubfile(folder, "cut.json");
    ASSERT_FALSE(cutShort.ok());
    EXPECT_TRUE(log.contains("Error parsing cut.json: [json.exception.parse_error.101] parse error at line 1"));
    EXPECT_TRUE(log.contains("unexpected end of input")) << testing::PrintToString(log.lines());
}

TEST_F(HostileDocument, ANameThatIsNotOnePlainComponentIsASubfileThatCannotBeRead) {
    const Path zip(PathRoot::TempDirectory, "Original.zelt");
    ASSERT_TRUE(save(zip).ok());
    // Seen from inside the folder document, this path leads to a scene file that really exists.
    // The refusal is thus due to the form of the name and not to a missing file.
    const std::string outside = "../Original.vrio/scene.json";
    const struct {
        Path container;
        std::string line;
    } cases[] = {
        {original, "Error getting subfile " + outside + " from dir"},
        {zip, " getting subfile " + outside + " from file"},
    };
    for (const auto& [container, line] : cases) {
        SCOPED_TRACE(container.toString());
        morvane::test::LogCapture log;
        const auto read = readSubfile(container, outside);
        ASSERT_FALSE(read.ok());
        EXPECT_STREQ(read.error().id(), "File.ErrorReadingScene");
        EXPECT_TRUE(log.contains(line)) << testing::PrintToString(log.lines());
    }
    // Removed here because the test shares the temporary directory with the folder document that
    // the fixture saved.
    ASSERT_TRUE(zip.remove());
}

TEST_F(HostileDocument, SubfilesThatAreLinksOrPipesAreNotReadButDeflatedOnesAre) {
    // A folder document whose scene is a link to a file elsewhere.
    const Path linked(PathRoot::TempDirectory, "Linked.vrio");
    ASSERT_TRUE(linked.createDirectory());
    for (const Path& file : original.listFiles())
        if (file.filename() != "scene.json") ASSERT_TRUE(file.copyTo(linked / file.filename()));
    // The link leads to an intact scene, and the other subfiles were copied whole, so nothing but
    // the link itself can make the load fail.
    std::filesystem::create_symlink((original / "scene.json").toString(), (linked / "scene.json").toString());
    EXPECT_FALSE(loadDocumentFile(linked, services).ok());

    // A pipe in place of the scene, which a read would wait on for ever, and a pipe in place of the document.
    const Path piped(PathRoot::TempDirectory, "Piped.vrio");
    ASSERT_TRUE(piped.createDirectory());
    for (const Path& file : original.listFiles())
        if (file.filename() != "scene.json") ASSERT_TRUE(file.copyTo(piped / file.filename()));
    const Path pipe(PathRoot::TempDirectory, "Pipe.zelt");
    // Python makes both pipes, one as the scene of a folder and one as a whole document. With -c
    // the script's own place is argv[0], so argv[1:] holds just the two paths.
    const auto mkfifo = platform::ChildProcess::start(
        {.arguments = {"python3", "-c", "import os, sys\nfor path in sys.argv[1:]: os.mkfifo(path)",
                       (piped / "scene.json").toString(), pipe.toString()}});
    ASSERT_TRUE(mkfifo);
    // The limit keeps a stuck helper from blocking the test run. A nonzero exit ends the test with
    // the helper's error output, instead of letting a missing pipe pass for a refused one.
    ASSERT_EQ(mkfifo->wait(std::chrono::minutes(5)), 0) << mkfifo->errorOutput();
    // No writer ever opens these pipes, so a loader that opened them for plain reading would block
    // and the test would never end.
    EXPECT_FALSE(loadDocumentFile(piped, services).ok());
    EXPECT_FALSE(loadDocumentFile(pipe, services).ok());

    // The same document packed again by another tool, which compressed its entries.
    const Path deflated(PathRoot::TempDirectory, "Deflated.zelt");
    // The first argument is the archive to write, the others are the files to pack. The script
    // cuts each path after its last slash, so "/tmp/Original.vrio/scene.json" is stored as
    // "scene.json", the plain name that a subfile is looked up by.
    std::vector<std::string> arguments{"python3", "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                       "    for name in sys.argv[2:]: z.write(name, name.rsplit('/', 1)[-1])\n",
                                       deflated.toString()};
    for (const Path& file : original.listFiles())
        arguments.push_back(file.toString());
    const auto zip = platform::ChildProcess::start({.arguments = arguments});
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->wait(std::chrono::minutes(5)), 0) << zip->errorOutput();
    // This is the counterpart to the refusals above: compression by itself is no reason to refuse
    // a document, and its layers must load too.
    auto loaded = loadDocumentFile(deflated, services);
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
}

TEST_F(HostileDocument, ACompressedLayerThatStatesMoreThanItsContentTakesIsRefusedBeforeItIsHeld) {
    // Eight megabytes of zeros in place of the first layer shrink to a few kilobytes, well within what deflating can
    // do, but as a layer file they are an empty list of blocks.
    const Path bomb(PathRoot::TempDirectory, "Bomb.zelt");
    // Only the entry 0.morvane is replaced by zeros; the other subfiles are packed from the
    // original, so the scene still opens. The size 8 << 20 is 8388608, the number that the log
    // line below must name.
    std::vector<std::string> arguments{"python3", "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                       "    for name in sys.argv[2:]:\n"
                                       "        entry = name.rsplit('/', 1)[-1]\n"
                                       "        if entry == '0.morvane': z.writestr(entry, bytes(8 << 20))\n"
                                       "        else: z.write(name, entry)\n",
                                       bomb.toString()};
    for (const Path& file : original.listFiles())
        arguments.push_back(file.toString());
    const auto zip = platform::ChildProcess::start({.arguments = arguments});
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->wait(std::chrono::minutes(5)), 0) << zip->errorOutput();

    const morvane::test::LogCapture log;
    auto loaded = loadDocumentFile(bomb, services);
    // Opening reads the graph and leaves the layer to the sculpt thread, so the refusal is
    // reported by the future and not by this call.
    ASSERT_TRUE(loaded.ok());
    const Result layers = waitAndGet(std::move(loaded->layers));
    ASSERT_FALSE(layers.ok());
    EXPECT_STREQ(layers.error().id(), "File.ErrorReadingScene");
    EXPECT_TRUE(log.contains("compressed entry states 8388608 bytes where its content takes at most 13"));
    EXPECT_TRUE(log.contains("Cannot read the layer 0.morvane"));
}

// An entry that another tool deflated may state any size up to what deflating can reach from its data; one that says
// a gigabyte where it holds two megabytes is refused before anything is held for it, whatever reads it.
TEST_F(HostileDocument, ACompressedEntryThatStatesMoreThanItHoldsIsRefusedBeforeItIsHeld) {
    // Two megabytes of compressed data could expand to about two gigabytes at deflate's best ratio
    // of roughly 1000 to 1. A stated gigabyte therefore lies within that bound, and a check on the
    // ratio alone would let it through.
    constexpr uint64_t kStated = uint64_t(1) << 30;
    // Each entry named is deflated with two megabytes of noise behind its content, and its size is stated as above in
    // both of its headers; an entry of that name that the document lacks is added.
    const auto lyingCopy = [&](const Path& zip, const std::string& entry) {
        // The script first writes a valid archive and then patches the stated size in its bytes.
        // In a ZIP file the uncompressed size lies 22 bytes into a local header and 24 into a
        // central one, with the name at 30 and 46. The search steps from signature to signature
        // until the name matches, so only the chosen entry is changed, and in both places, which
        // keeps the two headers in agreement.
        std::vector<std::string> arguments{"python3",
                                           "-c",
                                           "import os, struct, sys, zipfile\n"
                                           "out, entry, stated = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
                                           "names = {name.rsplit('/', 1)[-1]: name for name in sys.argv[4:]}\n"
                                           "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                           "    for name in sorted(set(names) | {entry}):\n"
                                           "        data = open(names[name], 'rb').read() if name in names else b''\n"
                                           "        if name == entry: data += os.urandom(2 << 20)\n"
                                           "        z.writestr(name, data)\n"
                                           "data = bytearray(open(out, 'rb').read())\n"
                                           "name = entry.encode()\n"
                                           "for signature, size_at, name_at in ((b'PK\\x03\\x04', 22, 30),\n"
                                           "                                    (b'PK\\x01\\x02', 24, 46)):\n"
                                           "    at = data.find(signature)\n"
                                           "    while data[at + name_at:at + name_at + len(name)] != name:\n"
                                           "        at = data.find(signature, at + 1)\n"
                                           "        assert at >= 0\n"
                                           "    data[at + size_at:at + size_at + 4] = struct.pack('<I', stated)\n"
                                           "open(out, 'wb').write(data)\n",
                                           zip.toString(),
                                           entry,
                                           std::to_string(kStated)};
        for (const Path& file : original.listFiles())
            arguments.push_back(file.toString());
        // The lambda returns nothing, so the assertions after this line can be used in it; they
        // leave the lambda, not the test around it.
        const auto packed = platform::ChildProcess::start({.arguments = arguments});
        ASSERT_TRUE(packed);
        ASSERT_EQ(packed->wait(std::chrono::minutes(5)), 0) << packed->errorOutput();
    };
    const Json& models = scene["models"];
    // Gives the stored file name of the first model that has the key. A value has to be returned,
    // so a missing key is recorded with ADD_FAILURE and an empty name.
    const auto modelEntry = [&](const char* key) {
        for (const Json& model : models)
            if (model.contains(key)) return model[key].get<std::string>();
        ADD_FAILURE() << "no model with " << key;
        return std::string();
    };
    const std::string lyingEntries[] = {scene["refarts"][0]["file"].get<std::string>(), modelEntry("usdmodel"),
                                        modelEntry("model"), "autosave_meta.yaml"};
    // The entries are reached by different readers: the image and the two model files while the
    // document loads, the autosave metadata through its own function. Each of them must refuse the
    // stated size.
    for (const std::string& entry : lyingEntries) {
        SCOPED_TRACE(entry);
        const Path lying(PathRoot::TempDirectory, "Lying.zelt");
        lyingCopy(lying, entry);
        // Shows that the file on disk is small, so a high peak of memory could not be explained by
        // its length.
        ASSERT_LT(lying.fileSize(), 4 << 20);
        const morvane::test::LogCapture log;
        // The peak must be reset after the archive was made and before the load; otherwise it
        // would include memory from earlier work, such as the round before.
        ASSERT_TRUE(platform::resetPeakResident());
        const uint64_t before = platform::processMemory()->resident;
        if (entry == "autosave_meta.yaml") {
            EXPECT_FALSE(readAutosaveMetadata(lying));
        } else if (entry.starts_with("refart")) {
            // An image that cannot be read refuses the whole document, unlike a model, which only
            // costs its node.
            EXPECT_FALSE(loadDocumentFile(lying, services).ok());
        } else {
            // A model that cannot be read leaves the rest of the document, which is marked incomplete.
            const morvane::test::ExpectAssertion reported("Load: Model", 1);
            auto loaded = loadDocumentFile(lying, services);
            ASSERT_TRUE(loaded.ok());
            EXPECT_TRUE(loaded->incomplete);
            static_cast<void>(waitAndGet(std::move(loaded->layers)));
        }
        const uint64_t peak = platform::processMemory()->peakResident;
        // The limit is an eighth of a gigabyte, 128 MiB, which leaves room for normal loading but
        // not for a buffer of the stated size. Both numbers are unsigned, so taking the smaller
        // one away gives 0 when the peak lies below the starting value, instead of wrapping round
        // to a huge number.
        EXPECT_LT(peak - std::min(peak, before), kStated / 8) << "peak " << peak << " from " << before;
        EXPECT_TRUE(
            log.contains(fmt::format("compressed entry states {} bytes where its content takes at most", kStated)));
        EXPECT_TRUE(log.contains("getting subfile " + entry));
    }
}

TEST_F(HostileDocument, ACompressedSceneThatExpandsBeyondWhatItsValuesTakeIsRefusedBeforeItIsHeld) {
    // The scene followed by 64 megabytes of blanks, which strict JSON allows and which deflate to almost nothing.
    const Path bomb(PathRoot::TempDirectory, "SceneBomb.zelt");
    // The blanks are added to the scene alone, and the other subfiles are packed as they are. The
    // content remains valid JSON with the same values, so a parser would accept it; the refusal
    // has to come from the size.
    std::vector<std::string> arguments{"python3", "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                       "    for name in sys.argv[2:]:\n"
                                       "        entry = name.rsplit('/', 1)[-1]\n"
                                       "        data = open(name, 'rb').read()\n"
                                       "        if entry == 'scene.json': data += b' ' * (64 << 20)\n"
                                       "        z.writestr(entry, data)\n",
                                       bomb.toString()};
    for (const Path& file : original.listFiles())
        arguments.push_back(file.toString());
    const auto zip = platform::ChildProcess::start({.arguments = arguments});
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->wait(std::chrono::minutes(5)), 0) << zip->errorOutput();
    // Shows that the blanks really shrank to little, so the case tests a small file that expands
    // and not merely a big one.
    ASSERT_LT(bomb.fileSize(), 1 << 20);

    const morvane::test::LogCapture log;
    const auto loaded = loadDocumentFile(bomb, services);
    ASSERT_FALSE(loaded.ok());
    EXPECT_STREQ(loaded.error().id(), "File.ErrorReadingScene");
    // 64 << 20 is 67108864, and the scene's own length comes on top. The test looks for the
    // leading digits only, so it does not depend on that length.
    EXPECT_TRUE(log.contains("compressed entry states 67"));
    EXPECT_TRUE(log.contains("getting subfile scene.json"));
}

TEST_F(HostileDocument, AMaterialListThatTheReaderCannotTakeIsANoisyInternalError) {
    const Path copy(PathRoot::TempDirectory, "Changed.vrio");
    // The first call creates the folder with intact materials. Later calls find it in place and
    // rewrite only metadata and scene, so the materials written in the loop are what they load.
    ASSERT_TRUE(openChanged(metadata, scene).ok());
    const Json saved = readJsonSubfile(original, "materials.json").value();
    ASSERT_FALSE(saved.empty());
    // Both copies are valid but for one entry: the first lacks its id, the second has text for a
    // number. The other three inputs of the loop are not even a list.
    Json withoutId = saved, wordyRoughness = saved;
    withoutId[0].erase("id");
    wordyRoughness[0]["roughness"] = "rough";
    for (const Json& materials : {Json{{"0", Json::object()}}, Json(3), Json("materials"), withoutId, wordyRoughness}) {
        SCOPED_TRACE(materials.dump());
        ASSERT_TRUE(writeJsonFile(copy / "materials.json", materials).ok());
        // One report is expected for each list, besides the returned error. A reader that refused
        // the list quietly would fail the test.
        const morvane::test::ExpectAssertion noisy("!exc ", 1);
        const auto loaded = openChanged(metadata, scene);
        ASSERT_FALSE(loaded.ok());
        EXPECT_THAT(std::string(loaded.error().rawFormat()), testing::StartsWith("!exc ")) << loaded.error().text();
        runtime.manager().waitUntilIdle();
    }
    // Later cases open the copy with the document's own materials.
    ASSERT_TRUE(copy.remove());
}

TEST_F(HostileDocument, ValuesBeyondWhatCanBeShownOpenRepairedAndTheUserIsTold) {
    Json materials = readJsonSubfile(original, "materials.json").value();
    ASSERT_FALSE(materials.empty());
    // Copied before the first entry is changed, so it has valid values but the same id. Two used
    // entries with one id are what makes the renumbering necessary.
    Json twin = materials[0];
    twin["name"] = "Twin";
    materials[0]["name"] = "Skin";
    // Each number is moved to the nearest end of the range from 0 to 1: the roughness of -5
    // becomes 0, the metallic value of 7 becomes 1, the colour {40, 0.5, 1e38} becomes {1, 0.5,
    // 1}, and {-1, 0, 2} becomes {0, 0, 1}. The 0.5 must come through unchanged.
    materials[0]["roughness"] = -5;
    materials[0]["metallic"] = 7;
    materials[0]["diffuseColor"] = {40, 0.5, 1e38};
    materials[0]["emissiveColor"] = {-1, 0, 2};
    materials.push_back(twin);
    // A free slot is known by its key alone, whatever its value.
    materials.push_back({{"free", false}});
    Json changed = scene;
    // The iterator points into the changed scene. It is used below to damage the node and later to
    // work out the node's index, so the list must not grow or shrink in between.
    const auto layer = std::ranges::find_if(changed["nodes"], [](const Json& node) { return node["type"] == 2; });
    ASSERT_NE(layer, changed["nodes"].end());
    (*layer)["name"] = std::string("Head\0Left", 9);
    (*layer)["sceneFromNode"] = Json::array({{1e9, 0, 0}, {1, 0, 0, 0}, 1});
    const Path copy(PathRoot::TempDirectory, "Changed.vrio");
    // Opened once unchanged so that the folder exists; the materials can then be replaced in it
    // before the real load.
    ASSERT_TRUE(openChanged(metadata, scene).ok());
    ASSERT_TRUE(writeJsonFile(copy / "materials.json", materials).ok());

    auto loaded = openChanged(metadata, changed);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    const NodeGraphCheckpoint& opened = *loaded->snapshot;
    const auto& entries = opened.materials->slots();
    // The free slot counts as well. Dropping it would shift the positions by which nodes refer to
    // their materials.
    ASSERT_EQ(entries.size(), materials.size());
    EXPECT_EQ(entries[0].roughness, 0);
    EXPECT_EQ(entries[0].metallic, 1);
    EXPECT_EQ(entries[0].diffuseColor, (color3{1, 0.5f, 1}));
    EXPECT_EQ(entries[0].emissiveColor, (color3{0, 0, 1}));
    EXPECT_TRUE(entries.back().free);
    // Inserting fails for an id that is already present, so this loop proves that the ids differ.
    // Free slots are left out, as they stand for no material.
    std::set<uint32_t> ids;
    for (const MaterialList::Entry& entry : entries)
        if (!entry.free) EXPECT_TRUE(ids.insert(entry.exportId).second) << entry.exportId;

    const uint32_t slot = uint32_t(layer - changed["nodes"].begin());
    EXPECT_STREQ(opened.name[slot].text(), "Head Left");
    // A position of 1e9 is brought back to CameraConfig::kFar, not to the origin. The tolerance of
    // 1 allows for the rounding of large floats.
    EXPECT_NEAR(opened.sceneFromNode[slot].position.x, CameraConfig::kFar, 1);
    EXPECT_EQ(opened.sceneFromNode[slot].position.y, 0);

    std::vector<std::string> told;
    for (const LocId& warning : loaded->warnings)
        told.push_back(warning.id());
    // A superset is asked for, so further warnings about the same document do not break the test.
    EXPECT_THAT(told, testing::IsSupersetOf({"File.MaterialsOutOfRange_s", "File.MaterialsRenumbered_s",
                                             "File.NamesRepaired_s", "File.PlacementsRepaired_ds"}));
    EXPECT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
}

TEST_F(HostileDocument, SeededMutationsOfAZipDocumentNeverCrashOrHang) {
    const Path zip(PathRoot::TempDirectory, "Original.zelt");
    ASSERT_TRUE(save(zip).ok());
    const auto bytes = *zip.readAll();
    const Path mutated(PathRoot::TempDirectory, "Mutated.zelt");
    // The generator gives the same sequence for a seed on every standard library, so a failing
    // round can be repeated. Numbers are cut down with the remainder because the library's
    // distributions may differ between implementations.
    std::mt19937 random(1234);
    int opened = 0;
    // A mutation that damages the model's file opens the rest and reports the model as an assertion.
    const morvane::test::ExpectAssertion damagedModels("Load: Model 0 failed: ");
    for (int round = 0; round < 2000; ++round) {
        std::string text = bytes;
        // Between one and eight bytes are overwritten. A position can be drawn twice, and a new
        // byte may equal the old one, so a round may change less than that or nothing.
        const int changes = 1 + int(random() % 8);
        for (int change = 0; change < changes; ++change)
            text[random() % text.size()] = char(random());
        mutated.remove();
        ASSERT_TRUE(writeNewFile(mutated, std::as_bytes(std::span(text))).ok());
        if (auto loaded = loadDocumentFile(mutated, services)) {
            ++opened;
            // The wait ends the reading of this round's layers before the next round removes the
            // file.
            static_cast<void>(waitAndGet(std::move(loaded->layers)));
        } else {
            const std::string_view error = loaded.error().id();
            // The test accepts these three errors only. An internal error would mean that damaged
            // bytes reached code which does not expect them.
            ASSERT_TRUE(error == "File.ErrorReadingScene" || error == "File.ErrorInScene" ||
                        error == "File.SceneSchemaTooHigh")
                << error;
        }
    }
    runtime.manager().waitUntilIdle();
    // Most mutations break a checksum; those that land in padding or names of no consequence still open.
    EXPECT_LT(opened, 2000);
}

/// Values that a damaged or hostile file might hold where any key of a node is expected.
Json strangeValue(std::mt19937& random, uint32_t count) {
    switch (random() % 12) {
        // Gives indices from -3 to count + 2. With 10 nodes the remainder is 0 to 15 and the
        // result -3 to 12, so most values are valid and a few fall just outside either end.
        case 0: return int64_t(random() % (count + 6)) - 3;
        case 1: return 1e20;
        case 2: return -1e300;
        case 3: return "text";
        case 4: return nullptr;
        case 5: return Json::array();
        case 6: return Json::object();
        case 7: return random() % 2 == 0;
        // Three valid indices, possibly repeated or pointing back to the node itself, which under
        // the children key can make cycles and nodes with two parents.
        case 8: return Json::array({random() % count, random() % count, random() % count});
        // Has the outer shape of a placement, but each part is unusable: 1e39 exceeds the largest
        // float of about 3.4e38, the rotation is all zeros and the size is 0.
        case 9: return Json::array({Json::array({1e39, 0, 0}), Json::array({0, 0, 0, 0}), 0});
        case 10: return std::numeric_limits<uint64_t>::max();
        default: return 0.5;
    }
}

TEST_F(HostileDocument, SeededChangesOfTheSceneGiveAnErrorOrAConsistentScene) {
    const char* keys[] = {"children",     "link",
                          "type",         "form",
                          "material",     "model",
                          "csg",          "sceneFromNode",
                          "hidden",       "repetitions",
                          "symmetries",   "locks",
                          "primitive",    "camera",
                          "csgDensity",   "name",
                          "exportDetail", "expMaxBlendRadius",
                          "prim_srgb",    "nodeFromControl",
                          "assetData"};
    // A seed of its own, so the rounds here do not depend on the test before.
    std::mt19937 random(99);
    int opened = 0;
    // A material position past the list is reported by the list, as the reader hands it on.
    const morvane::test::ExpectAssertion pastTheMaterials("Invalid pointer");
    for (int round = 0; round < 1500; ++round) {
        Json changed = scene;
        Json& nodes = changed["nodes"];
        // One to three changes in a round, so most rounds stay close to a valid scene and some of
        // them open.
        for (int change = 0, changes = 1 + int(random() % 3); change < changes; ++change) {
            Json& node = nodes[random() % nodes.size()];
            // One change in eight removes a key and the others set one. Removing a key that the
            // node lacks does nothing, and setting one may add a key that does not belong to that
            // type of node.
            if (random() % 8 == 0)
                node.erase(keys[random() % std::size(keys)]);
            else
                node[keys[random() % std::size(keys)]] = strangeValue(random, uint32_t(nodes.size()));
        }
        auto loaded = openChanged(metadata, changed);
        if (loaded) {
            ++opened;
            // The changes touch the scene alone and leave the layer files intact, so a scene that
            // opens must also get its layers and pass its own consistency check.
            ASSERT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
            EXPECT_TRUE(loaded->snapshot->check().ok());
        } else {
            // An index that is no number ends the load with the number reader's own words.
            const std::string_view error = loaded.error().id(), words = loaded.error().rawFormat();
            ASSERT_TRUE(error == "File.ErrorReadingScene" || error == "File.ErrorInScene" ||
                        words.starts_with("Json exc: type must be number, but is "))
                << error << words;
        }
    }
    runtime.manager().waitUntilIdle();
    // Both outcomes have to occur. If every round opened or every round failed, half of what the
    // loop checks would never run.
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, 1500);
}

} // namespace
} // namespace zq::test

namespace zq::test {
namespace {

TEST_F(HostileDocument, SignedExportDetailsAndOlderExportOptionsReopen) {
    Json changed = scene;
    // The first node has values within the limits, which must be kept with their sign. The second
    // goes past both ends and must be brought back to them: -7 becomes -2 and 1000 becomes 2.
    changed["nodes"][ball.index]["exportDetail"] = {{"topoDetail", -2}, {"uvDetail", 2}};
    changed["nodes"][sharedBall.index]["exportDetail"] = {{"topoDetail", -7}, {"uvDetail", 1000}};
    // Options as documents wrote them before they carried a version: the path as [root, relative].
    changed["nodes"][group.index]["assetData"]["exportOptions"] = {
        {"Path", {"RawExternal", "/tmp/vase.glb"}}, {"TargetTris", 25000}, {"Topology", "Quads"}};
    auto loaded = openChanged(metadata, changed);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->snapshot->exportDetail[ball.index], (ExportDetail{.topoDetail = -2, .uvDetail = 2}));
    EXPECT_EQ(loaded->snapshot->exportDetail[sharedBall.index], (ExportDetail{.topoDetail = -2, .uvDetail = 2}));
    const AssetRecordRef& asset = loaded->snapshot->assetRecord[group.index];
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->exportOptions.path, Path(PathRoot::RawExternal, "/tmp/vase.glb"));
    EXPECT_EQ(asset->exportOptions.targetTris, 25000u);
    EXPECT_EQ(asset->exportOptions.topology, meshio::ExportTopology::Quads);
    // The older options name no unit, so the default must fill in.
    EXPECT_EQ(asset->exportOptions.unit, meshio::defaultAssetExportOptions().unit);

    ASSERT_TRUE(waitAndGet(std::move(loaded->layers)).ok());

    // Documents write the options with their version and the path as its text.
    const Json& written = scene["nodes"][group.index]["assetData"]["exportOptions"];
    EXPECT_EQ(written["Version"], 1);
    EXPECT_EQ(written["Path"], "$(ASSETNAME).usd");

    // Saved again, the reopened document keeps both details and writes the older options in that form.
    const Path resaved(PathRoot::TempDirectory, "Resaved.vrio");
    ASSERT_TRUE(loaded->snapshot->save(resaved, services).ok());
    const Json again = readJsonSubfile(resaved, "scene.json").value();
    // The folder can go at once, since the parsed scene is held in memory.
    static_cast<void>(resaved.deleteDirectory());
    ASSERT_EQ(again["nodes"].size(), scene["nodes"].size());
    EXPECT_EQ(again["nodes"][ball.index]["exportDetail"], (Json{{"topoDetail", -2}, {"uvDetail", 2}}));
    const Json& options = again["nodes"][group.index]["assetData"]["exportOptions"];
    EXPECT_EQ(options["Version"], 1) << options.dump();
    // The list of root and relative path has become one string, and the version above was added on
    // writing.
    EXPECT_EQ(options["Path"], "/tmp/vase.glb") << options.dump();
    EXPECT_EQ(options["TargetTris"], 25000) << options.dump();
    EXPECT_EQ(options["Topology"], "Quads") << options.dump();
}

TEST_F(HostileDocument, AValueNestedDeeperThanAnyDocumentHoldsIsRefusedWithTheRest) {
    // Arrays within arrays, far deeper than a reader could walk, copy or write out by recursion.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    // A short marker is put at the place first and then replaced in the finished text, so the test
    // itself never builds or writes out the deep value. The 8 is the length of the marker with its
    // two quotes.
    const auto withNested = [&](Json json, const Json::json_pointer& at) {
        json[at] = "nested";
        std::string text = json.dump();
        return text.replace(text.find("\"nested\""), 8, nested);
    };
    Json older = metadata, layerAtTheTop = scene;
    // The lower schema sends the document through the upgrade, and the node made a layer at the
    // top holds the deep value under a key of no meaning, so it is reached by copying and not by
    // reading that key.
    older["schema"] = 6;
    layerAtTheTop["nodes"][1]["type"] = int32_t(NodeType::Layer);
    const Json materials = readJsonSubfile(original, "materials.json").value();
    const struct {
        const char* what;
        std::map<std::string, std::string> subfiles;
    } cases[] = {
        {"a form index", {{"scene.json", withNested(scene, Json::json_pointer("/nodes/2/form"))}}},
        {"the material list", {{"materials.json", nested}}},
        {"a material", {{"materials.json", withNested(materials, Json::json_pointer("/0"))}}},
        // An upgrade of an older document copies nodes whole.
        {"a node of an older document",
         {{"metadata.json", older.dump()},
          {"scene.json", withNested(layerAtTheTop, Json::json_pointer("/nodes/1/x"))}}},
        {"the metadata", {{"metadata.json", nested}}},
    };
    for (const auto& [what, subfiles] : cases) {
        SCOPED_TRACE(what);
        // Each case has a folder of its own, since the cases replace different subfiles and one
        // left damaged would decide the next.
        const Path copy = copyOfOriginal(fmt::format("Nested {}.vrio", what));
        for (const auto& [subfile, text] : subfiles)
            ASSERT_TRUE((copy / subfile).open(OpenMode::Write)->writeAll(text));
        const auto loaded = loadDocumentFile(copy, services);
        ASSERT_FALSE(loaded.ok());
        EXPECT_STREQ(loaded.error().id(), "File.ErrorReadingScene");
        runtime.manager().waitUntilIdle();
    }
}

} // namespace
} // namespace zq::test

namespace zq::test {
namespace {

TEST_F(HostileDocument, EachDamagedKeyOfANodeFailsTheLoadWithItsOwnMessage) {
    // Makes a damage function for one key of one node. It captures by value, because the functions
    // are kept in the table and called long after the arguments are gone.
    const auto set = [](NodeRef node, const char* key, Json value) {
        return [=](Json& s) { s["nodes"][node.index][key] = value; };
    };
    // A valid index is below the length, so the length itself is the smallest one that must be
    // refused. The expected messages are built from the same numbers.
    const size_t forms = scene["forms"].size(), models = scene["models"].size();
    const struct {
        const char* what;
        std::function<void(Json& scene)> damage;
        std::string message;
    } cases[] = {
        {"no type", [&](Json& s) { s["nodes"][group.index].erase("type"); }, "bad uid/type"},
        {"a type that is text", set(group, "type", "4"), "bad uid/type"},
        {"null children", set(group, "children", nullptr), "null children"},
        {"children that are no array", set(group, "children", 3), "bad children"},
        {"a layer with a child", set(ball, "children", Json::array({camera.index})), "non-group has children"},
        {"hidden as text", set(ball, "hidden", "yes"), "bad hidden"},
        {"blend settings that are text", set(ball, "csg", "union"), "bad csg"},
        {"a placement that is text", set(ball, "sceneFromNode", "here"), "bad sceneFromNode"},
        {"a control placement that is text", set(ball, "nodeFromControl", "here"), "bad nodeFromControl"},
        {"a mirror switch that is text", set(ball, "symmetries", {{"mirrorEnable", "on"}}), "bad symmetries"},
        {"a radial switch that is a number", set(ball, "repetitions", {{"radialEnable", 2}}), "bad repetitions"},
        {"a lock that is text", set(ball, "locks", {{"radial", "on"}}), "bad locks"},
        {"a form index one past the forms", set(ball, "form", forms), fmt::format("bad form idx {}", forms)},
        {"a blend range that is text", set(tree, "expMaxBlendRadius", "far"), "bad max blending radius"},
        {"a model index one past the models", set(model, "model", models), fmt::format("bad model idx {}", models)},
        {"a primitive without its shape", set(primitive, "primitive", {{"type", 1}}), "bad primitive"},
        {"a colour that is text", set(primitive, "prim_srgb", "red"), "bad primitive color"},
        {"a camera without its lens", set(camera, "camera", {{"camType", 3}}), "bad camera node"},
        {"an export detail without its UV half", set(ball, "exportDetail", {{"topoDetail", 0}}), "bad exportDetail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json changed = scene;
        c.damage(changed);
        // A new capture for each case, so a message logged by an earlier one cannot satisfy the
        // check.
        morvane::test::LogCapture log;
        const auto loaded = openChanged(metadata, changed);
        ASSERT_FALSE(loaded.ok());
        EXPECT_STREQ(loaded.error().id(), "File.ErrorReadingScene");
        const auto lines = log.lines();
        // The message must be the whole end of the line, after a colon and a blank, so a longer
        // message that merely contains the expected words does not match. The node's number in the
        // middle is left open.
        EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
            return line.find("Load: _nodeFromJson ") != std::string::npos && line.ends_with(": " + c.message);
        })) << testing::PrintToString(lines);
    }
    runtime.manager().waitUntilIdle();
}

TEST_F(HostileDocument, NodeKeysOfTheWrongKindAreLeftOutAndTheirDefaultsKept) {
    Json changed = scene;
    // These values are skipped where the test above expects an error. The kind of damage decides:
    // locks given as text are ignored here, while a locks object with text inside fails the load;
    // likewise symmetries may lack keys, but a key that is present must have the right kind.
    changed["nodes"][ball.index]["name"] = 42;
    changed["nodes"][ball.index]["symmetries"] = {{"radialEnable", true}};
    changed["nodes"][group.index]["assetData"] = {{"assetDescription", 7}};
    changed["nodes"][group.index]["locks"] = "both";
    auto loaded = openChanged(metadata, changed);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
    const NodeGraphCheckpoint& opened = *loaded->snapshot;
    EXPECT_TRUE(opened.name[ball.index].empty());
    EXPECT_TRUE(opened.symmetries[ball.index].radialEnable);
    // Only the switch was given, so the count and the axis must come from the defaults and not be
    // left at zero.
    EXPECT_EQ(opened.symmetries[ball.index].radialCount, 6);
    EXPECT_EQ(opened.symmetries[ball.index].radialAxis, 2);
    // The description of the wrong kind costs the whole asset record, not just that one field.
    EXPECT_FALSE(opened.assetRecord[group.index]);
    EXPECT_FALSE(opened.locks[group.index].mirror);
    EXPECT_FALSE(opened.locks[group.index].radial);
}

} // namespace
} // namespace zq::test
