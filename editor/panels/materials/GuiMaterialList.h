#pragma once

#include <optional>

#include "editor/document/stores/MaterialList.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/panels/IGuiSupport.h"
#include "ui/widgets/Metrics.h"

namespace zq {

struct GuiMaterialColorPickerInfo;

/// The docked panel of the document's materials: a list of them with swatch, name and menu, and the properties of one.
/// Every change is one undo step; a drag of a slider or a colour is one step from press to release. Main thread.
class GuiMaterialList final : public IGuiSupport {
public:
    ~GuiMaterialList() override;

    void gui(const GuiAccessibleState& state) override;
    /// Commits a drag whose view was not drawn in this frame.
    void onFrameEnd(const GuiAccessibleState& state) override;

    /// The material whose properties are shown; none shows the list.
    MaterialHandle selected() const { return m_selected; }

private:
    /// Of a colour row: the colour from which its picker's hue, saturation and value were taken.
    struct ColorCache {
        color3 linear;
        bool valid = false;
    };
    friend struct GuiMaterialColorPickerInfo;
    struct FloatRow;
    using FloatField = float MaterialList::Entry::*;

    void _guiTopLevel(const GuiAccessibleState& state);
    void _guiDetail(const GuiAccessibleState& state, MaterialHandle handle);
    void guiMenu(const GuiAccessibleState& state, MaterialHandle handle, bool inList);
    void guiName(Editor& editor, MaterialHandle handle, zgui::Size size);
    void guiSlider(Editor& editor, MaterialHandle handle, FloatField field, const FloatRow& row);
    void _guiAddColorPickerButton(Editor& editor, MaterialHandle handle, const GuiMaterialColorPickerInfo& row,
                                  bool enabled);
    void guiColorPopover(Editor& editor, MaterialHandle handle, const GuiMaterialColorPickerInfo& row);
    void guiColorRole(Editor& editor, MaterialHandle handle);
    void select(MaterialHandle handle);
    void commitName(Editor& editor, MaterialHandle handle, const std::string& text);
    void applyPendingDelete(Editor& editor);
    /// Opens the long-lived group of a drag if none is; false when it cannot be opened.
    bool openDragGroup(Editor& editor, const char* name, TransactionFlags flags);
    void closeDragGroup() {
        m_dragGroup.reset();
        m_dragPicker = nullptr;
    }

    MaterialHandle m_selected;
    std::optional<MaterialHandle> m_pendingDelete;
    std::optional<MaterialHandle> m_renameTarget;
    ColorCache m_diffuseCache, m_emissiveCache;
    std::optional<EditorXaGroup> m_dragGroup;
    /// The colour row whose picker holds the drag, if one does.
    const ColorCache* m_dragPicker = nullptr;
    /// The colour that the open picker started from, shown as its first swatch.
    hsvcolor m_pickerStart{};
    bool m_detailDrawn = false;
};

} // namespace zq
