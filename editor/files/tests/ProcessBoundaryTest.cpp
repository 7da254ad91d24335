/*
 * Checks that saved documents and imported models survive a process boundary, and that a save
 * killed midway leaves a whole document. Each test body has two roles, chosen by whether
 * childTask() finds words in the environment. With none, it writes files, starts this program
 * again through runChild() filtered to the same test, and judges the exit code; with some, it
 * opens or saves what the words name. The roles share only files and those words, so expected
 * results travel as text or bytes on disk. A task must not be empty, or the child would take the
 * first role and start a child itself.
 */
#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "engine/mesh/Mesh.h"
#include "engine/platform/ChildProcess.h"
#include "engine/render/mesh/Material.h"
#include "engine/resource/ResMan.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/FileFault.h"
#include "tests/support/UsdOracle.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// These tests start this program again, with the variable below naming what the second process is to do.

namespace zq::test {
namespace {

using namespace morvane::test;

constexpr const char* kChildTask = "FORMWELL_DOCUMENT_CHILD";
// Bounds the wait for one child; a wait that yields no exit code becomes -1 in runChild().
constexpr auto kChildPatience = std::chrono::minutes(5);

/// What the second process was given to do; empty in the first.
std::vector<std::string> childTask() {
    // The task "a\nb\n" gives {"a", "b"}: each word ends at its newline, so the last newline adds
    // no empty word.
    std::vector<std::string> words;
    if (const char* task = std::getenv(kChildTask)) {
        for (std::string_view rest = task; !rest.empty();) {
            // npos is larger than any size, so the minimum turns a missing newline into the end of
            // the text.
            const size_t end = std::min(rest.find('\n'), rest.size());
            words.emplace_back(rest.substr(0, end));
            // Skips the newline too, but no further than the end, since remove_prefix() past the
            // size is undefined.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return words;
}

/// Runs one test of this program in a new process, with `task` for it, and gives its exit code.
int runChild(const std::string& test, const std::vector<std::string>& task, std::string* output = nullptr) {
    // Each word is ended by a newline, so a word that itself holds one would reach the child as
    // two.
    std::string joined;
    for (const std::string& word : task)
        joined += word + '\n';
    const auto child = platform::ChildProcess::start(
        {.arguments = {Path(PathRoot::ExecutableDirectory, "editor_files_tests").toString(), "--gtest_filter=" + test},
         .environment = {std::string(kChildTask) + "=" + joined}});
    // Negative results are this helper's own: -1 for a child that did not start or gave no exit
    // code, -2 for one that exited with 0 without reporting exactly one passed test.
    if (!child) return -1;
    const int code = child->wait(kChildPatience).value_or(-1);
    // Copied before the check below, so that the caller can print what the child said even when
    // the result is -2.
    if (output) *output = child->output() + child->errorOutput();
    // A filter that matched nothing would pass as well.
    if (code == 0 && child->output().find("[  PASSED  ] 1 test.") == std::string::npos) return -2;
    return code;
}

/// Every value of the scene that a document keeps, as text, with the voxels of each form as a digest.
std::string describe(const NodeGraphCheckpoint& scene) {
    // Parents, children and links are printed as slot numbers, so two descriptions agree only if
    // every node came back in the same slot. fmt prints a floating-point number in the shortest
    // form that reads back the same, so rounding hides no difference.
    std::string text;
    for (uint32_t slot = 0; slot < scene.count(); ++slot) {
        const Pose& pose = scene.sceneFromNode[slot];
        text += fmt::format(
            "{} {} parent {} first {} next {} link {} hidden {} name '{}' pose {} {} {} {} {} {} {} {} "
            "csg {} {} {} {} material {} colour {:x} camera {} {}\n",
            slot, enumName(scene.items[slot].type), scene.parent[slot], scene.firstChild[slot], scene.nextSibling[slot],
            scene.linkTarget[slot], scene.hidden[slot], scene.name[slot].text(), pose.position.x, pose.position.y,
            pose.position.z, pose.rotation.w, pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.scale,
            int(scene.csgParams[slot].op), scene.csgParams[slot].blendingRadius,
            scene.csgParams[slot].innerBlendingRadius, scene.csgParams[slot].outerBlendingRadius,
            scene.material[slot].slotNumber, scene.primitiveColor[slot], int(scene.camera[slot].camType),
            scene.camera[slot].fov);
        // A slot without a form adds no line, so a form lost on the way shows up as a missing
        // line. The digest tells that voxels differ, not which.
        if (const FormHandle& form = scene.form[slot])
            text += fmt::format("  form {} voxels {:x}\n", form->getVoxelSize(),
                                fingerprint(form->layer->publishedState()->blocks));
        // Only the number of vertices is compared here, and a model without a mesh counts as 0;
        // vertexBytesOf() serves the test that compares the mesh itself.
        if (const ModelHandle& model = scene.model[slot])
            text += fmt::format("  model {} vertices\n", model->mesh ? model->mesh->data().vertices.size() : 0);
    }
    return text;
}

// The fixture is built anew in the child as well, so a save there starts from a fresh
// DocumentScene and not from the document on disk.
struct ProcessBoundary : testing::Test, DocumentScene {};

TEST_F(ProcessBoundary, ADocumentOpensInANewProcessAsItOpensInTheOneThatSavedIt) {
    const std::vector<std::string> task = childTask();
    if (task.empty()) {
        const Path document = Path(PathRoot::TempDirectory, "Elsewhere.zelt").toRawExternal();
        ASSERT_TRUE(save(document).ok());
        // The expected text comes from the document as opened here, not from the scene in memory,
        // so the test compares two readings of one file.
        const auto here = open(document);
        ASSERT_TRUE(here);
        const Path description = Path(PathRoot::TempDirectory, "Elsewhere.txt").toRawExternal();
        const std::string text = describe(*here);
        ASSERT_TRUE(writeNewFile(description, std::as_bytes(std::span(text))).ok());
        std::string output;
        // The asterisk stands for the rest of the test's name. The pattern must match this test
        // alone, because runChild() demands one passed test.
        EXPECT_EQ(runChild("ProcessBoundary.ADocumentOpensInANewProcess*",
                           {document.toString(), description.toString()}, &output),
                  0)
            << output;
    } else {
        // The second process has stores and pools of its own, and nothing of the first but the file.
        ASSERT_EQ(task.size(), 2u);
        const auto there = open(Path::external(task[0]));
        ASSERT_TRUE(there);
        EXPECT_EQ(describe(*there), Path::external(task[1]).readAll());
    }
}

// Child after child saves over the same target, each with a fault set one operation later, until
// one finishes its save. Over the whole run scene.json may change once, from the old text to the
// new. The target is not reset between children: after the change they replace the new document by
// an equal one.
TEST_F(ProcessBoundary, AKillAtAnyFileOperationLeavesTheOldDocumentOrTheNew) {
    const std::vector<std::string> task = childTask();
    if (!task.empty()) {
        // The second process makes the changed scene and dies during its save.
        add(NodeType::Group);
        // Set after the scene is changed, so that it counts from the start of the save. The
        // assertion below is reached only when the save outlives the fault, and the resulting exit
        // code 0 ends the parent's loop.
        const FileFault kill(FileFault::Kind::Kill, std::stoi(task[1]));
        ASSERT_TRUE(save(Path::external(task[0])).ok());
        return;
    }
    const Path target = Path(PathRoot::TempDirectory, "Killed.zelt").toRawExternal();
    ASSERT_TRUE(save(target).ok());
    const auto oldScene = subfileText(target, "scene.json");
    int killed = 0;
    std::optional<std::string> newScene;
    // There is no upper bound: the loop ends when a child exits with 0 or an assertion fails.
    for (int passing = 0;; ++passing) {
        const int code =
            runChild("ProcessBoundary.AKillAtAnyFileOperation*", {target.toString(), std::to_string(passing)});
        const auto scene = subfileText(target, "scene.json");
        // Asked after every child, since a half-written target would already fail here, whichever
        // document it was to be.
        ASSERT_TRUE(readDocumentSchema(target).ok()) << passing;
        if (code == 0) {
            // Were the two equal, old and new could not be told apart and the rounds before would
            // have proved nothing.
            EXPECT_NE(scene, oldScene);
            // newScene is still empty if no child died after the replacement; then there is
            // nothing to compare with.
            EXPECT_TRUE(!newScene || scene == newScene);
            break;
        }
        // A child ended by a signal reports 128 plus its number, so SIGKILL, 9, gives 137. Any
        // other code is a real failure of the child.
        ASSERT_EQ(code, 128 + SIGKILL) << passing;
        ++killed;
        // Once the new document has taken the target's place, later deaths change nothing.
        if (newScene)
            ASSERT_EQ(scene, newScene) << "killed before operation " << passing;
        else if (scene != oldScene)
            newScene = scene;
    }
    // Each layer, model and JSON subfile is created, written and closed, and the document is synced and renamed.
    EXPECT_GT(killed, 20);
}

} // namespace
} // namespace zq::test

namespace zq::test {
namespace {

/// A quad bound to a blue preview surface, as a file of another program would bring it.
constexpr std::string_view kBlueQuad = R"(#usda 1.0
(
    defaultPrim = "World"
    metersPerUnit = 0.01
    upAxis = "Y"
)
def Xform "World" {
    def Mesh "Quad" {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (10, 0, 0), (10, 20, 0), (0, 20, 5)]
        rel material:binding = </World/Looks/Blue>
    }
    def Scope "Looks" {
        def Material "Blue" {
            token outputs:surface.connect = </World/Looks/Blue/Surface.outputs:surface>
            def Shader "Surface" {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (0, 0, 1)
                token outputs:surface
            }
        }
    }
}
)";

// Appends the raw index bytes to the raw vertex bytes, so equal strings mean bitwise equal data.
// Both processes run the same program and so lay out the structures alike. The model and its mesh
// must not be null.
std::string vertexBytesOf(const ModelHandle& model) {
    const MeshData& data = model->mesh->data();
    const auto vertices = std::as_bytes(std::span(data.vertices));
    const auto indices = std::as_bytes(std::span(data.indices));
    std::string bytes(reinterpret_cast<const char*>(vertices.data()), vertices.size());
    bytes.append(reinterpret_cast<const char*>(indices.data()), indices.size());
    return bytes;
}

TEST_F(ProcessBoundary, AnImportedModelOpensInANewProcessAsTheSameMeshWithItsMaterials) {
    // Imported materials are resources, as in the application.
    ResMan resources;
    const std::vector<std::string> task = childTask();
    if (task.empty()) {
        const Path file = Path(PathRoot::TempDirectory, "imported/quad.usda").toRawExternal();
        ASSERT_TRUE(file.parent().createDirectory());
        ASSERT_TRUE(writeNewFile(file, std::as_bytes(std::span(kBlueQuad))).ok());
        meshio::ImportOptions options;
        options.path = file;
        ImportedModels imported = createImportedModels(loadImportedMeshes(options));
        ASSERT_TRUE(imported.ok()) << imported.error().text();
        ASSERT_EQ(imported->size(), 1u);
        // The node's slot number goes to the child as its third word and picks the model out of
        // the loaded snapshot there, so the slot must keep its number through save and load.
        const NodeRef node = add(NodeType::Model);
        graph.setModel(node, imported->front().model);
        const Path document = Path(PathRoot::TempDirectory, "Imported.zelt").toRawExternal();
        ASSERT_TRUE(save(document).ok());
        const Path vertices = Path(PathRoot::TempDirectory, "imported/vertices").toRawExternal();
        // Taken from the model as imported, before any save, so the child's comparison covers both
        // writing and reading.
        const std::string bytes = vertexBytesOf(imported->front().model);
        ASSERT_TRUE(writeNewFile(vertices, std::as_bytes(std::span(bytes))).ok());
        std::string output;
        EXPECT_EQ(runChild("ProcessBoundary.AnImportedModelOpensInANewProcess*",
                           {document.toString(), vertices.toString(), std::to_string(node.index)}, &output),
                  0)
            << output;

        // The model's package, as saved, opens in other readers: the reference library says nothing about it and
        // tinyusdz, which refuses unaligned packages, finds the quad.
        const auto names = listSubfiles(document);
        ASSERT_TRUE(names.ok());
        const std::filesystem::path packages = (Path(PathRoot::TempDirectory, "packages").toRawExternal()).toString();
        // Emptied first, so that the folder holds only packages of this document and none of an
        // earlier run.
        std::filesystem::remove_all(packages);
        std::filesystem::create_directories(packages);
        std::vector<std::string> package;
        // The fixture's own package is skipped by its content, which leaves the quad's. A subfile
        // that cannot be read also differs from kStageOfBytes, so it gets as far as the assertion
        // instead of being passed over.
        for (const std::string& name : *names)
            if (const auto bytes = subfileText(document, name); name.ends_with(".usdz") && bytes != kStageOfBytes) {
                ASSERT_TRUE(bytes);
                package.push_back(std::filesystem::path(name).filename().string());
                // The temporary stream closes at the end of the statement, so the file is complete
                // before a reader opens it.
                std::ofstream(packages / package.back(), std::ios::binary) << *bytes;
            }
        ASSERT_EQ(package.size(), 1u);
        const auto reference = usd_oracle::runReference(packages, packages.string() + "-read", {{.open = package[0]}});
        ASSERT_EQ(reference.size(), 1u);
        EXPECT_TRUE(reference[0].opened) << reference[0].status;
        EXPECT_EQ(usd_oracle::complaints(reference[0]), std::vector<std::string>());
        const usd_oracle::NodeReading read =
            usd_oracle::readMeshes(usd_oracle::NodeReader::Tinyusdz, packages / package[0]);
        EXPECT_EQ(read.error, "");
        ASSERT_EQ(read.meshes.size(), 1u);
        EXPECT_EQ(read.meshes[0].points, 4u);
        return;
    }
    ASSERT_EQ(task.size(), 3u);
    auto loaded = loadDocumentFile(Path::external(task[0]), services);
    ASSERT_TRUE(loaded.ok());
    // The layers arrive as a result of their own, which is moved out here and must not be used
    // through `loaded` again.
    ASSERT_TRUE(waitAndGet(std::move(loaded->layers)).ok());
    // Only the fixture's stage of bytes cannot be shown.
    ASSERT_EQ(loaded->warnings.size(), 1u);
    EXPECT_STREQ(loaded->warnings[0].id(), "File.ModelNotShown_d");
    const ModelHandle& model = loaded->snapshot->model[std::stoul(task[2])];
    ASSERT_TRUE(model && model->mesh);
    EXPECT_EQ(vertexBytesOf(model), Path::external(task[1]).readAll());
    ASSERT_TRUE(model->materials);
    ASSERT_EQ(model->materials->size(), 1u);
    // Gives null for a material of another kind, which the next line reports.
    const auto* blue = dynamic_cast<const DefaultMaterial*>((*model->materials)[0].get());
    ASSERT_TRUE(blue);
    // The file gives the colour as (0, 0, 1); the fourth component, 1, is added on import.
    EXPECT_EQ(blue->diffuseColor, (color4{0, 0, 1, 1}));
    // Saved again, the model's package is the one that was opened.
    const Path again = Path(PathRoot::TempDirectory, "Again.zelt").toRawExternal();
    ASSERT_TRUE(loaded->snapshot->save(again, services).ok());
    const auto first = listSubfiles(Path::external(task[0]));
    ASSERT_TRUE(first.ok());
    // Only the packages are compared byte by byte. A package missing from the second document
    // reads as no value and so differs from the first.
    for (const std::string& name : *first)
        if (name.ends_with(".usdz")) EXPECT_EQ(subfileText(again, name), subfileText(Path::external(task[0]), name));
}

} // namespace
} // namespace zq::test
