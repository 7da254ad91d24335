/*
 * Turns a signal's integer payload into the name that it goes by. payloadNames picks the list of
 * names for a signal, and the other functions build on it: payloadName indexes the list,
 * payloadText adds a printable fallback, and allSignalPayloads walks the lists signal by signal.
 * An empty list marks a payload that is a plain number.
 */
#include "ui/signals/Payloads.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"

namespace zq {
namespace {

using enum Signal;

/// The primitive classes of the sculpt library, by the names that shortcut files have for them.
MORVANE_NAMED_ENUM(PrimitivePayload, int32_t, Ellipsoid, Cuboid, Cylinder, TrianglePrism, Ngon, Capsule, Ovoid, Gouge,
                   Torus, CubicBezier, Spline, Stamp, ParametricStamp);

// These signals take a DialogAction. One that is neither here nor in the switch of payloadNames
// counts as having a plain number, so its Open (1) would get a warning and no name.
constexpr Signal kDialogSignals[] = {AboutMenu,
                                     AutosaveRestoreDialog,
                                     CaptureShortcutDialog,
                                     CrashReportMenu,
                                     DevDialogIconTest,
                                     DevDialogJsonScratchpad,
                                     VantorWelcomeMenu,
                                     ExportMenu,
                                     ImportMorvaneMenu,
                                     ImportMenu,
                                     NewConfirmDialog,
                                     OpenConfirmDialog,
                                     OpenDirectConfirmDialog,
                                     OpenFileDialog,
                                     OpenImportRefArtNotice,
                                     OverwriteShortcutConfirmDialog,
                                     PreferencesMenu,
                                     QuitDialog,
                                     RevertAllShortcutsConfirmDialog,
                                     RevertConfirmDialog,
                                     WelcomeMenu,
                                     TestWidgetsMenu};

} // namespace

std::span<const std::string> payloadNames(Signal signal) {
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, far above the
    // last signal.
    if (static_cast<uint32_t>(signal) >= zgui::kSignalCount) {
        MORVANE_FAIL("Bad signal {}", static_cast<int32_t>(signal));
        return {};
    }
    if (std::ranges::count(kDialogSignals, signal)) return enumTable<DialogAction>().names();
    switch (signal) {
        case CameraSetView: return enumTable<CameraView>().names();
        case ChangeGizmoSpace: return enumTable<GizmoSpace>().names();
        case ChangeMode: return enumTable<AppMode>().names();
        case ChangeTool:
        case ChangeToolViaHotkey: return enumTable<ToolName>().names();
        case NewPrimitive: return enumTable<PrimitivePayload>().names();
        case ReorderSelected: return enumTable<ReorderCommand>().names();
        case ResolutionChange:
        case ScaleCursor: return enumTable<StepDirection>().names();
        case Scene: return enumTable<SceneEvent>().names();
        case SetPlacementMode: return enumTable<PlacementMode>().names();
        default: return {};
    }
}

std::string payloadName(Signal signal, int32_t payload) {
    const std::span<const std::string> names = payloadNames(signal);
    // Negative payloads are ruled out before the cast to size_t. ResolutionChange with 1 gives
    // Increase; with 2 it falls through to the warning and an empty string.
    if (payload >= 0 && payload < std::ssize(names)) return names[size_t(payload)];
    if (payload != 0 || !names.empty())
        logWarning("Cannot serialize {} payload {}: OOB ({})", signal, payload, names.size());
    return {};
}

// Asks payloadName first, so a number without a name is also logged there: SetUiScale2d with 3
// warns and gives "<integer 3>".
std::string payloadText(Signal signal, int32_t payload) {
    std::string name = payloadName(signal, payload);
    if (!name.empty()) return name;
    return payload == 0 ? "0" : fmt::format("<integer {}>", payload);
}

std::vector<SignalPayload> allSignalPayloads() {
    std::vector<SignalPayload> all;
    for (size_t index = 0; index < zgui::kSignalCount; ++index) {
        const auto signal = static_cast<Signal>(index);
        // The test for 0 lets the body run once even when the list is empty, so a plain-number
        // signal still adds one entry. ResolutionChange adds two, 0 and 1.
        for (int32_t payload = 0; payload == 0 || payload < std::ssize(payloadNames(signal)); ++payload)
            all.emplace_back(signal, payload);
    }
    return all;
}

} // namespace zq
