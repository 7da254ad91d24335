#include "tests/app/RandomEditorDriver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ranges>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define FORMWELL_HEAP_PROFILE 1
#endif
#endif

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/undo/EditorCheckpointXa.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/GuiCore.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionGroup.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/resource/ResMan.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "sculpt/volume/runtime/SculptUpdateQueue.h"
#include "tests/support/HeapUse.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

/// How much more heap than when the undo history first reached its budget a fresh document may start with: the
/// caches that fill as the run goes on, such as the software driver's compiled shaders.
constexpr uint64_t kMemoryAllowance = uint64_t{512} << 20;
/// A long run says how it is going this often.
constexpr int kActionsBetweenMemoryReports = 25;
/// A run reports the actions before a failure, not the whole run.
constexpr size_t kReportedActions = 60;
/// The tool strip and the tool options stand at the window's left, within this many units.
constexpr float kToolPanelRight = 400;
/// A panel wider and higher than this share of the window is the desktop's frame rather than a panel over the view.
constexpr float kFrameShare = 0.5f;
/// More frames than a save or an open takes to finish; a run that reaches it has hung.
constexpr int kFramesToComeToRest = 600;
/// Escapes that end the editing of a text field, however deep it is in a popup.
constexpr int kKeysToLeaveAField = 3;
/// After so many actions with a dialog in front, the run cancels it.
constexpr int kActionsBehindADialog = 12;
/// Of a stroke or a drag, in pixels each step.
constexpr int kLargestStep = 40;

/// The keys that the editor keeps for itself, which no shortcut may take.
constexpr KeyCode kFixedKeys[] = {KeyCode::Space, KeyCode::Escape, KeyCode::R, KeyCode::S, KeyCode::D, KeyCode::Z,
                                  KeyCode::C,     KeyCode::W,      KeyCode::A, KeyCode::Q, KeyCode::E};

/// The clickable kinds of item: what a user aims at.
constexpr zgui::LookKind kClickableKinds[] = {
    zgui::LookKind::Icon,       zgui::LookKind::Checkbox, zgui::LookKind::Switch, zgui::LookKind::Slider,
    zgui::LookKind::RoundedBox, zgui::LookKind::Pill,     zgui::LookKind::Text,   zgui::LookKind::ColorArea,
    zgui::LookKind::HueBar,     zgui::LookKind::SatBar,   zgui::LookKind::ValBar};

constexpr const char* kMenus[] = {"Menu.File.Title", "Menu.Edit.Title", "Menu.View.Title", "Menu.Help.Title"};
/// The File menu's entries that put another document in the place of the one open.
constexpr const char* kReplacingEntries[] = {"Menu.File.NewScene", "Menu.File.OpenScene", "Menu.File.RevertSaved"};

/// How an action's log says that the command to quit was given.
constexpr std::string_view kQuitGiven = ", Quit was given";

/// The unsaved-work questions, by their titles.
constexpr const char* kUnsavedWorkTitles[] = {"Label.StartNewProject", "Label.OpenAnotherProject",
                                              "Label.OpenChosenProject", "Menu.File.QuitTitle"};

KeyCode keyOf(KeyModifiers modifier) {
    switch (modifier) {
        case KeyModifiers::Shift: return KeyCode::LeftShift;
        case KeyModifiers::Ctrl: return KeyCode::LeftCtrl;
        case KeyModifiers::Alt: return KeyCode::LeftAlt;
        default: return KeyCode::LeftSuper;
    }
}

/// The keys that hold a shortcut's modifiers.
std::vector<KeyCode> modifierKeys(const Shortcut& shortcut) {
    std::vector<KeyCode> keys;
    for (const KeyModifiers modifier :
         {KeyModifiers::Ctrl, KeyModifiers::Shift, KeyModifiers::Alt, KeyModifiers::Super})
        if ((shortcut.modifiers & modifier) != KeyModifiers::None) keys.push_back(keyOf(modifier));
    return keys;
}

/// What the whole run leaves out: quitting ends it.
bool endsTheRun(SignalPayload command) {
    return command.signal == Signal::Quit;
}

/// What starts another document or opens a file.
bool replacesTheDocument(SignalPayload command) {
    if (command.signal != Signal::Scene) return false;
    const auto scene = SceneEvent(command.payload);
    return scene == SceneEvent::New || scene == SceneEvent::Open || scene == SceneEvent::OpenDirect ||
           scene == SceneEvent::Revert;
}

/// The process's resident memory, in bytes; 0 where the kernel does not say.
uint64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long long kibibytes = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %llu kB", &kibibytes) == 1) return kibibytes << 10;
    }
    return 0;
}

std::optional<long long> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    return std::strtoll(text, nullptr, 10);
}

/// Whether a box stands on the row of a menu entry, at it or to its right, as the entry's shortcut does.
bool onRowOf(const Rect2f& entry, const Rect2f& box) {
    const float middle = box.center().y;
    return middle >= entry.min.y && middle <= entry.max.y && box.max.x >= entry.min.x;
}

bool sameItem(const zgui::DrawItem& a, const zgui::DrawItem& b) {
    return a.look.kind == b.look.kind && a.look.icon == b.look.icon && a.borderBox == b.borderBox &&
           std::string_view(a.text.text.text()) == b.text.text.text();
}

/// The pages that the GPU memory allocator has taken from the device. The software driver keeps them on the heap, and
/// the allocator keeps a spare page of each memory type, so that they grow and shrink a page at a time.
uint64_t gpuPageBytes() {
    return gRenderDevice ? gRenderDevice->allocatedDeviceMemory() : 0;
}

uint64_t gpuBytesInUse() {
    return gRenderDevice ? gRenderDevice->deviceLocalBytesInUse() : 0;
}

/// The heap in use but for the GPU memory pages.
uint64_t heapBesideGpuPages() {
    const uint64_t heap = heapBytesInUse();
    return heap - std::min(heap, gpuPageBytes());
}

std::string mebibytes(uint64_t bytes) {
    return fmt::format("{:.0f} MiB", double(bytes) / (1 << 20));
}

/// Under AddressSanitizer, the places that allocated the most of the heap in use, with their stacks.
void printHeapProfile() {
#ifdef FORMWELL_HEAP_PROFILE
    constexpr size_t kShare = 100, kPlaces = 40;
    __sanitizer_print_memory_profile(kShare, kPlaces);
#endif
}

} // namespace

RandomRun RandomRun::fromEnvironment(RandomRun defaults) {
    if (const auto seed = environmentNumber("FORMWELL_DRIVER_SEED")) defaults.seed = uint64_t(*seed);
    if (const auto actions = environmentNumber("FORMWELL_DRIVER_ACTIONS")) defaults.actions = int(*actions);
    if (const auto actions = environmentNumber("FORMWELL_DRIVER_ONE_DOCUMENT"))
        defaults.oneDocumentActions = int(*actions);
    return defaults;
}

const RandomEditorDriver::WeightedAction RandomEditorDriver::kActions[] = {
    {"stroke", &RandomEditorDriver::stroke, 40},
    {"tool", &RandomEditorDriver::chooseTool, 8},
    {"tool setting", &RandomEditorDriver::changeToolSetting, 8},
    {"shortcut", &RandomEditorDriver::pressShortcut, 12},
    {"menu", &RandomEditorDriver::useMenu, 5},
    {"interface click", &RandomEditorDriver::clickInterface, 14},
    {"context menu", &RandomEditorDriver::useContextMenu, 5},
    {"camera", &RandomEditorDriver::moveCamera, 8},
    {"undo and redo", &RandomEditorDriver::undoAndRedo, 10},
    {"new document", &RandomEditorDriver::startNewDocument, 1},
    {"save", &RandomEditorDriver::saveAndMaybeReopen, 2},
    {"open", &RandomEditorDriver::openSavedFile, 1},
    {"fixed key", &RandomEditorDriver::pressFixedKey, 3},
    {"stamp", &RandomEditorDriver::stampAtTheGizmo, 4},
};

const RandomEditorDriver::WeightedAction RandomEditorDriver::kHeadsetActions[] = {
    {"headset stroke", &RandomEditorDriver::strokeInTheRoom, 30},
    {"headset movement", &RandomEditorDriver::moveInTheRoom, 8},
    {"controller buttons", &RandomEditorDriver::pressControllerButtons, 12},
    {"thumbstick", &RandomEditorDriver::pushThumbstick, 6},
    {"palette", &RandomEditorDriver::pressOnThePalette, 14},
    {"room panel", &RandomEditorDriver::pressOnARoomPanel, 4},
    {"grab", &RandomEditorDriver::grabTheScene, 6},
    {"headset off and on", &RandomEditorDriver::takeOffTheHeadset, 2},
    {"mouse mid-stroke", &RandomEditorDriver::mouseTakesOverMidStroke, 5},
    {"primary controller", &RandomEditorDriver::changePrimaryController, 2},
    {"quit question", &RandomEditorDriver::askToQuit, 2},
};

RandomEditorDriver::RandomEditorDriver(EditorHarness& editor, ScriptedDialogs& dialogs, uint64_t seed, Path folder,
                                       SimulatedHeadset* headset)
    : m_editor(editor),
      m_dialogs(dialogs),
      m_seed(seed),
      m_folder(std::move(folder)),
      m_random(seed),
      m_headset(headset) {
    m_hands = restingHands();
    m_trace = std::getenv("FORMWELL_DRIVER_TRACE") != nullptr;
    // `FORMWELL_DRIVER_HEAP_PROFILE=300,320` prints the heap's holders after the 300th and the 320th action.
    if (const char* counts = std::getenv("FORMWELL_DRIVER_HEAP_PROFILE"))
        for (const auto count : std::string_view(counts) | std::views::split(','))
            if (int actions = 0; std::from_chars(count.data(), count.data() + count.size(), actions).ec == std::errc{})
                m_profiledActions.insert(actions);
}

std::optional<std::string> RandomEditorDriver::run(int actions, int oneDocumentActions) {
    std::fprintf(stderr, "random run: seed %llu, %d actions, the first %d in one document\n",
                 static_cast<unsigned long long>(m_seed), actions, oneDocumentActions);
    m_oneDocumentActions = oneDocumentActions;
    m_figures.memoryAtStart = heapBytesInUse();
    const float interfaceScale = settings::uiScale2d.get();
    // With the headset, its wearer's actions join the desktop's.
    std::vector<WeightedAction> table(std::begin(kActions), std::end(kActions));
    if (m_headset) table.insert(table.end(), std::begin(kHeadsetActions), std::end(kHeadsetActions));
    int totalWeight = 0;
    for (const WeightedAction& action : table)
        totalWeight += action.weight;

    int actionsBehindADialog = 0;
    for (int index = 0; index < actions && !m_failure; ++index) {
        const WeightedAction* chosen = nullptr;
        do {
            int roll = uniform(0, totalWeight - 1);
            chosen = table.data();
            while (roll >= chosen->weight)
                roll -= (chosen++)->weight;
        } while (index < oneDocumentActions && (chosen->action == &RandomEditorDriver::startNewDocument ||
                                                chosen->action == &RandomEditorDriver::openSavedFile));

        m_log.push_back(fmt::format("#{} {}", index, chosen->name));
        std::fprintf(stderr, "%s\n", m_log.back().c_str());
        const auto started = std::chrono::steady_clock::now();
        m_editor.takeSlowestFrame();
        const TransactionStack& history = document().undoStack();
        const bool canCompare = !history.isGroupOpen() && chance(0.2);
        const SceneRecord before = canCompare ? stepState() : SceneRecord{};
        const int64_t stateBefore = canCompare ? history.getStateHash() : 0;
        const std::vector<NodeRef> collectedBefore = canCompare ? collectedSinceNewestStep() : std::vector<NodeRef>{};
        const size_t topBefore = history.top();
        const TransactionStack* historyBefore = &history;
        const bool unsavedBefore = document().hasUnsavedChanges();
        const std::vector<bool> hiddenBefore = hiddenNodes();
        const int framesBefore = m_editor.framesRun();
        try {
            (this->*chosen->action)();
            if (&document().undoStack() == historyBefore && unsavedBefore) noteSaveOfTitledDocument();
            check();
            if (canCompare && !m_failure && &document().undoStack() == historyBefore &&
                madeOneStep(topBefore, stateBefore))
                checkUndoOfLastStep(before, stateBefore, collectedBefore);
        } catch (const std::exception& error) {
            fail(fmt::format("the editor stopped answering: {}", error.what()));
        }
        noteMemory();
        // A dialog that stays in front, whose few buttons a random click rarely meets, keeps the run from the document:
        // the user cancels it.
        actionsBehindADialog = zgui::gui().wasShowingDialog() ? actionsBehindADialog + 1 : 0;
        if (actionsBehindADialog >= kActionsBehindADialog && !m_failure && showsText("Dialog.Cancel")) {
            m_log.back() += "; the dialog in front was cancelled";
            pressText("Dialog.Cancel");
            actionsBehindADialog = 0;
        }
        // An interface that no longer fits the window leaves the run little to reach: the user sets its scale back.
        if (settings::uiScale2d.get() != interfaceScale) {
            m_log.back() +=
                fmt::format("; the interface's scale became {}, and was set back", settings::uiScale2d.get());
            settings::uiScale2d.set(interfaceScale);
            run();
        }
        // Undo and redo give the nodes the visibility of the steps that they go through.
        const bool historyMoved = &document().undoStack() != historyBefore ||
                                  document().undoStack().top() != topBefore ||
                                  chosen->action == &RandomEditorDriver::undoAndRedo;
        // An action that both adds a step and shows or hides a node, as the headset's user may in one press on the
        // palette and its outliner, leaves the visibility unknown to the history too.
        if (chosen->action == &RandomEditorDriver::undoAndRedo)
            m_shownOrHiddenSinceLastStep = false;
        else if (hiddenNodes() != hiddenBefore)
            m_shownOrHiddenSinceLastStep = true;
        else if (historyMoved)
            m_shownOrHiddenSinceLastStep = false;
        if (m_trace) printTrace();
        ++m_figures.actions;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A step that stays open after the action shows in the report of the actions that follow.
        if (const TransactionGroup* open = document().undoStack().currentGroup())
            m_log.back() += fmt::format("; the step \"{}\" is open", open->name());
        std::fprintf(stderr, "  %s: %d frames in %.2f s, the slowest %.2f s; %s resident, %s of heap\n",
                     m_log.back().c_str(), m_editor.framesRun() - framesBefore, seconds, m_editor.takeSlowestFrame(),
                     mebibytes(residentBytes()).c_str(), mebibytes(heapBytesInUse()).c_str());
        if (m_profiledActions.contains(m_figures.actions)) {
            std::fprintf(stderr, "heap after %d actions:\n", m_figures.actions);
            printHeapProfile();
        }
        if (m_figures.actions % kActionsBetweenMemoryReports == 0)
            std::fprintf(stderr,
                         "after %d actions: %s resident, %s of heap, %s of GPU memory in %s of pages, %s of voxel "
                         "blocks, %zu undo steps costing %llu of the budget's %llu; %d documents, %d undo checks, %d "
                         "reopen checks\n",
                         m_figures.actions, mebibytes(residentBytes()).c_str(), mebibytes(heapBytesInUse()).c_str(),
                         mebibytes(gpuBytesInUse()).c_str(), mebibytes(gpuPageBytes()).c_str(),
                         mebibytes(voxelBytes()).c_str(), document().undoStack().size(),
                         static_cast<unsigned long long>(historyCost()),
                         static_cast<unsigned long long>(document().undoStack().budget()), m_figures.documentsStarted,
                         m_figures.undoChecks, m_figures.reopenChecks);
    }
    m_figures.memoryAtEnd = heapBytesInUse();
    const size_t half = m_freshDocumentMemory.size() / 2;
    for (size_t index = 0; index < m_freshDocumentMemory.size(); ++index) {
        uint64_t& peak = index < half ? m_figures.freshDocumentPeakEarly : m_figures.freshDocumentPeakLate;
        peak = std::max(peak, m_freshDocumentMemory[index]);
    }
    std::fprintf(stderr, "heap: %s at the start, %s when the undo budget was reached, %s at the end\n",
                 mebibytes(m_figures.memoryAtStart).c_str(), mebibytes(m_figures.memoryAtBudget).c_str(),
                 mebibytes(m_figures.memoryAtEnd).c_str());
    return m_failure;
}

// Actions

void RandomEditorDriver::stroke() {
    // Most tools only change what is there: an empty layer often gets the brush's shape first, as Space stamps it.
    // While the run keeps to one document, so that each stroke changes voxels and costs against the undo budget, it
    // always does, and every stroke begins on the layer.
    Aabb3f bounds;
    const bool emptyLayer = document().getActiveLayer(nullptr, &bounds) && !(bounds.min.x <= bounds.max.x);
    if (emptyLayer && (keepsTheDocument() || chance(0.5))) {
        m_log.back() += " after a stamp";
        tapKeys({KeyCode::Space});
    }
    const std::optional<Vec2i> onLayer = keepsTheDocument() || chance(0.75) ? pixelOnActiveLayer() : std::nullopt;
    std::vector<Vec2i> path{onLayer.value_or(anyPixel())};
    const int steps = uniform(1, 8);
    for (int step = 0; step < steps; ++step)
        path.push_back(
            clamp(path.back() + Vec2i{uniform(-kLargestStep, kLargestStep), uniform(-kLargestStep, kLargestStep)},
                  Vec2i{0, 0}, m_editor.size() - Vec2i{1, 1}));
    const std::optional<KeyCode> modifier = chance(0.15)  ? std::optional(KeyCode::LeftShift)
                                            : chance(0.1) ? std::optional(KeyCode::LeftCtrl)
                                                          : std::nullopt;
    const ToolName tool = m_editor.core().coordinator() ? m_editor.core().coordinator()->currentToolName() : kNoTool;
    m_log.back() += fmt::format(" with {} from ({}, {}) in {} steps{}", tool, path.front().x, path.front().y, steps,
                                modifier ? (*modifier == KeyCode::LeftShift ? ", Shift held" : ", Ctrl held") : "");
    ScriptedUser& user = m_editor.user();
    if (modifier) user.press(*modifier);
    drag(path);
    if (modifier) user.release(*modifier);
    run();
}

void RandomEditorDriver::chooseTool() {
    Coordinator* coordinator = m_editor.core().coordinator();
    if (!coordinator) return;
    std::vector<ToolName> tools;
    for (const ToolGroup& group : coordinator->toolGroups())
        for (const ToolName tool : group.tools)
            if (coordinator->tool(tool)) tools.push_back(tool);
    if (tools.empty()) return;
    const ToolName tool = pick(tools);
    const SvgIcon icon = SvgIcon(coordinator->tool(tool)->iconId());
    // Only the group's shown tool has a button in the strip; the others are tabs of the options once it is chosen.
    std::optional<Rect2f> button;
    for (const zgui::DrawItem& item : drawn())
        if (item.look.icon == icon && item.borderBox.max.x < kToolPanelRight) button = windowBox(item);
    m_log.back() += fmt::format(" {}{}", tool, button ? "" : ", not shown");
    if (button) click(pixelOf(button->center()));
}

void RandomEditorDriver::changeToolSetting() {
    std::vector<Rect2f> controls;
    for (const zgui::DrawItem& item : drawn()) {
        const bool control = item.look.kind == zgui::LookKind::Slider || item.look.kind == zgui::LookKind::Checkbox ||
                             item.look.kind == zgui::LookKind::Switch || item.look.kind == zgui::LookKind::Pill;
        if (control && item.borderBox.max.x < kToolPanelRight) controls.push_back(windowBox(item));
    }
    if (controls.empty()) {
        m_log.back() += ", none shown";
        return;
    }
    const Rect2f box = pick(controls);
    const Vec2i at = pixelOf({box.min.x + (box.max.x - box.min.x) * float(uniform(0, 100)) / 100, box.center().y});
    m_log.back() += fmt::format(" at ({}, {})", at.x, at.y);
    if (chance(0.5)) {
        click(at);
        return;
    }
    drag({at, at + Vec2i{uniform(-kLargestStep, kLargestStep), 0}});
    run();
}

void RandomEditorDriver::pressShortcut() {
    std::vector<std::pair<Shortcut, SignalPayload>> bindings;
    for (const auto& [shortcut, command] : ShortcutManager::instance().bindings())
        if (!endsTheRun(command) && !(keepsTheDocument() && replacesTheDocument(command)))
            bindings.emplace_back(shortcut, command);
    if (bindings.empty()) return;
    // The table's order is fixed for one build, but sorting keeps the seed's choices the same across builds.
    std::ranges::sort(bindings, [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto& [shortcut, command] = pick(bindings);
    m_log.back() += fmt::format(" {}", shortcutFileText(shortcut));
    ScriptedUser& user = m_editor.user();
    const std::vector<KeyCode> modifiers = modifierKeys(shortcut);
    for (const KeyCode modifier : modifiers)
        user.press(modifier);
    user.press(shortcut.key);
    // The tool keys return to the tool before when they are held: sometimes they are, over a stroke.
    if (command.signal == Signal::ChangeToolViaHotkey && chance(0.3)) {
        deliver();
        const std::optional<Vec2i> onLayer = pixelOnActiveLayer();
        const Vec2i from = onLayer.value_or(anyPixel());
        drag({from, from + Vec2i{uniform(-kLargestStep, kLargestStep), uniform(-kLargestStep, kLargestStep)}});
        m_log.back() += fmt::format(", held over a stroke from ({}, {})", from.x, from.y);
    }
    user.release(shortcut.key);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        user.release(*modifier);
    run();
    // A new or another scene asks first about unsaved work, and the question holds the keys until it is answered.
    answerUnsavedWork(true);
}

void RandomEditorDriver::useMenu() {
    const char* menu = kMenus[uniform(0, int(std::size(kMenus)) - 1)];
    const std::optional<Rect2f> title = findText(menu);
    m_log.back() += fmt::format(" {}", menu);
    if (!title) return;
    const std::vector<zgui::DrawItem> before = drawn();
    click(pixelOf(title->center()));
    // The whole row of the entry that quits is left out: its shortcut's text quits too. So are those of the entries
    // that replace the document while the run keeps to it.
    std::vector<Rect2f> leftOut;
    if (const std::optional<Rect2f> quit = findText("Menu.File.Quit")) leftOut.push_back(*quit);
    if (keepsTheDocument())
        for (const char* entry : kReplacingEntries)
            if (const std::optional<Rect2f> row = findText(entry)) leftOut.push_back(*row);
    std::vector<zgui::DrawItem> entries;
    for (const zgui::DrawItem& item : drawn()) {
        const std::string_view text = item.text.text.text();
        if (text.empty() ||
            std::ranges::any_of(leftOut, [&](const Rect2f& row) { return onRowOf(row, windowBox(item)); }))
            continue;
        if (std::ranges::none_of(before, [&](const zgui::DrawItem& old) { return sameItem(old, item); }))
            entries.push_back(item);
    }
    if (entries.empty()) return;
    const zgui::DrawItem& entry = pick(entries);
    m_log.back() += fmt::format(", \"{}\"", entry.text.text.text());
    click(pixelOf(windowBox(entry).center()));
    answerUnsavedWork(true);
}

void RandomEditorDriver::clickInterface() {
    const std::optional<Rect2f> quit = findText("Menu.File.Quit");
    std::vector<Rect2f> targets;
    for (const zgui::DrawItem& item : drawn()) {
        if (std::ranges::find(kClickableKinds, item.look.kind) == std::end(kClickableKinds)) continue;
        const Rect2f box = windowBox(item);
        if (quit && onRowOf(*quit, box)) continue;
        if (box.max.x <= 0 || box.max.y <= 0 || box.min.x >= float(m_editor.size().x) ||
            box.min.y >= float(m_editor.size().y))
            continue;
        targets.push_back(box);
    }
    if (targets.empty()) return;
    const Rect2f box = pick(targets);
    const Vec2i at = pixelOf({box.min.x + (box.max.x - box.min.x) * float(uniform(5, 95)) / 100,
                              box.min.y + (box.max.y - box.min.y) * float(uniform(5, 95)) / 100});
    const MouseButton button = chance(0.15) ? MouseButton::Right : MouseButton::Left;
    m_log.back() += fmt::format(" {} at ({}, {})", button == MouseButton::Right ? "right" : "left", at.x, at.y);
    if (chance(0.2)) {
        drag({at, at + Vec2i{uniform(-kLargestStep, kLargestStep), uniform(-kLargestStep, kLargestStep)}}, button);
        run();
    } else if (chance(0.5)) {
        // Quicker than a frame: the window's queue must still give the press and the release, each where it was.
        m_log.back() += ", quickly";
        if (keptOffQuit(std::array{at})) return;
        ScriptedUser& user = m_editor.user();
        user.moveTo(at);
        user.press(button);
        user.release(button);
        run();
    } else {
        click(at, button);
    }
    // A field that took the click takes a number too.
    if (chance(0.1)) {
        const std::u32string typed = std::u32string(U"0123456789").substr(size_t(uniform(0, 8)), 2);
        m_editor.user().type(typed);
        tapKeys({chance(0.7) ? KeyCode::Enter : KeyCode::Escape});
        m_log.back() += ", typed a number";
    }
    answerUnsavedWork(true);
}

void RandomEditorDriver::useContextMenu() {
    const Vec2i at = pixelOnActiveLayer().value_or(anyPixel());
    m_log.back() += fmt::format(" at ({}, {})", at.x, at.y);
    const std::vector<zgui::DrawItem> before = drawn();
    click(at, MouseButton::Right);
    std::vector<Rect2f> commands;
    for (const zgui::DrawItem& item : drawn())
        if (item.look.kind == zgui::LookKind::Icon &&
            std::ranges::none_of(before, [&](const zgui::DrawItem& old) { return sameItem(old, item); }))
            commands.push_back(windowBox(item));
    if (commands.empty()) return;
    const Vec2i command = pixelOf(pick(commands).center());
    m_log.back() += fmt::format(", then ({}, {})", command.x, command.y);
    click(command);
    if (chance(0.5)) tapKeys({KeyCode::Escape});
}

void RandomEditorDriver::moveCamera() {
    ScriptedUser& user = m_editor.user();
    const Vec2i from = anyPixel();
    const Vec2i to = clamp(from + Vec2i{uniform(-3, 3) * kLargestStep, uniform(-3, 3) * kLargestStep}, Vec2i{0, 0},
                           m_editor.size() - Vec2i{1, 1});
    switch (uniform(0, 3)) {
        case 0:
        case 1: {
            const MouseButton button = chance(0.5) ? MouseButton::Left : MouseButton::Middle;
            m_log.back() += fmt::format(" {} from ({}, {}) to ({}, {})", button == MouseButton::Left ? "orbit" : "pan",
                                        from.x, from.y, to.x, to.y);
            user.press(KeyCode::LeftAlt);
            drag({from, to}, button);
            user.release(KeyCode::LeftAlt);
            break;
        }
        case 2: {
            const int notches = uniform(-3, 3);
            m_log.back() += fmt::format(" zoom by {} at ({}, {})", notches, from.x, from.y);
            user.moveTo(from);
            user.scroll(notches);
            break;
        }
        default:
            m_log.back() += " focus";
            tapCommand(Signal::CameraFocusScope);
            break;
    }
    run();
}

void RandomEditorDriver::undoAndRedo() {
    const TransactionStack& history = document().undoStack();
    if (!history.canUndo() || !undoAnswers()) {
        m_log.back() += ", nothing to undo";
        tapCommand(Signal::Undo);
        return;
    }
    const SceneRecord start = stepState();
    // Redone to its top, the history gives back what the editor has collected since the top step closed.
    const std::vector<NodeRef> collected = collectedSinceNewestStep();
    const size_t top = history.top();
    // A node shown or hidden in the outliner is no undo step: the steps' states hold the visibility they had.
    const Visibility visibility = m_shownOrHiddenSinceLastStep ? Visibility::Ignored : Visibility::Compared;
    // Pressed in a row, as a user who knows how far back to go does, with no wait between them.
    const int steps = std::min(uniform(1, 3), int(top));
    tapCommand(Signal::Undo, 0, steps);
    const size_t undone = top - document().undoStack().top();
    m_log.back() += fmt::format(", {} steps back", undone);
    for (size_t step = top - undone; step < top; ++step)
        m_log.back() += fmt::format("{} \"{}\"", step == top - undone ? " over" : ",", history.entry(step).name());
    if (undone == 0) return fail("undo took nothing back");
    const SceneRecord back = stepState();
    tapCommand(Signal::Redo, 0, int(undone));
    if (document().undoStack().top() != top) return fail("redo did not reach the step that undo left");
    if (const SceneRecord again = stepState(collected); !again.sameAs(start, visibility))
        return fail("redo did not give back the state that undo left: " + start.differenceFrom(again));
    ++m_figures.undoChecks;
    // Steps left undone are dropped by the next one: the history of the one document is kept whole, to fill it.
    if (!keepsTheDocument() && chance(0.5)) {
        tapCommand(Signal::Undo, 0, int(undone));
        if (const SceneRecord again = stepState(); again != back)
            return fail("a second undo gave another state than the first: " + back.differenceFrom(again));
        m_log.back() += ", and back again";
    }
}

void RandomEditorDriver::startNewDocument() {
    tapCommand(Signal::Scene, int32_t(SceneEvent::New));
    answerUnsavedWork(true);
}

void RandomEditorDriver::saveAndMaybeReopen() {
    const Path file = nextFile();
    m_log.back() += fmt::format(" as {}", file.filename());
    const SavedScene saved = savedScene();
    const size_t asked = m_dialogs.requests.size();
    const size_t errors = m_dialogs.errors().size();
    m_dialogs.willChoose({file.toString()});
    tapCommand(Signal::Scene, int32_t(SceneEvent::TopBarSaveAs));
    run();
    if (!file.exists()) {
        std::string what = m_dialogs.requests.size() == asked ? "no file dialog was shown" : "a file dialog was shown";
        for (const std::string& error : m_dialogs.errors() | std::views::drop(errors))
            what += "; the error \"" + error + "\"";
        for (const GuiToaster::Toast& toast : GuiToaster::instance().queue())
            if (toast.variant == ToastVariant::Negative) what += fmt::format("; the message \"{}\"", toast.text.text());
        return fail("save as wrote no file: " + what);
    }
    if (document().hasUnsavedChanges()) return fail("the document is unsaved after a save");
    m_saved[file.toString()] = saved;
    if (keepsTheDocument() || !chance(0.3)) return;
    // While the headset shows the scene, an open shows the room's file browser rather than the desktop's dialog.
    if (headsetShowsTheScene()) {
        m_log.back() += ", not reopened while the headset shows the scene";
        return;
    }

    m_log.back() += ", reopened";
    m_dialogs.willChoose({file.toString()});
    tapCommand(Signal::Scene, int32_t(SceneEvent::Open));
    run();
    ++m_figures.reopenChecks;
    if (const SceneRecord opened = savedState(); opened != saved.opened)
        fail("the file reopened as another scene: " + saved.opened.differenceFrom(opened));
}

void RandomEditorDriver::openSavedFile() {
    if (m_saved.empty() || headsetShowsTheScene()) return saveAndMaybeReopen();
    std::vector<std::string> files;
    for (const auto& [file, scene] : m_saved)
        files.push_back(file);
    const std::string file = pick(files);
    m_log.back() += fmt::format(" {}", Path::external(file).filename());
    const bool asks = document().hasUnsavedChanges();
    // The file dialog is answered only once it is sure to open, so that no answer is left for a later one.
    if (!asks) m_dialogs.willChoose({file});
    tapCommand(Signal::Scene, int32_t(SceneEvent::Open));
    if (asks) {
        const std::optional<Rect2f> discard = findText("Dialog.Discard");
        if (!discard) return fail("opening over unsaved work did not ask first");
        if (chance(0.2)) {
            m_log.back() += ", cancelled";
            const std::optional<Rect2f> cancel = findText("Dialog.Cancel");
            if (cancel) click(pixelOf(cancel->center()));
            return;
        }
        m_log.back() += ", discarding the work";
        m_dialogs.willChoose({file});
        click(pixelOf(discard->center()));
    }
    run();
    ++m_figures.reopenChecks;
    if (const SceneRecord opened = savedState(); opened != m_saved[file].opened)
        fail("the file opened as another scene than it was saved from: " + m_saved[file].opened.differenceFrom(opened));
}

void RandomEditorDriver::stampAtTheGizmo() {
    // Space applies the brush where the gizmo holds it: the way to put material into an empty layer.
    tapKeys({KeyCode::Space});
}

void RandomEditorDriver::askToQuit() {
    // Quitting with the work unsaved asks first, and the question is cancelled; sometimes a stroke in the headset is
    // still held as the command is given.
    if (!document().hasUnsavedChanges()) {
        m_log.back() += ", nothing unsaved";
        return;
    }
    const bool midStroke = m_headset && gVrUtil->isSessionRunning() && chance(0.5);
    if (midStroke) beginAStrokeInTheRoom();
    m_log.back() += kQuitGiven;
    tapCommand(Signal::Quit);
    if (midStroke) letGo();
    answerUnsavedWork(true);
}

std::optional<std::string> RandomEditorDriver::quit() {
    m_log.push_back("quit");
    std::fprintf(stderr, "%s\n", m_log.back().c_str());
    m_log.back() += kQuitGiven;
    const Shortcut shortcut = ShortcutManager::instance().shortcutOf({Signal::Quit});
    if (!shortcut.isBound()) {
        fail("quitting has no shortcut");
        return m_failure;
    }
    ScriptedUser& user = m_editor.user();
    const std::vector<KeyCode> modifiers = modifierKeys(shortcut);
    for (const KeyCode modifier : modifiers)
        user.press(modifier);
    user.tap({shortcut.key});
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        user.release(*modifier);
    // The question about unsaved work is answered by discarding it, on the window or in the room; then the editor
    // leaves its loop.
    bool answered = false;
    try {
        run();
        for (int frames = 0; frames < kFramesToComeToRest; ++frames) {
            if (!answered && showsText("Menu.File.QuitTitle") && showsText("Dialog.Discard")) {
                m_log.back() += ", discarded the work";
                answered = true;
                if (m_trace && m_headset)
                    for (const RoomTarget& target : roomTargets(false))
                        std::fprintf(stderr, "trace: the room shows %s at (%.2f, %.2f, %.2f)\n", target.what.c_str(),
                                     target.point.x, target.point.y, target.point.z);
                pressText("Dialog.Discard");
                if (m_trace) printTrace();
            }
            frame();
        }
    } catch (const std::exception&) {
        if (m_ended) return m_failure;
        throw;
    }
    // What the editor logged last tells what it waits for.
    std::ifstream log(m_editor.app().logFilePath().toString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(std::move(line));
    constexpr size_t kLoggedLines = 30;
    std::string logged;
    for (size_t line = lines.size() > kLoggedLines ? lines.size() - kLoggedLines : 0; line < lines.size(); ++line)
        logged += "\n    " + lines[line];
    const TransactionGroup* open = document().undoStack().currentGroup();
    fail(fmt::format("the editor did not leave its loop after the command to quit{}{}{}{}; it logged last:{}",
                     answered ? " and the work was discarded" : "",
                     findText("Menu.File.QuitTitle") ? ", the question still showing" : "",
                     open ? fmt::format(", the step \"{}\" open", open->name()) : "",
                     busyWith().empty() ? "" : ", busy with " + busyWith(), logged));
    return m_failure;
}

void RandomEditorDriver::pressFixedKey() {
    const KeyCode key = kFixedKeys[uniform(0, int(std::size(kFixedKeys)) - 1)];
    m_log.back() += fmt::format(" {}", shortcutFileText({key}));
    ScriptedUser& user = m_editor.user();
    user.press(key);
    // Some are held while the pointer moves, as a brush is resized or turned.
    if (chance(0.4)) {
        deliver();
        const Vec2i from = pixelOnActiveLayer().value_or(anyPixel());
        user.moveTo(from);
        deliver();
        user.moveTo(from + Vec2i{uniform(-kLargestStep, kLargestStep), uniform(-kLargestStep, kLargestStep)});
        deliver();
        m_log.back() += fmt::format(", held while moving from ({}, {})", from.x, from.y);
    }
    user.release(key);
    run();
}

// Input

void RandomEditorDriver::run() {
    deliver();
    SculptLayerManager& layers = *SculptSystem::instance()->manager();
    // The first frame with nothing left to do has drawn the interface as the action left it.
    for (int frames = 0;; ++frames) {
        // The sculpt thread's idle signal, rather than a count of frames, says when its results are there to show.
        layers.waitUntilIdle();
        frame();
        const std::string busy = busyWith();
        for (size_t index = 0; index < zgui::kSignalCount; ++index)
            m_publishedBefore[index] = g_signals.isSet(static_cast<Signal>(index));
        if (busy.empty()) return;
        if (frames > kFramesToComeToRest) throw std::runtime_error("the editor did not come to rest: " + busy);
    }
}

void RandomEditorDriver::deliver() {
    // The window hands over as much input in a frame as one state of the devices can show, and the next frame reads
    // it.
    for (int frames = 0; !m_editor.app().windows().input().empty(); ++frames) {
        if (frames > kFramesToComeToRest)
            throw std::runtime_error(fmt::format("the window kept its input{}{}",
                                                 zgui::gui().wasShowingDialog() ? ", with a dialog in front" : "",
                                                 g_arbiter->isBlockingAll() ? ", with every interaction held" : ""));
        frame();
    }
    frame();
}

void RandomEditorDriver::frame() {
    // Each frame finds the sculpt thread done with what it was given and its results delivered, however fast the
    // machine is: a tool that waits for an idle thread then places the same dabs in every run of a seed.
    SculptLayerManager& layers = *SculptSystem::instance()->manager();
    layers.waitUntilIdle();
    // So does the background work that the last frame asked for: an autosave, a stamp or thumbnail read, a model or
    // texture load, a program. Its result is taken in this frame in every run, rather than in whichever frame it
    // happens to finish by.
    asyncPool()->helpUntilIdle();
    layers.waitUntilIdle();
    // A save or an open takes as many frames as the machine needs to read and write: the clock waits with them, so
    // that what is timed, such as a message's life, ends at the same action in every run.
    const double seconds = g_arbiter->isBlockingAll() ? 0 : EditorHarness::kFrameSeconds;
    // A frame that finds the application leaving its loop reads no input any more.
    if (!m_editor.frame(seconds)) {
        m_ended = true;
        throw std::runtime_error("the editor has left its loop");
    }
    if (g_signals.isSet(Signal::Quit) && !m_log.empty() && m_log.back().find(kQuitGiven) == std::string::npos)
        noteQuit();
}

void RandomEditorDriver::noteQuit() {
    // The run leaves quitting out, so that whatever gave the command is a finding: say what the keyboard held.
    const InternalKeyboardWrangler& keyboard = PlatformWindowManager::instance()->keyboard();
    std::string keys;
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
        if (keyboard.isHeld(KeyCode(code)) || keyboard.wasPressed(KeyCode(code)))
            keys += fmt::format("{}{}{}", keys.empty() ? "" : " ", shortcutFileText({KeyCode(code)}),
                                keyboard.wasPressed(KeyCode(code)) ? " (pressed)" : "");
    m_log.back() += fmt::format("{} with the keys [{}], its shortcut {}{}{}", kQuitGiven, keys,
                                shortcutFileText(ShortcutManager::instance().shortcutOf({Signal::Quit})),
                                keyboard.isTakenByGui() ? ", a widget taking the keys" : "",
                                zgui::gui().wasShowingDialog() ? ", a dialog in front" : "");
}

std::string RandomEditorDriver::busyWith() {
    // What is raised in every frame is held, as the previews of the buttons under the pointer are: only a new
    // signal is a command still to be obeyed.
    for (size_t index = 0; index < zgui::kSignalCount; ++index) {
        const auto signal = static_cast<Signal>(index);
        const bool published = g_signals.isSet(signal);
        if ((published && !m_publishedBefore[index]) || (g_signals.pending(signal) && !published))
            return fmt::format("the command {}", signal);
    }
    SculptLayerManager& layers = *SculptSystem::instance()->manager();
    if (!layers.checkQueuesEmpty())
        return fmt::format("the sculpt thread, {} jobs and {} results", layers.pendingJobCount(),
                           layers.updateQueue().size());
    if (g_arbiter->isBlockingAll()) return "a save or an open";
    if (document().isAutosaveInFlight()) return "an autosave";
    if (const Coordinator* coordinator = m_editor.core().coordinator()) {
        const ToolShared& shared = coordinator->toolShared();
        if (shared.stampCache.isBusy()) return "the stamps";
        if (shared.parametricStampCache.isBusy()) return "the parametric stamps";
        if (shared.shapeTreeCache.isBusy()) return "the stamp folders and their thumbnails";
    }
    if (const ResMan* resources = ResMan::instance(); resources && resources->pendingLoads() > 0)
        return fmt::format("{} resource loads", resources->pendingLoads());
    return {};
}

bool RandomEditorDriver::keptOffQuit(std::span<const Vec2i> pixels) {
    // A menu left open lies over the panels, and a click aimed at what is under it chooses its entry: the row of the
    // entry that quits, its shortcut and the ends of its box, is left alone across the menu, the panel that holds the
    // entry and is drawn nearest before it. Beyond the menu, as on a question that opened beside it, the row is free;
    // where no panel holds the entry, the whole row is kept off.
    const std::vector<zgui::DrawItem> items = drawn();
    const std::string& text = wqt::lookup("Menu.File.Quit");
    const auto entry = std::find_if(items.rbegin(), items.rend(),
                                    [&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    if (entry == items.rend()) return false;
    const Rect2f quit = windowBox(*entry);
    const float margin = (quit.max.y - quit.min.y) / 2;
    const auto menu = std::find_if(entry, items.rend(), [&](const zgui::DrawItem& item) {
        return item.look.kind == zgui::LookKind::Panel && windowBox(item).contains(quit.center());
    });
    const float left = menu != items.rend() ? windowBox(*menu).min.x - margin : -std::numeric_limits<float>::infinity();
    const float right = menu != items.rend() ? windowBox(*menu).max.x + margin : std::numeric_limits<float>::infinity();
    const bool onRow = std::ranges::any_of(pixels, [&](Vec2i pixel) {
        return float(pixel.y) >= quit.min.y - margin && float(pixel.y) <= quit.max.y + margin &&
               float(pixel.x) >= left && float(pixel.x) <= right;
    });
    if (onRow) m_log.back() += ", kept off the Quit entry of an open menu";
    return onRow;
}

void RandomEditorDriver::click(Vec2i pixel, MouseButton button) {
    if (keptOffQuit(std::array{pixel})) return;
    ScriptedUser& user = m_editor.user();
    // The move to the place is a frame of its own, so that what lies there is hovered before the press.
    user.moveTo(pixel);
    user.press(button);
    deliver();
    user.release(button);
    run();
}

void RandomEditorDriver::drag(const std::vector<Vec2i>& path, MouseButton button) {
    if (keptOffQuit(std::array{path.front(), path.back()})) return;
    ScriptedUser& user = m_editor.user();
    user.moveTo(path.front());
    user.press(button);
    deliver();
    // As a hand does, the pointer moves on in every frame; the last place is reached before the release.
    for (size_t step = 1; step < path.size(); ++step) {
        user.moveTo(path[step]);
        frame();
    }
    deliver();
    user.release(button);
}

void RandomEditorDriver::tapKeys(std::initializer_list<KeyCode> keys) {
    m_editor.user().tap(keys);
    run();
}

bool RandomEditorDriver::tapCommand(Signal signal, int32_t payload, int times) {
    const Shortcut shortcut = ShortcutManager::instance().shortcutOf({signal, payload});
    if (!shortcut.isBound()) {
        m_log.back() += fmt::format(", {} has no shortcut", signal);
        return false;
    }
    // A field that is being typed into keeps the keys from the shortcuts: the user leaves it first.
    for (int attempt = 0; attempt < kKeysToLeaveAField && zgui::gui().wasEditingText(); ++attempt) {
        m_log.back() += ", left the field";
        tapKeys({KeyCode::Escape});
    }
    // So does a field that cannot be edited, once pressed, for as long as the pointer rests on it: the user moves off.
    if (zgui::gui().wasTakingKeys()) {
        m_log.back() += ", moved off the field";
        m_editor.user().moveTo(m_editor.size() / 2);
        run();
    }
    ScriptedUser& user = m_editor.user();
    const std::vector<KeyCode> modifiers = modifierKeys(shortcut);
    for (const KeyCode modifier : modifiers)
        user.press(modifier);
    for (int time = 0; time < times; ++time) {
        user.press(shortcut.key);
        user.release(shortcut.key);
    }
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        user.release(*modifier);
    run();
    return true;
}

// The interface

std::vector<zgui::DrawItem> RandomEditorDriver::drawn() const {
    // What the interface shows in the headset's room stands on no pixel of the window.
    std::vector<zgui::DrawItem> items;
    std::ranges::copy_if(zgui::gui().lastDrawList().items, std::back_inserter(items),
                         [](const zgui::DrawItem& item) { return !item.space; });
    return items;
}

Vec2i RandomEditorDriver::pixelOf(Vec2 point) const {
    return {int(std::lround(point.x)), int(std::lround(point.y))};
}

Rect2f RandomEditorDriver::windowBox(const zgui::DrawItem& item) const {
    // The interface's y grows upwards from the window's top edge, in units of the last frame's interface scale.
    const float scale = m_editor.core().interfaceScale();
    const Rect2f box = item.borderBox;
    return {Vec2{box.min.x, -box.max.y} * scale, Vec2{box.max.x, -box.min.y} * scale};
}

std::optional<Rect2f> RandomEditorDriver::findText(std::string_view id) const {
    const std::string& text = wqt::lookup(id);
    const std::vector<zgui::DrawItem> items = drawn();
    const auto found = std::find_if(items.rbegin(), items.rend(),
                                    [&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    if (found == items.rend()) return std::nullopt;
    return windowBox(*found);
}

bool RandomEditorDriver::headsetShowsTheScene() const {
    return m_headset && gVrUtil && gVrUtil->isSessionVisible();
}

bool RandomEditorDriver::showsText(std::string_view id) const {
    return findText(id) || (m_headset && roomPointOfText(id));
}

bool RandomEditorDriver::pressText(std::string_view id) {
    if (const std::optional<Rect2f> box = findText(id)) {
        const Vec2i pixel = pixelOf(box->center());
        if (keptOffQuit(std::array{pixel})) return false;
        click(pixel);
        return true;
    }
    if (!m_headset) return false;
    // In the room the controller presses it.
    takeTheWorkToTheControllers();
    const std::optional<RoomTarget> target = roomPointOfText(id);
    if (target) pressInTheRoom(*target);
    letGo();
    return target.has_value();
}

bool RandomEditorDriver::coveredByPanel(Vec2i pixel) const {
    const Vec2 window(m_editor.size());
    return std::ranges::any_of(drawn(), [&](const zgui::DrawItem& item) {
        if (item.look.kind != zgui::LookKind::Panel) return false;
        const Rect2f box = windowBox(item);
        const Vec2 extent = box.max - box.min;
        const bool frame = extent.x > kFrameShare * window.x && extent.y > kFrameShare * window.y;
        return !frame && box.contains(Vec2(pixel));
    });
}

Vec2i RandomEditorDriver::anyPixel() {
    const Vec2i size = m_editor.size();
    Vec2i pixel;
    // Mostly over the view, sometimes wherever the hand lands.
    for (int attempt = 0; attempt < 5; ++attempt) {
        pixel = {uniform(0, size.x - 1), uniform(0, size.y - 1)};
        if (!coveredByPanel(pixel) || chance(0.2)) break;
    }
    return pixel;
}

std::optional<Vec2i> RandomEditorDriver::pixelOnActiveLayer() {
    Pose sceneFromLayer;
    Aabb3f bounds;
    if (!document().getActiveLayer(&sceneFromLayer, &bounds)) return std::nullopt;
    const bool empty = !(bounds.min.x <= bounds.max.x);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Vec3 share{float(uniform(0, 100)) / 100, float(uniform(0, 100)) / 100, float(uniform(0, 100)) / 100};
        const Vec3 point = empty ? Vec3{} : bounds.min + (bounds.max - bounds.min) * share;
        const Vec2i pixel = pixelOf(m_editor.pixelAt(sceneFromLayer.transformPoint(point)));
        const bool inside = pixel.x >= 0 && pixel.y >= 0 && pixel.x < m_editor.size().x && pixel.y < m_editor.size().y;
        if (inside && !coveredByPanel(pixel)) return pixel;
    }
    return std::nullopt;
}

void RandomEditorDriver::answerUnsavedWork(bool mayCancel) {
    const auto title = std::ranges::find_if(kUnsavedWorkTitles, [&](const char* id) { return showsText(id); });
    if (title == std::end(kUnsavedWorkTitles)) return;
    // Quitting is left out, as everywhere else: the run ends with the editor.
    const bool quits = std::string_view(*title) == "Menu.File.QuitTitle";
    if (quits) m_log.back() += ", asked whether to quit";
    int answer = quits ? 0 : uniform(mayCancel ? 0 : 1, 2);
    // While the headset shows the scene, an untitled document is saved under a name of the editor's own, beside the
    // others, with no dialog: the run, which records the files that it names, discards the work then.
    const bool untitled = document().documentId().type != EditorDocumentId::Type::Titled;
    if (answer == 2 && untitled && headsetShowsTheScene()) answer = 1;
    const char* const buttons[] = {"Dialog.Cancel", "Dialog.Discard", "Dialog.SaveCurrentWork"};
    if (!showsText(buttons[answer]))
        return fail(fmt::format("the question about unsaved work shows no button \"{}\"", buttons[answer]));
    // A button that an open menu covers is not pressed, and the question stays open.
    if (answer == 0) {
        m_log.back() += ", cancelled the question";
        if (!pressText(buttons[answer])) m_log.back() += ", but an open menu covered its button";
        return;
    }
    if (answer == 1) {
        m_log.back() += ", discarded the work";
        if (!pressText(buttons[answer])) m_log.back() += ", but an open menu covered its button";
    } else {
        // Saving an untitled document asks where first.
        const std::optional<Path> titled = untitled ? std::nullopt : document().documentId().titledPath;
        const Path file = nextFile();
        const SavedScene saved = savedScene();
        if (untitled) m_dialogs.willChoose({file.toString()});
        m_log.back() += untitled ? fmt::format(", saved the work as {}", file.filename()) : ", saved the work";
        // A button that the run keeps off is not pressed, and asks for no file.
        if (!pressText(buttons[answer])) m_dialogs.forgetChoices();
        if (untitled && file.exists()) m_saved[file.toString()] = saved;
        // The document's own file now holds the work.
        if (const auto known = titled ? m_saved.find(titled->toString()) : m_saved.end(); known != m_saved.end())
            known->second = saved;
    }
    // An open that follows asks for its file, which no answer is scripted for: it is cancelled.
    run();
}

// Invariants

void RandomEditorDriver::check() {
    if (testing::Test::HasFailure()) return fail("the test failed, as reported above");
    // An answer left for a file dialog would be taken by a later one, which would then save or open another file.
    if (const size_t left = m_dialogs.choicesLeft()) {
        m_dialogs.forgetChoices();
        return fail(fmt::format("{} answers for a file dialog were left: no dialog asked for them", left));
    }
    const NodeGraph& graph = m_editor.core().graph();
    if (const Result consistent = NodeGraphCheckpoint::capture(graph)->check(); !consistent)
        return fail(fmt::format("the scene graph is inconsistent: {}", consistent.error().text()));
    const TransactionStack& history = document().undoStack();
    if (history.top() > history.size()) return fail("the undo history's top lies above its entries");
    // A document that shows no unsaved change holds what its file holds: quitting would not ask, and a save would
    // write a scene that the user never saw as changed. What the editor collects is no part of it: an undo or a redo
    // gives back a collected layer, which the editor collects again once it may.
    if (const SavedScene* file = recordOfTitledFile(); file && !document().hasUnsavedChanges())
        if (const SceneRecord now = savedState(); now != file->kept && savedScene().opened != file->opened)
            return fail("the document shows no unsaved change and differs from its file: " +
                        file->kept.differenceFrom(now));
    if (!m_editor.core().coordinator()) return fail("the editor has no tools");
    // Every action ends with its keys and buttons up.
    if (g_arbiter->isRunning(Interaction::Tool)) {
        ToolName owner = kNoTool;
        for (size_t tool = 0; tool < kToolNameCount; ++tool)
            if (g_arbiter->isRunning(Interaction::Tool, int(tool))) owner = ToolName(tool);
        return fail(fmt::format("the interaction of the tool {} outlived the press that began it, with {} current",
                                owner, m_editor.core().coordinator()->currentToolName()));
    }
    // Nothing is held after an action: no interaction that a press begins outlives its release, and no step is left
    // open for it.
    for (const Interaction held :
         {Interaction::Camera, Interaction::Gizmo, Interaction::GripAdjust, Interaction::Palette,
          Interaction::SupportTool, Interaction::QuickParams, Interaction::ShapeQuickTune,
          Interaction::ScrubBrushParams, Interaction::QuickTweakNode, Interaction::WorkingPlane, Interaction::Scoping})
        if (g_arbiter->isRunning(held))
            return fail(fmt::format("the interaction {} outlived the press that began it", held));
    if (const TransactionGroup* open = history.currentGroup(); open && !document().isExclusiveGroupOpen())
        return fail(fmt::format("the step \"{}\" is open with nothing held", open->name()));
}

bool RandomEditorDriver::undoAnswers() {
    // A dialog in front, such as the preferences, keeps the shortcuts from the document, and a sample that waits for
    // its click holds off every other interaction.
    return !document().isExclusiveGroupOpen() && !document().undoStack().isGroupOpen() &&
           !zgui::gui().wasShowingDialog() && g_arbiter->isActive(Interaction::UndoRedo);
}

bool RandomEditorDriver::madeOneStep(size_t topBefore, int64_t stateBefore) {
    // A run of equally named steps folds into one once another follows, so that two new steps can raise the top by one:
    // the step below the new one is then no longer the one that was on top.
    const TransactionStack& history = document().undoStack();
    return history.top() == topBefore + 1 && (topBefore == 0 || history.entry(topBefore - 1).id() == stateBefore);
}

void RandomEditorDriver::checkUndoOfLastStep(const SceneRecord& before, int64_t stateBefore,
                                             std::span<const NodeRef> collected) {
    if (!undoAnswers()) return;
    const SceneRecord after = stepState();
    const std::string stepped = describeHistory();
    tapCommand(Signal::Undo);
    if (const SceneRecord undone = stepState(collected); undone != before)
        return fail("undo did not give back the state before the step: " + before.differenceFrom(undone));
    if (document().undoStack().getStateHash() != stateBefore)
        return fail(fmt::format("undo did not give back the state's hash {}: after the step {}; after the undo {}",
                                stateBefore, stepped, describeHistory()));
    tapCommand(Signal::Redo);
    if (const SceneRecord redone = stepState(); redone != after)
        return fail("redo did not give back the state after the step: " + after.differenceFrom(redone));
    ++m_figures.undoChecks;
}

void RandomEditorDriver::fail(std::string what) {
    if (m_failure) return;
    std::string report =
        fmt::format("{}\nreplay with FORMWELL_DRIVER_SEED={} FORMWELL_DRIVER_ACTIONS={}; the last actions:", what,
                    m_seed, m_log.size());
    for (size_t index = m_log.size() > kReportedActions ? m_log.size() - kReportedActions : 0; index < m_log.size();
         ++index)
        report += "\n  " + m_log[index];
    m_failure = std::move(report);
}

const SavedScene* RandomEditorDriver::recordOfTitledFile() const {
    const EditorDocumentId& id = m_editor.core().editor().documentId();
    if (id.type != EditorDocumentId::Type::Titled || !id.titledPath) return nullptr;
    const auto known = m_saved.find(id.titledPath->toString());
    return known != m_saved.end() ? &known->second : nullptr;
}

void RandomEditorDriver::noteSaveOfTitledDocument() {
    // Ctrl+S, the File menu or a question about unsaved work may save a document to its file: the file then holds the
    // scene as it is.
    const EditorDocumentId& id = document().documentId();
    if (id.type != EditorDocumentId::Type::Titled || !id.titledPath || document().hasUnsavedChanges()) return;
    const auto saved = m_saved.find(id.titledPath->toString());
    if (saved != m_saved.end()) saved->second = savedScene();
}

void RandomEditorDriver::printTrace() {
    std::string hidden;
    for (const bool node : hiddenNodes())
        hidden += node ? "H" : "-";
    std::string running;
    for (size_t interaction = 0; interaction < kInteractionCount; ++interaction)
        if (g_arbiter->isRunning(Interaction(interaction))) running += fmt::format(" {}", Interaction(interaction));
    const InputDevice& mouse = inputBinder().mouse();
    std::fprintf(
        stderr,
        "trace: %s; hidden %s; the headset's session %d; the controllers have the work %d, the pointer %d; the "
        "mouse's buttons %d %d %d; running%s\n",
        describeHistory().c_str(), hidden.c_str(), gVrUtil ? int(gVrUtil->m_sessionState) : -1,
        int(inputBinder().isDown(NamedInput::SpatialInputInUse)),
        int(inputBinder().isDown(NamedInput::PointerInputInUse)), int(mouse.getButton(MouseInputs::Left)),
        int(mouse.getButton(MouseInputs::Middle)), int(mouse.getButton(MouseInputs::Right)), running.c_str());
}

void RandomEditorDriver::noteMemory() {
    const TransactionStack& history = document().undoStack();
    if (history.size() != 0 && history.top() == history.size()) {
        if (!m_budgetReached && historyCost() >= history.budget()) {
            m_budgetReached = true;
            m_figures.memoryAtBudget = heapBytesInUse();
            m_heapBesideGpuPagesAtBudget = heapBesideGpuPages();
            m_gpuBytesAtBudget = gpuBytesInUse();
        }
    }
    if (history.size() == 0 && m_budgetReached && m_lastHistory != &history) {
        // Resident memory says little here: freed pages stay with the allocators, and under a sanitizer for long.
        // The GPU memory pages are measured by what they hold: one large stroke leaves a spare page behind.
        const uint64_t heap = heapBesideGpuPages(), gpu = gpuBytesInUse();
        m_freshDocumentMemory.push_back(heapBytesInUse());
        // Whatever the documents before held is gone with them: the memory has levelled off, or something leaks.
        if ((heap > m_heapBesideGpuPagesAtBudget + kMemoryAllowance || gpu > m_gpuBytesAtBudget + kMemoryAllowance) &&
            !m_failure) {
            printHeapProfile();
            fail(
                fmt::format("a fresh document starts with {} of heap beside {} of GPU memory pages, and {} of GPU "
                            "memory in use; when the undo history was first full, {} and {}",
                            mebibytes(heap), mebibytes(gpuPageBytes()), mebibytes(gpu),
                            mebibytes(m_heapBesideGpuPagesAtBudget), mebibytes(m_gpuBytesAtBudget)));
        }
    }
    if (m_lastHistory != &history) ++m_figures.documentsStarted;
    m_lastHistory = &history;
}

std::string RandomEditorDriver::describeHistory() {
    const TransactionStack& history = document().undoStack();
    std::string text =
        fmt::format("top {} of {}, hash {}:", history.top(), history.size(),
                    history.isGroupOpen() ? TransactionStack::kOpenGroupStateHash : history.getStateHash());
    for (size_t index = 0; index < history.size(); ++index)
        text += fmt::format(" {}\"{}\" {}", index == history.top() ? "| " : "", history.entry(index).name(),
                            history.entry(index).id());
    return text;
}

uint64_t RandomEditorDriver::historyCost() {
    const TransactionStack& history = document().undoStack();
    uint64_t cost = 0;
    for (size_t index = 0; index < history.size(); ++index)
        cost += history.entry(index).cost();
    return cost;
}

std::vector<NodeRef> RandomEditorDriver::collectedSinceNewestStep() {
    const TransactionStack& history = document().undoStack();
    if (history.isGroupOpen()) return {};
    const auto* step = dynamic_cast<const EditorCheckpointXa*>(lastLeafTransaction(history.newestApplied()));
    if (!step || !step->after()) return {};
    // Slots are given out again only with a new generation, so a node of the snapshot that the graph lacks has gone.
    const NodeGraphCheckpoint& snapshot = *step->after()->ngcp;
    const NodeGraph& graph = m_editor.core().graph();
    // Only what the editor collects counts: a layer, a link, or what an original other than the root holds.
    const auto collectable = [&](uint32_t index) {
        const NodeType type = snapshot.items[index].type;
        if (type == NodeType::Layer || type == NodeType::Link) return true;
        while (index != kNoIdx && snapshot.parent[index] != kWujiIdx)
            index = snapshot.parent[index];
        return index != kNoIdx && index != kRootIdx;
    };
    std::vector<NodeRef> gone;
    for (uint32_t index = 0; index < snapshot.count(); ++index)
        if (!snapshot.items[index].isFree() && !graph.contains(snapshot.nodeRef(index)) && collectable(index))
            gone.push_back(snapshot.nodeRef(index));
    return gone;
}

std::vector<NodeRef> RandomEditorDriver::collectedOnOpen() {
    const NodeGraph& graph = m_editor.core().graph();
    // Every layer that holds no material and could be read, and every link to one, but in the originals that links
    // show.
    std::vector<NodeRef> collected;
    graph.forEachNode([&](NodeRef node) {
        const NodeRef layer = graph.resolve(graph.checkNormalNode(node));
        if (!layer || graph.type(layer) != NodeType::Layer || graph.isPlatonic(node)) return;
        const FormBigDataEntry* form = graph.getForm(layer).tryGet();
        if (form && (!form->getBounds().isEmpty() || (form->layer && form->layer->isUnreadable()))) return;
        collected.push_back(node);
    });
    // Then the originals that no link shows any more.
    for (const NodeRef original : graph.children(graph.wuji())) {
        if (original == graph.root()) continue;
        int shown = graph.linkCount(original);
        for (const NodeRef node : collected)
            if (graph.type(node) == NodeType::Link && graph.linkTarget(node) == original) --shown;
        if (shown <= 0) collected.push_back(original);
    }
    return collected;
}

std::vector<bool> RandomEditorDriver::hiddenNodes() {
    const NodeGraph& graph = m_editor.core().graph();
    std::vector<bool> hidden;
    graph.forEachNode([&](NodeRef node) { hidden.push_back(graph.isHidden(node)); });
    return hidden;
}

zq::Editor& RandomEditorDriver::document() {
    return m_editor.core().editor();
}

uint64_t RandomEditorDriver::voxelBytes() {
    const NodeGraph& graph = m_editor.core().graph();
    uint64_t bytes = 0;
    graph.forEachNode([&](NodeRef node) {
        if (bytes == 0 && IsFormType(graph.type(node)) && graph.getForm(node) && graph.getForm(node)->layer)
            bytes = graph.getForm(node)->layer->publishedState()->blocks.pools().usedBytes();
    });
    return bytes;
}

SceneRecord RandomEditorDriver::savedState() {
    return recordScene(m_editor.core().graph(), VoxelDigest::Kept);
}

SavedScene RandomEditorDriver::savedScene() {
    const NodeGraph& graph = m_editor.core().graph();
    const std::vector<NodeRef> collected = collectedOnOpen();
    return {.kept = savedState(),
            .opened = recordScene(graph, VoxelDigest::Kept, EmptyLayerPoses::Recorded, collected)};
}

SceneRecord RandomEditorDriver::stepState(std::span<const NodeRef> leftOut) {
    return recordScene(m_editor.core().graph(), VoxelDigest::Whole, EmptyLayerPoses::LeftOut, leftOut);
}

Path RandomEditorDriver::nextFile() {
    return Path::external(fmt::format("{}/Random {}.zelt", m_folder.toString(), ++m_files));
}

int RandomEditorDriver::uniform(int least, int most) {
    return std::uniform_int_distribution<int>(least, most)(m_random);
}

bool RandomEditorDriver::chance(double probability) {
    return std::uniform_real_distribution<double>(0, 1)(m_random) < probability;
}

} // namespace morvane::test
