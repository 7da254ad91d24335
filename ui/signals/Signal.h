#pragma once

#include <array>
#include <optional>
#include <utility>

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

namespace zgui {

/// Every command that a button, a menu entry or a shortcut can give. Shortcut files store these names.
MORVANE_NAMED_ENUM(Signal, int32_t, AboutMenu, AddCameraNode, AutosaveRestoreDialog, BooleanApply, BooleanCancel,
                   BooleanIntersect, BooleanSplit, BooleanSubtract, BooleanUnion, CameraFocusScope, CameraSetView,
                   CameraToggleOrthoPerspective, CaptureShortcutDialog, ChangeGizmoSpace, ChangeMode, ChangeShape,
                   ChangeTool, ChangeToolBack, ChangeToolViaHotkey, ColorBucket, ColorSample, ConvertToMorvane, Copy,
                   CopyActiveCamera, CrashReportMenu, Cut, CycleGizmoSpace, Delete, DepthSample, DeselectAll,
                   DevDialogIconTest, DevDialogJsonScratchpad, Duplicate, VantorWelcomeMenu, ExportMenu,
                   ExportOverwriteMenu, Flip, GizmoReset, GizmoToggle, Group, Hide, ImportMorvaneMenu, ImportMenu,
                   ImportRefArt, ImportScene, ImportStamps, InvertSelection, MakeLink, MakeStamp, Merge,
                   NewConfirmDialog, NewLayer, NewPrimitive, OpenConfirmDialog, OpenDirectConfirmDialog, OpenFileDialog,
                   OpenImportRefArtNotice, OutlinerScopeIn, OutlinerScopeOut, OverwriteShortcutConfirmDialog, Paste,
                   PingLinks, PreferencesMenu, PreviewExportTopoDetail, PreviewExportUVDetail, PreviewGroup,
                   PreviewMerge, QuickSave, Quit, QuitDialog, Redo, ReorderSelected, ResolutionChange, ResolutionSample,
                   RevertAllShortcutsConfirmDialog, RevertConfirmDialog, ScaleCursor, Scene, ScopeOut, SelectAll,
                   SetPlacementMode, SetUiScale2d, SetUiScale3d, ShowAll, ShowBrushKaleidoscope, ShowBrushMirror,
                   ShowBrushRadial, ShowCurrentResolution, ShowLinks, ShowNodeKaleidoscope, ShowNodeMirror,
                   ShowNodeRadial, SwitchToolPolarity, ToggleDebugToolBar, ToggleDebugToolBarViaKeyPad,
                   ToggleFullscreen, ToggleHidden, ToggleMirrorSymmetry, TogglePauseVR, TogglePauseVRWithFKey,
                   ToggleRadialSymmetry, ToggleViewGrid, ToolApply, Undo, Ungroup, Unlink, WelcomeMenu,
                   TestWidgetsMenu);

inline constexpr size_t kSignalCount = static_cast<size_t>(Signal::TestWidgetsMenu) + 1;

/// A signal with its argument: one of the enumerations of Payloads.h, or a plain number.
struct SignalPayload {
    Signal signal;
    int32_t payload;

    constexpr SignalPayload(Signal signal, int32_t payload = 0) : signal(signal), payload(payload) {}
    template <class Enum>
        requires std::is_enum_v<Enum>
    constexpr SignalPayload(Signal signal, Enum payload) : SignalPayload(signal, static_cast<int32_t>(payload)) {}

    auto operator<=>(const SignalPayload&) const = default;
};

/// Carries commands from whoever gives them to whoever obeys them. What is raised is seen only after the next
/// `publish`, and until the one after. Main thread only.
class SignalTable {
public:
    /// Of two payloads for one signal, the later counts.
    void raise(SignalPayload raised) { m_collecting[static_cast<size_t>(raised.signal)] = raised.payload; }

    /// The GUI calls this once a frame, at the end of its update.
    void publish() { m_published = std::exchange(m_collecting, {}); }

    bool isSet(Signal signal) const { return payload(signal).has_value(); }
    bool isSetTo(SignalPayload wanted) const { return payload(wanted.signal) == wanted.payload; }

    template <class Payload = int32_t>
    std::optional<Payload> payload(Signal signal) const {
        const std::optional<int32_t> value = m_published[static_cast<size_t>(signal)];
        return value ? std::optional(static_cast<Payload>(*value)) : std::nullopt;
    }

    /// The payload that the next `publish` would show.
    std::optional<int32_t> pending(Signal signal) const { return m_collecting[static_cast<size_t>(signal)]; }

private:
    std::array<std::optional<int32_t>, kSignalCount> m_collecting, m_published;
};

/// The application's table.
inline constinit SignalTable g_signals;

template <class Payload = int32_t>
void raise(Signal signal, Payload payload = {}) {
    g_signals.raise({signal, payload});
}

} // namespace zgui

namespace zq {
using zgui::g_signals, zgui::raise, zgui::Signal, zgui::SignalPayload;
}
