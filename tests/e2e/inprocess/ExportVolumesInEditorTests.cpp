#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/tools/Coordinator.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "exchange/volumes/testing/AnotherVdbReader.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "tests/app/InEditorTest.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr int kMostFramesToExport = 1200;

struct ExportVolumesInEditor : InEditorTest {
    ExportVolumesInEditor() : InEditorTest({960, 640}) {}

    ScriptedDialogs dialogs;

    Path scratchFile(std::string_view name) {
        return Path::external(std::string(std::getenv("TMPDIR")) + "/" + std::string(name));
    }

    /// The frontmost item that shows this text as it stands.
    std::optional<Rect2f> findShown(std::string_view text) {
        return find([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    }

    /// A layer at 100 voxels a metre, named as given, that the sculpt thread fills with the shape.
    NodeRef addShapeLayer(const std::string& name, const AnalyticShape& shape, const Pose& pose) {
        NodeRef layer;
        {
            auto group = EditorXaGroup::open(document(), "Add Layer");
            layer = document().addLayer(*group, pose, 100, false);
            graph().setName(layer, LocId::format("Zq.Name_s", name));
        }
        document().sculptLayers().submit(graph().getForm(layer)->layer, [shape](SculptLevelSet& levelSet) {
            addShape(levelSet, shape);
            levelSet.refreshSurface();
        });
        return layer;
    }

    /// File > Export of the whole scene with the export preset shown as `preset`, as a VDB file at `file`; true once
    /// the export has ended without an error and written the file.
    bool exportScene(std::string_view preset, const Path& file) {
        // The export mode stays after an export, with its button.
        if (!findText("Export.ConfirmAll")) {
            click(findText("Menu.File.Title"));
            click(findText("Menu.File.Export"));
            run();
        }
        click(findText("Export.ConfirmAll"));
        run();
        // The preset picker shows the preset chosen last, or the first; its list offers them all.
        for (const std::string_view shown : {"Archive", "DCC", "Film", "GameEngine", "Print"})
            if (findShown(shown)) {
                click(findShown(shown));
                break;
            }
        click(findShown(preset));
        click(findText("Export.Presets.Apply"));
        for (const std::string_view shown : {"FBX", "GLB", "GLTF", "OBJ", "STL", "USD", "USDA", "USDZ"})
            if (findShown(shown)) {
                click(findShown(shown));
                break;
            }
        click(findShown("VDB"));
        static_cast<void>(file.deleteFile());
        dialogs.willChoose({file.toString()});
        click(findText("Setting.ExportMode"));
        for (int frame = 0; frame < kMostFramesToExport && !coordinator().progressTasks().empty(); ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            editor.frame();
        }
        run();
        if (!coordinator().progressTasks().empty()) {
            ADD_FAILURE() << "the export does not end";
            return false;
        }
        // A toast that is already shown is only renewed, so an export that succeeds again shows no new one.
        const auto& queue = GuiToaster::instance().queue();
        for (const auto& toast : queue)
            EXPECT_NE(toast.variant, ToastVariant::Negative) << toast.text.text();
        EXPECT_TRUE(std::ranges::any_of(queue, [](const auto& toast) { return toast.text.is("File.ToastExportOk"); }));
        return file.exists();
    }
};

TEST_F(ExportVolumesInEditor, AnotherLibraryReadsEachExportedLayerAsAHalfFloatLevelSet) {
    // The new document's layer is empty, and an empty layer writes no grid.
    const std::vector<std::pair<std::string, AnalyticShape>> shapes = {{"Sphere", analyticSphere(20)},
                                                                       {"Rock", zq::volumeio::test::paintedTorus()},
                                                                       {"Rock", analyticSphere(20)},
                                                                       {"A", analyticSphere(20)},
                                                                       {"A_color", zq::volumeio::test::paintedTorus()}};
    std::vector<NodeRef> layers;
    for (size_t i = 0; i < shapes.size(); ++i)
        layers.push_back(addShapeLayer(shapes[i].first, shapes[i].second, Pose::fromPosition({0.7f * float(i), 0, 0})));
    {
        auto group = EditorXaGroup::open(document(), "Deselect");
        document().clearSelection(*group);
    }
    run();

    const std::vector<std::string> names = {"Sphere", "Rock", "Rock_0", "A", "A_color_0"};
    const std::vector<Vec3i> voxels = zq::volumeio::test::surfaceBandVoxels();
    const auto gridNames = [](const nlohmann::json& read) {
        std::set<std::string> found;
        for (const auto& [name, grid] : read["grids"].items())
            found.insert(name);
        return found;
    };

    // In metres with colours.
    const Path coloured = scratchFile("Coloured.vdb");
    ASSERT_TRUE(exportScene("Archive", coloured));
    const nlohmann::json read = zq::volumeio::test::readWithAnotherLibrary(coloured, voxels);
    ASSERT_TRUE(read.is_object());
    std::set<std::string> expected;
    for (const std::string& name : names)
        expected.insert({name, name + "_color"});
    EXPECT_EQ(gridNames(read), expected);
    for (size_t i = 0; i < layers.size(); ++i)
        zq::volumeio::test::expectLayerGrids(read, names[i], stateOf(layers[i]), voxels, 0.01, true);
    zq::volumeio::test::expectExporterMetadata(read);

    // In millimetres without colours.
    const Path plain = scratchFile("Plain.vdb");
    ASSERT_TRUE(exportScene("Print", plain));
    const nlohmann::json readPlain = zq::volumeio::test::readWithAnotherLibrary(plain, voxels);
    ASSERT_TRUE(readPlain.is_object());
    EXPECT_EQ(gridNames(readPlain), std::set<std::string>(names.begin(), names.end()));
    for (size_t i = 0; i < layers.size(); ++i)
        zq::volumeio::test::expectLayerGrids(readPlain, names[i], stateOf(layers[i]), voxels, 10.0, false);
    zq::volumeio::test::expectExporterMetadata(readPlain);
}

} // namespace
} // namespace morvane::test
