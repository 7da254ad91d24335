#pragma once

#include <memory>

#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/SupportMenu.h"

namespace zq {

/// A docked panel beside the viewport. The GUI core makes one of each registered class when it starts and keeps it
/// until it ends, whether or not it is shown. Main thread.
class IGuiSupport {
public:
    IGuiSupport() = default;
    IGuiSupport(const IGuiSupport&) = delete;
    IGuiSupport& operator=(const IGuiSupport&) = delete;
    virtual ~IGuiSupport() = default;

    /// True when the user asked to close the panel. By default the standard panel header.
    virtual bool guiHeader(const GuiAccessibleState& state, LocString label, SvgIcon icon, bool closable, float width);
    /// The panel's body, under its header.
    virtual void gui(const GuiAccessibleState& state) = 0;
    /// Once in every frame after the interface was built, whether or not the panel was drawn.
    virtual void onFrameEnd(const GuiAccessibleState& state) {}
};

using SupportPanelFactory = std::unique_ptr<IGuiSupport> (*)();

/// Names the class of a docked panel, at start-up, from the panel's own file:
///
///     const SupportPanelRegistration registration{SupportMenu::Outliner, [] -> std::unique_ptr<IGuiSupport> {
///         return std::make_unique<GuiOutliner>();
///     }};
///
/// A slot that no class names stays empty, and its panel is never offered.
struct SupportPanelRegistration {
    SupportPanelRegistration(SupportMenu menu, SupportPanelFactory make);
};

/// Null for a slot without a class.
SupportPanelFactory supportPanelFactory(SupportMenu menu);

} // namespace zq
