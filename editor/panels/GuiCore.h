#pragma once

#include <array>
#include <memory>

#include "editor/editing/nodes/RefArtManager.h"
#include "editor/panels/GuiViewport.h"
#include "editor/panels/IGuiCore.h"
#include "editor/panels/IGuiSupport.h"
#include "editor/panels/ModeUsage.h"
#include "editor/panels/spatial/SpatialPlacement.h"
#include "ui/widgets/ZoneGui.h"

namespace zq {

class InputBinder;
class InteractionArbiter;

/// The application's one GUI: the desktop interface over the scene, its docked panels and its dialogs. It reads the
/// frame's state and gives its commands as signals. Main thread.
class GuiCore final : public IGuiCore {
public:
    /// Makes a panel of every registered class, in the order of SupportMenu.
    explicit GuiCore(const zgui::TextMeasurer& measurer);
    GuiCore(const GuiCore&) = delete;
    GuiCore& operator=(const GuiCore&) = delete;
    ~GuiCore() override;

    void update(const GuiFrameContext& context, const GuiAccessibleState& state) override;
    bool isOutOfReach() const override { return m_outOfReach.value_or(false); }
    bool isEditingText() const override { return m_gui.wasEditingText(); }
    bool isTakingKeys() const override { return m_gui.wasTakingKeys(); }
    bool isShowingDialog() const override { return m_gui.wasShowingDialog(); }
    bool tookCancel() const override { return m_gui.engine().tookCancel(); }
    Vec2 neededSize() const override { return m_neededSize; }
    Rect2f openView() const override { return m_openView; }
    const zgui::DrawList& endFrame() override;
    /// What the last `endFrame` gave, until the next; empty before the first.
    const zgui::DrawList& lastFrame() const { return m_lastFrame ? *m_lastFrame : m_scaledList; }
    /// The toolkit, for the developer windows that look into it.
    zgui::ZoneGui& toolkit() { return m_gui; }
    /// The surfaces that the last `endFrame` laid out for the headset, each with its place in the room.
    const std::vector<SpatialSurface>& spatialSurfaces() const { return m_surfaces; }

    // For the bands of the desktop interface, while `update` runs.

    const GuiAccessibleState& state() const { return *m_state; }
    const GuiFrameContext& context() const { return *m_context; }
    /// The docked panel that stands in `mode`; None for none.
    SupportMenu& supportMenu(AppMode mode);
    /// Null for a slot that no class fills.
    IGuiSupport* supportPanel(SupportMenu menu) const;
    /// Refuses, with a report, a panel that `mode` does not offer. None is always taken.
    void setSupportMenu(AppMode mode, SupportMenu menu);
    /// The core whose `update` runs, for the dialogs that change its docked panels; null outside an update.
    static GuiCore* updating();
    /// The viewport band says so when the pointer rests on the open view rather than on a panel, or a press that began
    /// on the view lasts.
    void markOutOfReach() { m_outOfReach = true; }
    /// Whether the interface being built gives a tall panel a height to keep to, and the panel scrolls what passes
    /// it: the window's columns do, the panels in the headset hug what they hold.
    bool scrollsTallPanels() const { return m_scrollsTallPanels; }

private:
    /// The screen's root space, as large as the window in interface units, with the desktop interface inside.
    void interface2d();
    /// The bands of the desktop screen, from top to bottom, over the dialogs.
    void desktopInterface();
    /// Home, the mode tabs, the document's name and the switches of the docked panels.
    void guiHeaderBar();
    /// The viewport band below the header: its three columns over the 3D view, and the contextual menu that the
    /// secondary button opens over it. Marks the pointer out of reach while it rests on the open view, and from a
    /// press on the view to its release.
    void viewport2d();
    /// The tool panel, the notices and the docked panel.
    void guiViewportColumns();
    /// The Model mode's left column: the tool strip and the tool options.
    void guiToolOptionsColumn();
    /// The contextual menu: the shapes under the pointer, then the actions menu.
    void guiContextMenu();
    /// The frame's time, to its application mode and to the brush's placement mode.
    void accumulateModeUsage(const GuiAccessibleState& state);

    // The interface in the headset.

    /// The palette on the support hand, the messages on the primary hand, the floating panel of the dialogs; on the
    /// desktop only the end of a reference image's move.
    void interface3d();
    /// The palette's main page: the tools, their options, the quick actions and the side panels.
    void zqInterface3dSupport();
    /// The palette's page while reference images are selected: the actions on them.
    void paletteRefArtPage();
    /// The support menu's switcher and its docked panel beside the palette.
    void _guiSpatialSupportColumn();
    /// The controller's ray or tip on last frame's surfaces, and its buttons, in place of the mouse's.
    void takeSpatialInput(zgui::ZoneInput& input);
    /// The placement of a new surface in the headset, at a point of the surface coordinates of its own.
    zgui::SpatialPlacement nextSpace(zgui::SpaceKind kind, const Pose& placement);
    /// Where each kind of surface stands in the room, in this frame: its frame with the interface's scale.
    Pose rugFromSpaceKind(zgui::SpaceKind kind) const;
    zgui::ZoneGui m_gui;
    /// Pixels for each interface unit, of the last `update`.
    float m_scale = 1;
    /// The frame's list in pixels, when the scale is not 1.
    zgui::DrawList m_scaledList;
    const zgui::DrawList* m_lastFrame = nullptr;
    /// The desktop screen's zone, from `update` until the layout of `endFrame` has measured it.
    const zgui::Zone* m_screen = nullptr;
    /// The most that any layout has needed so far.
    Vec2 m_neededSize;
    /// The view's band within the bands of the desktop interface, as of the last frame's layout.
    Rect2f m_openView{{0, 0}, {1, 1}};
    /// Set only while `update` runs.
    const GuiFrameContext* m_context = nullptr;
    const GuiAccessibleState* m_state = nullptr;
    /// Undecided while the interface is being built.
    std::optional<bool> m_outOfReach;
    bool m_scrollsTallPanels = true;
    /// The crash-report dialog is asked for in the interface's first frame: it starts the chain of dialogs that may
    /// end on the welcome screen, once in each run of the editor.
    bool m_crashReportRequestPending = true;
    std::array<std::unique_ptr<IGuiSupport>, kSupportMenuCount> m_supportPanels;
    /// The spaces opened in this frame, which gives each the next point of the surface.
    int m_spacesOpened = 0;
    /// The room from each kind's units, of the last update.
    std::array<Pose, zgui::kSpaceKindCount> m_spaceFrames;
    std::vector<SpatialSurface> m_surfaces;
    /// The line of this frame's controller ray to the surface of the room that it meets, at that surface's origin.
    std::optional<std::pair<Vec2, zgui::SpatialPlacement::Leader>> m_pointerLeader;
    /// The controllers' primary and secondary buttons in the last frame.
    std::array<bool, 2> m_spatialButtonsDown{};
    /// The origin of the surface that the controllers' primary press began on, while it is held.
    std::optional<Vec2> m_pressedSurface;
    /// The palette's surface of this frame, while the palette is open.
    zgui::SpatialPlacement m_paletteSpace;
    DialogAnchor m_dialogAnchor;
    RefArtManager m_refArt;
    /// The legacy palette's page, 0 the tools and 1 the actions, and whether it shows the actions expanded.
    int32_t m_paletteTab = 0;
    bool m_paletteExpanded = false;
    GuiViewport m_viewport;
    ModeUsage m_modeUsage;
    /// The mode of the last update.
    AppMode m_lastMode = AppMode::Model;
    /// Indexed by AppMode.
    std::array<SupportMenu, 3> m_supportMenu{SupportMenu::Outliner, SupportMenu::Viewport, SupportMenu::Asset};
};

/// The toolkit's input of this frame from the desktop's named inputs: the pointer in interface units while the mouse
/// is over the window, the left and right buttons, the wheel, Esc, the modifiers and the interface's theme. While the
/// camera moves, handles are dragged or the lighting turns, the mouse is theirs and the interface sees no pointer and
/// no button. While a developer window has the mouse or the keyboard, the interface keeps only its language, theme and
/// multi-click time.
zgui::ZoneInput _makeInputForZq(const InputBinder& input, const InteractionArbiter& arbiter, float scale,
                                bool developerWindowHasInput = false);

/// Pixels for each interface unit: `wanted`, or less where the window's `pixels` cannot hold the `needed` units of
/// the interface at that scale, but never less than `least`.
float scaleToFit(float wanted, Vec2 pixels, Vec2 needed, float least);

} // namespace zq
