#include "editor/panels/GuiHeaderBar.h"

#include "editor/editing/Editor.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/export/ExportQueue.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kHeaderMargin = 16;
constexpr float kHeaderSpacing = 8;
constexpr float kHomeSpacing = 24;
/// Of the window's width.
constexpr float kTitleWidthFraction = 0.3f;

const LocId kModeLabels[] = {"Setting.ModelMode", "Setting.RenderMode", "Setting.ExportMode"};
static_assert(std::size(kModeLabels) == 3);

/// In tab order; Capture has its tab only where the device offers ray tracing (`offersMode`).
constexpr AppMode kModes[] = {AppMode::Model, AppMode::Capture, AppMode::Export};

/// Capture renders ray-traced pictures, which need a device that offers ray tracing.
bool offersMode(AppMode mode) {
    return mode != AppMode::Capture || (gRenderDevice && gRenderDevice->offersRayTracing());
}

/// The name of the document that the header shows: that of the file an autosave was taken from, if it says.
EditorDocumentId titleDocument(const EditorDocumentId& id) {
    if (id.type != EditorDocumentId::Type::Autosave || !id.autosaveMetadata) return id;
    const EditorDocumentId original = id.resolveOriginal();
    return original.type == EditorDocumentId::Type::Autosave ? id : original;
}

} // namespace

LocString documentDisplayName(const EditorDocumentId& id) {
    using Type = EditorDocumentId::Type;
    switch (id.type) {
        case Type::Titled:
            if (id.titledPath) return LocId::format("Zq.File_s", id.titledPath->stem());
            break;
        case Type::Untitled: return "FileBrowser.Untitled";
        default: break;
    }
    return LocId::format("Error.Internal_s", fmt::format("Bad doc type {}", id.type));
}

void guiSupportMenuSwitcher(SupportMenu& current, AppMode mode, bool compact) {
    const SupportMenu chosen = current;
    for (size_t index = 1; index < kSupportMenuCount; ++index) {
        const auto menu = static_cast<SupportMenu>(index);
        if (!isSupportMenuAllowed(menu, mode) || !supportPanelFactory(menu)) continue;
        const SupportMenuRow& row = supportMenuRow(menu);
        const Tooltip tooltip{.title = row.label};
        if (gui().add(ActionButton{.icon = row.icon,
                                   .selected = chosen == menu,
                                   .quiet = true,
                                   .zone = {.id = index,
                                            .size = compact ? Size::Small : Size::Large,
                                            .tooltip = tooltip,
                                            .disabledTooltip = tooltip}}))
            current = chosen == menu ? SupportMenu::None : menu;
    }
}

void guiSupportPanel(SupportMenu& current, const GuiAccessibleState& state, IGuiSupport* panel) {
    const SupportMenu menu = current;
    if (!isSupportMenuAllowed(menu, state.mode)) {
        logSevere("How did {} get enabled for mode {}", menu, state.mode);
        return;
    }
    if (!panel) {
        MORVANE_FAIL("null {}", menu);
        return;
    }
    const SupportMenuRow& row = supportMenuRow(menu);
    const auto column = gui().add(Col{.spacing = 0});
    if (panel->guiHeader(state, row.label, row.icon, true, supportPanelWidth(menu))) current = SupportMenu::None;
    panel->gui(state);
}

void GuiCore::guiHeaderBar() {
    const GuiAccessibleState& state = *m_state;
    const auto bar = m_gui.add(Panel{.stretchH = true, .rounding = 0, .spacing = 0});
    {
        const auto ends = m_gui.add(Row{.spacing = kHeaderSpacing,
                                        .alignH = Align::Divide,
                                        .zone = {.margin = Insets::sides(kHeaderMargin, 0, kHeaderMargin, 0)}});
        {
            const auto start = m_gui.add(Row{.spacing = kHomeSpacing, .alignH = Align::Start});
            // Home leads back to the welcome screen, where there is one.
            if (hasDialog(DialogSlot::Welcome))
                m_gui.add(ActionButton{.icon = SvgIcon::Home,
                                       .signal = SignalPayload{Signal::WelcomeMenu, DialogAction::Open},
                                       .quiet = true,
                                       .zone = {.size = Size::Small}});
            // The tabs' track runs under the tabs alone.
            const auto hug = m_gui.add(Row{.hugH = true});
            const auto tabs = m_gui.add(TabGroup{});
            // An export under way holds the mode it was started in: the tabs wait until it has ended.
            const bool exporting = ExportQueue::instance().isBusy();
            for (const AppMode mode : kModes) {
                if (!offersMode(mode)) continue;
                const bool pressed = m_gui.add(
                    Tab{.label = kModeLabels[static_cast<size_t>(mode)],
                        .signal = exporting ? std::nullopt : std::optional(SignalPayload{Signal::ChangeMode, mode}),
                        .selected = state.mode == mode,
                        .zone = {.id = static_cast<ZoneId>(mode)}});
                // Export works on whole objects: it starts with the move tool in hand.
                if (pressed && !exporting && mode == AppMode::Export) raise(Signal::ChangeTool, ToolName::Move);
            }
        }
        {
            // The three parts of the header share its width equally, so the middle one is centred on the window; the
            // name fills its part up to its greatest width, with its text in the middle, and a long one is cut short.
            const float width = m_context->windowSize.x / m_context->scale;
            const float part = (width - 2 * kHeaderMargin - 2 * kHeaderSpacing) / 3;
            const float maxWidth = std::min(part, kTitleWidthFraction * width);
            const float inset = (part - maxWidth) / 2;
            const auto centre =
                m_gui.add(Row{.alignH = Align::Center, .zone = {.padding = Insets::symmetric(inset, 0)}});
            const Editor* editor = state.editor;
            const LocString name =
                editor ? documentDisplayName(titleDocument(editor->documentId())) : LocString("FileBrowser.Untitled");
            const bool unsaved = editor && editor->hasUnsavedChanges();
            m_gui.add(Body{.label = LocId::literal(fmt::format("{}{} ", name.text(), unsaved ? "*" : " ")),
                           .stretchy = true,
                           .horizontal = Align::Center,
                           .zone = {.size = Size::Small, .overflow = Overflow::Truncate}});
        }
        {
            const auto end = m_gui.add(Row{.alignH = Align::End});
            // Small beside the mouse or the pen; large while the controllers alone are in use.
            guiSupportMenuSwitcher(supportMenu(state.mode), state.mode, m_context->pointerInUse);
        }
    }
    m_gui.add(Divider{.color = ColorToken::background_pasteboard, .zone = {.size = Size::Medium}});
}

} // namespace zq
