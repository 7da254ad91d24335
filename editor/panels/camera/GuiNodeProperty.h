#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/primitives/GuiPrimitiveProperty.h"

namespace zq {

class Editor;

/// The inspector of what is selected in the scope, under the move tool's options. Main thread only.
class IGuiNodeProperty {
public:
    virtual ~IGuiNodeProperty() = default;

    /// Whether there is anything to show for the selection.
    virtual bool hasContent(const GuiAccessibleState& state) const = 0;
    virtual void gui(const GuiAccessibleState& state) = 0;
    /// Once a GUI frame, whether drawn or not: ends the drags whose sections are no longer drawn.
    virtual void onClose() = 0;
};

/// The inspector for a selected camera, its lens and the aspect of its picture; for primitives, their shape, size and
/// colour, and how the selected children of a tree combine. Every change is one undo step.
class GuiNodeProperty final : public IGuiNodeProperty {
public:
    bool hasContent(const GuiAccessibleState& state) const override;
    void gui(const GuiAccessibleState& state) override;
    void onClose() override { m_primitives.onClose(); }

    /// The first selected camera among the scope's children, or null.
    static NodeRef _findSelectedCamera(const Editor& editor);

private:
    void _guiCamera(Editor& editor, NodeRef camera);

    GuiPrimitiveProperty m_primitives;
};

} // namespace zq
