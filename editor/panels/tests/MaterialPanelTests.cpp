/*
 * Drives a material panel through a simulated GUI and compares what each gesture leaves in the
 * document and on the undo stack. For every frame the fixture's driver calls the panel's gui and
 * then its end-of-frame hook, and the tests find what to click among the drawn boxes, by kind of
 * look or by icon. Most tests read undoSteps() first, make the gesture and read it again, since a
 * whole gesture has to cost one step. Two tests hold an exclusive group open, so that the panel
 * cannot open a step of its own.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/files/DocumentFiles.h"
#include "editor/panels/materials/GuiMaterialList.h"
#include "editor/panels/materials/HsvColorPicker.h"
#include "editor/panels/materials/MaterialButton.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

TEST(MaterialButtonAt, CountsOnlyTheMaterialsInUse) {
    MaterialList materials;
    // Six additions beside the material that the list starts with give the slots 0 to 6.
    for (int added = 1; added < 7; ++added)
        materials.addDefaultMaterial();
    // This leaves the slots 0, 3 and 6 in use, so from the second material on its place among
    // those in use differs from its slot.
    for (const size_t deleted : {1, 2, 4, 5})
        materials.remove(materials.getHandle(deleted));
    const struct {
        int32_t n;
        // The places 0, 1 and 2 lead to the slots 0, 3 and 6. Place 3 lies past the end and -1
        // before the start, and both fall back to slot 0.
        size_t slot;
    } cases[] = {{2, 6}, {1, 3}, {0, 0}, {3, 0}, {-1, 0}};
    for (const auto& [n, slot] : cases) {
        EXPECT_EQ(makeMaterialButtonAt(materials, n, nullptr).reference, materialSwatchKey(materials.getHandle(slot)))
            << n;
    }
}

// The constructor draws one frame, so a test finds the list's boxes without drawing first. The
// driver is declared last because its callback reads the panel, the state and the hidden flag.
struct MaterialPanel : ::testing::Test, morvane::test::EditorFixture {
    MaterialPanel() {
        editor.updateInstanceCache();
        driver.frame();
    }

    /// A frame of the panel, as the GUI core runs it: the panel, then the hook of the frame's end.
    void frame() {
        // A click draws through the driver's callback too, but without this refresh. Call frame()
        // after an input before reading boxes that depend on the changed document.
        editor.updateInstanceCache();
        driver.frame();
    }
    // Only the difference from an earlier reading matters, so steps that the setup has left on the
    // stack do no harm.
    size_t undoSteps() const { return editor.undoStack().top(); }
    std::vector<MaterialHandle> used() const { return graph.materials().getUsedHandles(); }
    // The result of find is dereferenced unchecked: the handle has to name a material that is
    // still in the list.
    const MaterialList::Entry& entry(MaterialHandle handle) const { return *graph.materials().find(handle); }
    std::vector<Rect2f> boxesOf(LookKind kind) const { return driver.boxesOf(kind); }
    Vec2 iconAt(SvgIcon icon) const { return driver.iconAt(icon); }
    // The custom boxes are the swatches of the list, one for each material. With too few of them
    // at() throws, which fails the test instead of reading past the end.
    Rect2f customButton(size_t index) const { return boxesOf(LookKind::Custom).at(index); }
    /// Drags across a box from one fraction of its width to another, over several frames.
    void drag(const Rect2f& box, float from, float to, float heightFraction = 0.5f, int frames = 30) {
        const auto at = [&](float fraction) {
            return Vec2(box.min.x + fraction * (box.max.x - box.min.x),
                        box.min.y + heightFraction * (box.max.y - box.min.y));
        };
        // The callback draws through frame(), so the instance cache is fresh for each move. The
        // extra frame below lets the panel finish the gesture before a test looks at the result.
        driver.drag(at(from), at(to), frames, [this] { frame(); });
        frame();
    }
    /// Opens the menu of the list's row, whose last entry deletes its material.
    void openMenuOfRow(size_t row) {
        // The boxes are copied in the order of drawing, which is taken as the order of the rows.
        std::vector<Rect2f> menus;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.icon == SvgIcon::MoreHorizontal) menus.push_back(item.borderBox);
        // A fatal failure returns from this helper only, not from the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_LT(row, menus.size());
        driver.click(menus[row].center());
        frame();
    }
    /// A second material, given to a new layer.
    std::pair<NodeRef, MaterialHandle> layerOfSecondMaterial() {
        const NodeRef layer = addSphere();
        MaterialHandle second;
        {
            // The new material and its assignment share one group, and the block ends that group
            // before the next frame is drawn.
            auto group = step();
            group->checkpoint();
            second = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
            graph.setMaterial(layer, second);
        }
        frame();
        return {layer, second};
    }
    // A click on a row's swatch selects its material, whose sliders and colour rows are then
    // drawn. A failure here ends the helper but not the test that called it.
    void openDetail(size_t row) {
        driver.click(customButton(row).center());
        frame();
        ASSERT_TRUE(panel.selected());
    }
    /// The area of saturation and value of the shown material's diffuse picker, opened from its swatch, which takes
    /// the place of the painted colours' note; none when it does not open.
    std::optional<Rect2f> openDiffusePicker() {
        const MaterialHandle handle = panel.selected();
        {
            // This edit makes a step of its own, so tests take their count of undo steps after
            // calling this function, not before.
            auto group = step();
            group->checkpoint();
            MaterialList::makeWritable(graph.sharedMaterials()).find(handle)->vertexColorRole = VertexColorRole::None;
        }
        frame();
        // The diffuse swatch is the first of the rows' swatches; its popover holds the area of saturation and value.
        const uint32_t shown = swatchColor(linearToSrgb(entry(handle).diffuseColor));
        const DrawItem* swatch = nullptr;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::RoundedBox && item.background == shown) swatch = &item;
        if (!swatch) return std::nullopt;
        // The pointer leads into the current draw list, which the click draws anew, so it must not
        // be used after this line.
        driver.click(swatch->borderBox.center());
        frame();
        const std::vector<Rect2f> areas = boxesOf(LookKind::ColorArea);
        // No area means that the click opened nothing; with more than one it would be unclear
        // which to drag.
        if (areas.size() != 1) return std::nullopt;
        return areas[0];
    }

    GuiMaterialList panel;
    GuiAccessibleState state{.editor = &editor};
    /// The panel's view is not drawn, as when another panel takes its place; its hook still runs.
    bool hidden = false;
    zgui::test::GuiDriver driver{[this] {
        if (!hidden) panel.gui(state);
        // Called after gui() and also when gui() was skipped, which lets the panel close a step
        // whose control is no longer drawn.
        panel.onFrameEnd(state);
    }};
};

TEST_F(MaterialPanel, AddingAMaterialIsOneStepThatUndoRemoves) {
    ASSERT_EQ(used().size(), 1u);
    const size_t before = undoSteps();
    // The click alone has to add the material and close its step: both counts are read before
    // another frame is drawn. Only the new swatch needs the frame below.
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
    // The value changes over many frames of this drag. If each change made its own step, a single
    // undo would not bring the first roughness back.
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
    const std::optional<Rect2f> area = openDiffusePicker();
    ASSERT_TRUE(area) << "the diffuse picker is open";
    const size_t steps = undoSteps();
    // No saturation at the left edge; the value rises from the bottom to the top.
    drag(*area, 0.5f, 0.0f, 0.5f);
    const color3 diffuse = entry(handle).diffuseColor;
    // Half the height is the sRGB value 0.5, in linear light ((0.5 + 0.055) / 1.055)^2.4, or about
    // 0.2140. Storing the 0.5 unconverted would miss this by far more than the tolerance.
    EXPECT_NEAR(diffuse.r, 0.2140f, 0.01f);
    // Without saturation the three channels are equal, so only rounding may separate them and the
    // tolerance is much tighter.
    EXPECT_NEAR(diffuse.g, diffuse.r, 1e-4f);
    EXPECT_NEAR(diffuse.b, diffuse.r, 1e-4f);
    EXPECT_EQ(undoSteps(), steps + 1);

    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Materials/Grey.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    // The new document replaces the edited one, so the values read after opening come from the
    // file.
    editor.newDocument();
    ASSERT_TRUE(editor.openDocument(file, services));
    settle();
    // The handles are asked for again, as those taken before the save belong to the replaced
    // document.
    const std::vector<MaterialHandle> reopened = used();
    ASSERT_EQ(reopened.size(), 1u);
    // Compared exactly: saving and opening must not round the colour.
    EXPECT_EQ(entry(reopened[0]).diffuseColor, diffuse);
    EXPECT_EQ(entry(reopened[0]).vertexColorRole, VertexColorRole::None);
}

TEST_F(MaterialPanel, AColourDragWhosePickerClosesWhileHeldEndsAsOneStep) {
    openDetail(0);
    const MaterialHandle handle = panel.selected();
    const color3 before = entry(handle).diffuseColor;
    const std::optional<Rect2f> picker = openDiffusePicker();
    ASSERT_TRUE(picker) << "the diffuse picker is open";
    const Rect2f area = *picker;
    const size_t steps = undoSteps();
    // Pressed and moved by hand instead of with drag(), because the button has to be down still
    // when the picker closes.
    driver.moveTo(area.center());
    frame();
    driver.press();
    frame();
    for (const float share : {0.4f, 0.3f, 0.2f}) {
        driver.moveTo({area.min.x + share * (area.max.x - area.min.x), area.center().y});
        frame();
    }
    ASSERT_TRUE(editor.undoStack().isGroupOpen()) << "the drag changes nothing";
    // Esc, or a dialog that opens over it, closes the picker while the pointer still holds it.
    driver.input.cancelPressed = true;
    frame();
    ASSERT_TRUE(boxesOf(LookKind::ColorArea).empty());
    // The release comes when the colour area is no longer drawn, so the area cannot end the drag.
    // The group has to be closed all the same within these two frames.
    driver.release();
    frame();
    frame();
    EXPECT_FALSE(editor.undoStack().isGroupOpen()) << "the drag's group outlives it";
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_NE(entry(handle).diffuseColor, before);
    // A slider drag beside the closed picker is its own step, and ends with its release.
    drag(boxesOf(LookKind::Slider).at(0), 0.1f, 0.9f);
    EXPECT_FALSE(editor.undoStack().isGroupOpen());
    // One step for the colour and one for the slider. A colour group left open would have taken in
    // the slider's change.
    EXPECT_EQ(undoSteps(), steps + 2);
}

TEST_F(MaterialPanel, AColourDragHoldsItsStepFromThePressAndOneThatCouldNotStartIsReportedAtTheRelease) {
    openDetail(0);
    const MaterialHandle handle = panel.selected();
    const std::optional<Rect2f> picker = openDiffusePicker();
    ASSERT_TRUE(picker) << "the diffuse picker is open";
    const size_t steps = undoSteps();

    driver.moveTo(picker->center());
    frame();
    driver.press();
    frame();
    // The pointer rests for a second frame, so the group asserted below does not depend on any
    // movement.
    frame();
    EXPECT_TRUE(editor.undoStack().isGroupOpen()) << "the press alone starts the drag's step";
    driver.release();
    frame();
    EXPECT_FALSE(editor.undoStack().isGroupOpen());

    const color3 afterPress = entry(handle).diffuseColor;
    const size_t stepsAfterPress = undoSteps();
    // Either count is accepted: the press may change the colour, which makes a step, or leave it
    // as it was.
    EXPECT_LE(stepsAfterPress, steps + 1);
    {
        // Held for the whole drag, which keeps the panel from opening its own step.
        const std::optional<EditorXaGroup> busy = step("Stroke", TransactionFlag::Exclusive);
        ASSERT_TRUE(busy);
        // The drag runs over many frames, yet the report is expected once. This object goes out of
        // scope before the exclusive group does.
        const morvane::test::ExpectAssertion reported("ignoring released before pressed (should never happen)", 1);
        drag(*picker, 0.5f, 0.1f, 0.3f);
    }
    // The document is free again in this frame, so a colour kept back from the refused drag would
    // be written here.
    frame();
    EXPECT_EQ(entry(handle).diffuseColor, afterPress) << "the colour waits for a step of its own";
    EXPECT_EQ(undoSteps(), stepsAfterPress);
    EXPECT_FALSE(editor.undoStack().isGroupOpen());
}

TEST_F(MaterialPanel, DeletingAMaterialMovesItsNodesAndUndoRestoresBoth) {
    const auto [layer, second] = layerOfSecondMaterial();
    const std::vector<MaterialHandle> handles = used();
    ASSERT_EQ(handles.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(openMenuOfRow(1));
    const size_t steps = undoSteps();
    driver.click(iconAt(SvgIcon::Delete));
    frame();
    EXPECT_EQ(used().size(), 1u);
    // The layer falls back to the material that remains. Its move and the deletion share one step,
    // which is why a single undo brings both back.
    EXPECT_EQ(graph.getMaterial(layer), handles[0]);
    EXPECT_EQ(undoSteps(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(used().size(), 2u);
    EXPECT_EQ(graph.getMaterial(layer), second);
}

TEST_F(MaterialPanel, ADeleteWhileAnotherEditHoldsTheDocumentIsLoggedAndKeepsTheMaterial) {
    const auto [layer, second] = layerOfSecondMaterial();
    ASSERT_EQ(used().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(openMenuOfRow(1));
    // The capture begins once the menu is open, so it counts only what the delete and the frames
    // after it write.
    const morvane::test::LogCapture log;
    {
        const std::optional<EditorXaGroup> busy = step("Stroke", TransactionFlag::Exclusive);
        ASSERT_TRUE(busy);
        // The editor reports a step that cannot open beside an exclusive one, as it does for any.
        const morvane::test::ExpectAssertion refused("Failed to make a non-exclusive EXG", 1);
        driver.click(iconAt(SvgIcon::Delete));
        frame();
        EXPECT_EQ(log.count("Unexpected: cannot delete Material (no exg)"), 1);
    }
    frame();
    EXPECT_EQ(used().size(), 2u);
    EXPECT_EQ(graph.getMaterial(layer), second);
    // Still one after a frame without the exclusive group: a delete kept for later would have been
    // refused or carried out in that frame.
    EXPECT_EQ(log.count("cannot delete Material"), 1) << "the delete is not carried over to a later frame";
}

TEST_F(MaterialPanel, TheOnlyMaterialCannotBeDeleted) {
    std::vector<Rect2f> menus;
    for (const DrawItem& item : driver.drawList().items)
        if (item.look.icon == SvgIcon::MoreHorizontal) menus.push_back(item.borderBox);
    // One material gives one row and so one menu button. Its menu still offers the delete icon,
    // and it is the click on it that must do nothing.
    ASSERT_EQ(menus.size(), 1u);
    driver.click(menus[0].center());
    frame();
    const size_t steps = undoSteps();
    driver.click(iconAt(SvgIcon::Delete));
    frame();
    EXPECT_EQ(used().size(), 1u);
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(MaterialPanel, ADragWhoseViewIsNoLongerDrawnIsCommittedAsOneStep) {
    openDetail(0);
    const MaterialHandle handle = panel.selected();
    const float before = entry(handle).roughness;
    const size_t steps = undoSteps();
    const Rect2f roughness = boxesOf(LookKind::Slider).at(0);
    const auto along = [&](float fraction) {
        return Vec2(roughness.min.x + fraction * roughness.width(), roughness.center().y);
    };
    // The pointer presses at a tenth of the width and moves on to 0.3, 0.5 and 0.7, without a
    // release, so the step is still open when the view goes away.
    driver.moveTo(along(0.1f));
    frame();
    driver.press();
    frame();
    for (const float fraction : {0.3f, 0.5f, 0.7f}) {
        driver.moveTo(along(fraction));
        frame();
    }
    ASSERT_TRUE(editor.undoStack().isGroupOpen()) << "the drag holds its step open";
    {
        const morvane::test::ExpectAssertion reported("GuiMaterialList long-lived transaction wasn't closed!", 1);
        // From here gui() is skipped and only the hook runs. In this single frame it has to find
        // the open step, report it once and commit it.
        hidden = true;
        frame();
    }
    // Nothing else could be undone or edited while the step stayed open.
    EXPECT_FALSE(editor.undoStack().isGroupOpen());
    EXPECT_EQ(undoSteps(), steps + 1);
    // The view comes back to a pointer that is already up. That late release must not add a second
    // step to the one committed above.
    driver.release();
    hidden = false;
    frame();
    EXPECT_EQ(undoSteps(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_FLOAT_EQ(entry(handle).roughness, before);
}

TEST_F(MaterialPanel, APressOnARowBesideItsControlsIsLoggedAndChangesNothing) {
    const morvane::test::LogCapture log;
    const size_t steps = undoSteps();
    // Between the swatch and the name.
    const Rect2f swatch = customButton(0);
    // Three units right of the swatch's edge and at its middle height: within the row, but on none
    // of its controls.
    driver.click({swatch.max.x + 3, swatch.center().y});
    frame();
    EXPECT_EQ(log.count("Row triggered."), 1);
    EXPECT_FALSE(panel.selected());
    EXPECT_EQ(undoSteps(), steps);
    driver.click(swatch.center());
    frame();
    EXPECT_TRUE(panel.selected()) << "the swatch still opens the material";
    // The count stays at one, as a click that a control takes is not also a press on its row.
    EXPECT_EQ(log.count("Row triggered."), 1);
}

} // namespace
} // namespace zq
