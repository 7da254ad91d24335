#pragma once

#include <array>
#include <map>
#include <nlohmann/json.hpp>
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
class SimulatedHeadset;
class TransactionStack;
} // namespace morvane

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

/// What a file holds of a scene.
struct SavedScene {
    /// As it was saved.
    SceneRecord kept;
    /// As it opens: an opened document starts with the Move tool, under which the editor collects its empty layers,
    /// the selected ones too, and then the originals that no link shows any more, as soon as it shows the document.
    SceneRecord opened;
};

/// What a run measured, for its report.
struct RandomRunFigures {
    int actions = 0;
    int undoChecks = 0, reopenChecks = 0, documentsStarted = 0;
    /// The actions that the headset's user took, and of them the strokes that the controllers added to the history.
    int headsetActions = 0, headsetSteps = 0;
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
///
/// Given the simulated headset, which the editor entered as it started, the run mixes in what its wearer does: the
/// head and both controllers move, triggers, grips, sticks and buttons are pressed, held and let go, the palette is
/// held open and pressed on, strokes are laid in the room, with a stylus in place of a controller now and then, the
/// headset is taken off and put back on, and the mouse takes the work back in the middle of a stroke.
class RandomEditorDriver {
public:
    /// Files are saved in `folder`, which must exist. The headset's script is the driver's from here on.
    RandomEditorDriver(EditorHarness& editor, ScriptedDialogs& dialogs, uint64_t seed, Path folder,
                       SimulatedHeadset* headset = nullptr);

    /// Null when every invariant held for all the actions; otherwise what broke, the seed and the actions that led
    /// to it. The first `oneDocumentActions` neither start nor open a document.
    std::optional<std::string> run(int actions, int oneDocumentActions = 0);
    /// The user quits, discarding unsaved work: null when the editor then leaves its loop with nothing still held.
    std::optional<std::string> quit();
    /// What the headset's script holds for the head and the hands now, to begin a run with.
    static nlohmann::json headsetScript();
    const RandomRunFigures& figures() const { return m_figures; }

private:
    using Action = void (RandomEditorDriver::*)();
    struct WeightedAction {
        const char* name;
        Action action;
        int weight;
    };
    static const WeightedAction kActions[];
    static const WeightedAction kHeadsetActions[];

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
    void askToQuit();

    // Actions in the headset
    void strokeInTheRoom();
    void moveInTheRoom();
    void pressControllerButtons();
    void pushThumbstick();
    void pressOnThePalette();
    void pressOnARoomPanel();
    void grabTheScene();
    void takeOffTheHeadset();
    void mouseTakesOverMidStroke();
    void changePrimaryController();

    // The headset, as its wearer works it
    /// What a hand holds down or pushes, whatever its controller calls it.
    enum class Control { Trigger, Squeeze, Lower, Upper, StickClick, StickTouch, StickX, StickY, Menu };
    struct Hand {
        /// In the room, in the engine's axes.
        Pose grip;
        std::map<Control, float> held;
        bool stylus = false;
    };
    /// As the run starts: the palette's hand held out before the eyes, the other resting low to the right.
    static std::array<Hand, 2> restingHands();
    /// Writes the headset's script from where the head and the hands are and what they hold, and runs `frames`
    /// frames.
    void steer(int frames = 1);
    /// Lets go of every control and runs frames until the editor has read them let go.
    void letGo();
    /// Runs frames until the headset's session has the focus; false when it does not come back.
    bool untilFocused();
    /// Pulls the primary trigger in the air when the mouse has the work, so that the controllers take it back.
    void takeTheWorkToTheControllers();
    /// Pulls the primary trigger with the tip on the active layer, or where it is, and holds it.
    void beginAStrokeInTheRoom();
    /// Where the primary controller's tip is in the room.
    Vec3 tip() const;
    /// Moves the primary controller so that its tip comes to `point` in the room.
    void moveTipTo(Vec3 point);
    /// A point of the room on the active layer, when the layer holds material.
    std::optional<Vec3> roomPointOnActiveLayer();
    /// In the room, the middle of each item that a press may aim at on the surfaces that the interface shows in the
    /// headset; only the palette's with `paletteOnly`.
    struct RoomTarget {
        Vec3 point;
        /// The way that its surface faces.
        Vec3 out;
        /// Its text or its icon, for the log.
        std::string what;
    };
    std::vector<RoomTarget> roomTargets(bool paletteOnly) const;
    /// In the room, the frontmost item that shows the text.
    std::optional<RoomTarget> roomPointOfText(std::string_view id) const;
    /// Aims the primary controller at the target and pulls the trigger there.
    void pressInTheRoom(const RoomTarget& target);
    static const char* controlPath(Control control, bool left, bool stylus);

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
    /// The items that the window shows.
    std::vector<zgui::DrawItem> drawn() const;
    Vec2i pixelOf(Vec2 point) const;
    /// In the window's pixels.
    Rect2f windowBox(const zgui::DrawItem& item) const;
    std::optional<Rect2f> findText(std::string_view id) const;
    bool headsetShowsTheScene() const;
    /// Whether the window or the headset's room shows the text.
    bool showsText(std::string_view id) const;
    /// Clicks the text where the window shows it, or else presses it with the controller where the room shows it;
    /// false when it was not pressed.
    bool pressText(std::string_view id);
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
    /// `collected` is what `collectedSinceNewestStep` gave before the step.
    void checkUndoOfLastStep(const SceneRecord& before, int64_t stateBefore, std::span<const zq::NodeRef> collected);
    /// The nodes that the editor has collected since the newest step of the history closed, in a change that the
    /// history does not record: empty layers and originals that no link shows. Undoing the step above, or redoing the
    /// steps up to this one, gives them back.
    std::vector<zq::NodeRef> collectedSinceNewestStep();
    /// What the editor would collect of the document as it is, were it opened from a file.
    std::vector<zq::NodeRef> collectedOnOpen();
    void fail(std::string what);
    /// Brings the record of the document's file up to date where something other than the run's own Save As has just
    /// saved it.
    void noteSaveOfTitledDocument();
    /// What the run last saved to the open document's file, or null when the document has no file that the run saved.
    const SavedScene* recordOfTitledFile() const;
    void noteMemory();
    /// With `FORMWELL_DRIVER_TRACE` set, after each action: the history, which nodes are hidden, the headset's
    /// session, who has the work, the mouse's buttons and the interactions that run.
    void printTrace();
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
    /// As a file keeps it, and as the file opens.
    SavedScene savedScene();
    /// As an undo step gives it back, but for the nodes left out.
    SceneRecord stepState(std::span<const zq::NodeRef> leftOut = {});
    Path nextFile();
    Vec3 randomOffset(float most);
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
    /// What each saved file was saved from, and what it opens as.
    std::map<std::string, SavedScene> m_saved;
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
    /// The application has left its loop.
    bool m_ended = false;
    bool m_trace = false;

    SimulatedHeadset* m_headset = nullptr;
    Pose m_head;
    /// The left hand, then the right: the right holds the tools and the left the palette.
    std::array<Hand, 2> m_hands;
    /// What the headset's runtime is to do once, such as a change of controller, until its log says that it did.
    nlohmann::json m_events = nlohmann::json::array();
};

} // namespace morvane::test
