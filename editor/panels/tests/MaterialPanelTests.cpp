#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/files/DocumentFiles.h"
#include "editor/panels/materials/GuiMaterialList.h"
#include "editor/panels/materials/HsvColorPicker.h"
#include "editor/panels/materials/MaterialButton.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

TEST(MaterialButtonAt, CountsOnlyTheMaterialsInUse) {
    MaterialList materials;
    for (int added = 1; added < 7; ++added)
        materials.addDefaultMaterial();
    for (const size_t deleted : {1, 2, 4, 5})
        materials.remove(materials.getHandle(deleted));
    const struct {
        int32_t n;
        size_t slot;
    } cases[] = {{2, 6}, {1, 3}, {0, 0}, {3, 0}, {-1, 0}};
    for (const auto& [n, slot] : cases) {
        EXPECT_EQ(makeMaterialButtonAt(materials, n, nullptr).reference, materialSwatchKey(materials.getHandle(slot)))
            << n;
    }
}

struct MaterialPanel : ::testing::Test, morvane::test::EditorFixture {
    MaterialPanel() {
        editor.updateInstanceCache();
        driver.frame();
    }

    /// A frame of the panel, as the GUI core runs it: the panel, then the hook of the frame's end.
    void frame() {
        editor.updateInstanceCache();
        driver.frame();
    }
    size_t undoSteps() const { return editor.undoStack().top(); }
    std::vector<MaterialHandle> used() const { return graph.materials().getUsedHandles(); }
    const MaterialList::Entry& entry(MaterialHandle handle) const { return *graph.materials().find(handle); }
    std::vector<Rect2f> boxesOf(LookKind kind) const { return driver.boxesOf(kind); }
    Vec2 iconAt(SvgIcon icon) const { return driver.iconAt(icon); }
    Rect2f customButton(size_t index) const { return boxesOf(LookKind::Custom).at(index); }
    /// Drags across a box from one fraction of its width to another, over several frames.
    void drag(const Rect2f& box, float from, float to, float heightFraction = 0.5f, int frames = 30) {
        const auto at = [&](float fraction) {
            return Vec2(box.min.x + fraction * (box.max.x - box.min.x),
                        box.min.y + heightFraction * (box.max.y - box.min.y));
        };
        driver.drag(at(from), at(to), frames, [this] { frame(); });
        frame();
    }
    void openDetail(size_t row) {
        driver.click(customButton(row).center());
        frame();
        ASSERT_TRUE(panel.selected());
    }

    GuiMaterialList panel;
    GuiAccessibleState state{.editor = &editor};
    zgui::test::GuiDriver driver{[this] {
        panel.gui(state);
        panel.onFrameEnd(state);
    }};
};

TEST_F(MaterialPanel, AddingAMaterialIsOneStepThatUndoRemoves) {
    ASSERT_EQ(used().size(), 1u);
    const size_t before = undoSteps();
    driver.click(iconAt(SvgIcon::Plus));
    EXPECT_EQ(used().size(), 2u);
    EXPECT_EQ(undoSteps(), before + 1);
    frame();
    EXPECT_EQ(boxesOf(LookKind::Custom).size(), 2u) << "a swatch for each material";
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(used().size(), 1u);
}

TEST_F(MaterialPanel, DraggingASliderIsOneStepForTheWholeDrag) {
    openDetail(0);
    const MaterialHandle handle = panel.selected();
    const float before = entry(handle).roughness;
    const size_t steps = undoSteps();
    // Roughness is the first of the three sliders.
    const std::vector<Rect2f> sliders = boxesOf(LookKind::Slider);
    ASSERT_EQ(sliders.size(), 3u);
    drag(sliders[0], 0.05f, 0.95f);
    EXPECT_GT(entry(handle).roughness, 0.9f);
    EXPECT_EQ(undoSteps(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_FLOAT_EQ(entry(handle).roughness, before);
}

TEST_F(MaterialPanel, PickingMidGreyStoresItsLinearValueInOneStep) {
    openDetail(0);
    const MaterialHandle handle = panel.selected();
    // While painted colours stand for the diffuse colour, its row has no swatch.
    EXPECT_TRUE(driver.shows("Export.Options.VertexColor") || driver.shows("Painted colours"));
    {
        auto group = step();
        group->checkpoint();
        graph.writableMaterials().find(handle)->vertexColorRole = VertexColorRole::None;
    }
    frame();
    // The diffuse swatch is the first of the rows' swatches; its popover holds the area of saturation and value.
    const uint32_t shown = swatchColor(linearToSrgb(entry(handle).diffuseColor));
    const DrawItem* swatch = nullptr;
    for (const DrawItem& item : driver.drawList().items)
        if (item.look.kind == LookKind::RoundedBox && item.background == shown) swatch = &item;
    ASSERT_TRUE(swatch);
    driver.click(swatch->borderBox.center());
    frame();
    const std::vector<Rect2f> areas = boxesOf(LookKind::ColorArea);
    ASSERT_EQ(areas.size(), 1u) << "the diffuse picker is open";
    const size_t steps = undoSteps();
    // No saturation at the left edge; the value rises from the bottom to the top.
    drag(areas[0], 0.5f, 0.0f, 0.5f);
    const color3 diffuse = entry(handle).diffuseColor;
    EXPECT_NEAR(diffuse.r, 0.2140f, 0.01f);
    EXPECT_NEAR(diffuse.g, diffuse.r, 1e-4f);
    EXPECT_NEAR(diffuse.b, diffuse.r, 1e-4f);
    EXPECT_EQ(undoSteps(), steps + 1);

    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Materials/Grey.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    editor.newDocument();
    ASSERT_TRUE(editor.openDocument(file, services));
    settle();
    const std::vector<MaterialHandle> reopened = used();
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(entry(reopened[0]).diffuseColor, diffuse);
    EXPECT_EQ(entry(reopened[0]).vertexColorRole, VertexColorRole::None);
}

TEST_F(MaterialPanel, DeletingAMaterialMovesItsNodesAndUndoRestoresBoth) {
    const NodeRef layer = addSphere();
    MaterialHandle second;
    {
        auto group = step();
        group->checkpoint();
        second = graph.writableMaterials().addDefaultMaterial();
        graph.setMaterial(layer, second);
    }
    frame();
    const std::vector<MaterialHandle> handles = used();
    ASSERT_EQ(handles.size(), 2u);
    // The second row's menu, and its last entry.
    std::vector<Rect2f> menus;
    for (const DrawItem& item : driver.drawList().items)
        if (item.look.icon == SvgIcon::MoreHorizontal) menus.push_back(item.borderBox);
    ASSERT_EQ(menus.size(), 2u);
    driver.click(menus[1].center());
    frame();
    const size_t steps = undoSteps();
    driver.click(iconAt(SvgIcon::Delete));
    frame();
    EXPECT_EQ(used().size(), 1u);
    EXPECT_EQ(graph.getMaterial(layer), handles[0]);
    EXPECT_EQ(undoSteps(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(used().size(), 2u);
    EXPECT_EQ(graph.getMaterial(layer), second);
}

TEST_F(MaterialPanel, TheOnlyMaterialCannotBeDeleted) {
    std::vector<Rect2f> menus;
    for (const DrawItem& item : driver.drawList().items)
        if (item.look.icon == SvgIcon::MoreHorizontal) menus.push_back(item.borderBox);
    ASSERT_EQ(menus.size(), 1u);
    driver.click(menus[0].center());
    frame();
    const size_t steps = undoSteps();
    driver.click(iconAt(SvgIcon::Delete));
    frame();
    EXPECT_EQ(used().size(), 1u);
    EXPECT_EQ(undoSteps(), steps);
}

} // namespace
} // namespace zq
