#pragma once

#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "tests/app/EditorHarness.h"
#include "tests/app/SceneRecord.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/zone/DrawList.h"

namespace zq {
class Editor;
}

namespace morvane {
class TransactionStack;
}

namespace morvane::test {

class ScriptedDialogs;

/// How long a random run is, and where it starts.
struct RandomRun {
    uint64_t seed = 1;
    int actions = 300;
    /// The first actions keep to the document that the run starts with: none starts a new one or opens a file, so
    /// that its undo history fills its budget and then works full.
    int oneDocumentActions = 0;

    /// `FORMWELL_DRIVER_SEED`, `FORMWELL_DRIVER_ACTIONS` and `FORMWELL_DRIVER_ONE_DOCUMENT` override the defaults
    /// where they are set.
    static RandomRun fromEnvironment(RandomRun defaults);
};

/// What a run measured, for its report.
struct RandomRunFigures {
    int actions = 0;
    int undoChecks = 0, reopenChecks = 0, documentsStarted = 0;
    /// The heap in use, in bytes: when the run started, when the undo history first reached its budget, and at the end.
    uint64_t memoryAtStart = 0, memoryAtBudget = 0, memoryAtEnd = 0;
    /// The most that any fresh document started with after the budget was first reached, in the first and the second
    /// half of those documents.
    uint64_t freshDocumentPeakEarly = 0, freshDocumentPeakLate = 0;
};

/// Works the whole editor as a careless user would, through the window's input alone: strokes with each tool, tool
/// and setting changes, shortcuts, menus, clicks on whatever the interface shows, the camera, undo and redo, new
/// documents, saves and opens. Every choice comes from the seed. After each action it checks what must hold whatever
/// was done: the scene graph is consistent, undo and redo give back the states they left, a saved file reopens as the
/// scene it was saved from, and nothing failed the running test (an engine assertion or a validation message).
/// Each action is written to standard error as it starts, so that a crash too can be replayed from the seed.
class RandomEditorDriver {
public:
    /// Files are saved in `folder`, which must exist.
    RandomEditorDriver(EditorHarness& editor, ScriptedDialogs& dialogs, uint64_t seed, Path folder);

    /// Null when every invariant held for all the actions; otherwise what broke, the seed and the actions that led
    /// to it. The first `oneDocumentActions` neither start nor open a document.
    std::optional<std::string> run(int actions, int oneDocumentActions = 0);
    const RandomRunFigures& figures() const { return m_figures; }

private:
    using Action = void (RandomEditorDriver::*)();
    struct WeightedAction {
        const char* name;
        Action action;
        int weight;
    };
    static const WeightedAction kActions[];

    // Actions
    void stroke();
    void chooseTool();
    void changeToolSetting();
    void pressShortcut();
    void useMenu();
    void clickInterface();
    void useContextMenu();
    void moveCamera();
    void undoAndRedo();
    void startNewDocument();
    void saveAndMaybeReopen();
    void openSavedFile();
    void pressFixedKey();
    void stampAtTheGizmo();

    // Input, as a user gives it
    /// Runs frames until all that the queued input gives has been done: the window has handed it over and a frame has
    /// read it, no command waits to be obeyed, the sculpt thread is idle with its results shown, and no save or open
    /// holds the editor.
    void run();
    /// Runs frames until the window has handed over the queued input and a frame has read the last of it.
    void deliver();
    /// Runs one frame; throws once the application has left its loop.
    void frame();
    /// Logs what the keyboard held as the command to quit was given.
    void noteQuit();
    /// What the editor has still to do after the last frame, or nothing.
    std::string busyWith();
    /// True, and logged, when a press or a release at one of the pixels would choose the menu entry that quits.
    bool keptOffQuit(std::span<const Vec2i> pixels);
    void click(Vec2i pixel, MouseButton button = MouseButton::Left);
    void drag(const std::vector<Vec2i>& path, MouseButton button = MouseButton::Left);
    void tapKeys(std::initializer_list<KeyCode> keys);
    /// By the command's current shortcut, so that a shortcut that the run has changed is followed; false when the
    /// command has none. The modifiers are held while the key is tapped `times` times.
    bool tapCommand(zgui::Signal signal, int32_t payload = 0, int times = 1);

    // The interface
    const zgui::DrawList& drawn() const;
    Vec2i pixelOf(Vec2 point) const;
    /// In the window's pixels.
    Rect2f windowBox(const zgui::DrawItem& item) const;
    std::optional<Rect2f> findText(std::string_view id) const;
    bool coveredByPanel(Vec2i pixel) const;
    Vec2i anyPixel();
    /// Where the active layer shows, clear of the panels, when it can be found.
    std::optional<Vec2i> pixelOnActiveLayer();
    /// Whether the run keeps to the document that it has.
    bool keepsTheDocument() const { return int(m_log.size()) <= m_oneDocumentActions; }
    /// Answers a question about unsaved work, if one is open.
    void answerUnsavedWork(bool mayCancel);

    // Invariants
    void check();
    /// Whether an undo or a redo that the user asks for would run now.
    bool undoAnswers();
    /// Whether the action added one step to the history, on top of the state that it started from.
    bool madeOneStep(size_t topBefore, int64_t stateBefore);
    void checkUndoOfLastStep(const SceneRecord& before, int64_t stateBefore);
    void fail(std::string what);
    /// Brings the record of the document's file up to date where something other than the run's own Save As has just
    /// saved it.
    void noteSaveOfTitledDocument();
    /// What the run last saved to the open document's file, or null when the document has no file that the run saved.
    const SceneRecord* recordOfTitledFile() const;
    void noteMemory();
    /// Of all the steps in the undo history, which its budget limits.
    uint64_t historyCost();
    /// Each step of the undo history with its name and state, and where its top stands, for a report.
    std::string describeHistory();

    zq::Editor& document();
    /// Of each node, in the graph's order.
    std::vector<bool> hiddenNodes();
    /// Of all the voxel blocks that the layers' pools hold, shared ones once.
    uint64_t voxelBytes();
    /// As a file keeps it.
    SceneRecord savedState();
    /// As an undo step gives it back.
    SceneRecord stepState();
    Path nextFile();
    int uniform(int least, int most);
    bool chance(double probability);
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[size_t(uniform(0, int(items.size()) - 1))];
    }

    EditorHarness& m_editor;
    ScriptedDialogs& m_dialogs;
    uint64_t m_seed;
    Path m_folder;
    std::mt19937_64 m_random;
    std::vector<std::string> m_log;
    std::optional<std::string> m_failure;
    RandomRunFigures m_figures;
    int m_files = 0;
    int m_oneDocumentActions = 0;
    /// What each saved file was saved from, as a file keeps it.
    std::map<std::string, SceneRecord> m_saved;
    std::vector<uint64_t> m_freshDocumentMemory;
    /// After which of its actions the run prints what holds the heap.
    std::set<int> m_profiledActions;
    bool m_budgetReached = false;
    /// When the undo history first reached its budget.
    uint64_t m_heapBesideGpuPagesAtBudget = 0, m_gpuBytesAtBudget = 0;
    /// Each new or opened document has a history of its own.
    const TransactionStack* m_lastHistory = nullptr;
    /// Which signals were published as the frame before the last one ended.
    std::array<bool, zgui::kSignalCount> m_publishedBefore{};
    /// Whether a node was shown or hidden outside the history since the history last moved.
    bool m_shownOrHiddenSinceLastStep = false;
};

} // namespace morvane::test
