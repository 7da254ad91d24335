#pragma once

#include <optional>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/document/records/Primitive.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/primitives/MonoValue.h"

namespace zq {

class Editor;

/// The inspector's sections for the selected primitives and CSG children: class, parameters, size and colour; and how
/// they combine in their tree. An edit writes every selected node; a drag is one undo step from press to release. The
/// editor's frame update rebuilds the changed trees. Main thread.
class GuiPrimitiveProperty {
public:
    GuiPrimitiveProperty() = default;
    GuiPrimitiveProperty(const GuiPrimitiveProperty&) = delete;
    GuiPrimitiveProperty& operator=(const GuiPrimitiveProperty&) = delete;
    ~GuiPrimitiveProperty();

    /// The primitives in the selection, through groups, CSG trees and links, in visiting order.
    static std::vector<NodeRef> selectedPrimitives(const Editor& editor);
    /// The selected children of the scope that are members of its CSG tree, in child order, a link by its original.
    /// Others are left out, and reported when asked: a CSG tree holds nothing else.
    static std::vector<NodeRef> csgSelection(const Editor& editor, bool reportStrays = false);

    void _guiPrimitive(const GuiAccessibleState& state);
    void _guiCsgOptions(const GuiAccessibleState& state);
    /// Once a frame after the sections: commits a drag whose section was not drawn.
    void onClose();

private:
    std::optional<PrimClass> _guiPrimitiveClass(const mono_value<PrimClass>& type);
    void guiColor(Editor& editor, const std::vector<NodeRef>& primitives);
    /// The shared group of a parameter drag, opened if needed; false when it cannot be.
    bool openParameterGroup(Editor& editor, const char* name);

    std::optional<EditorXaGroup> m_parameterGroup;
    std::optional<EditorXaGroup> m_colorGroup;
    /// The colour that the picker last applied or took over, as packed sRGB.
    std::optional<uint32_t> m_rememberedColor;
    bool m_drawn = false;
};

} // namespace zq
