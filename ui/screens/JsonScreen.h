#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/math/Color.h"
#include "ui/screens/ScreenValues.h"
#include "ui/widgets/basic/Buttons.h"

// Screens described in JSON files. A screen is an array of nodes; a node is an array whose first element names a
// widget kind or an operator, followed by the kind's arguments, one object of properties, and, for the containers
// Col, Panel, Row, TabGroup and Table, the child nodes:
//
//     [["Row", {"Spacing": 8}, ["Body", "Hello"], ["Switch", "Grid"]],
//      ["select", "Grid", ["Body", "Grid off"], ["Body", "Grid on"]]]
//
// A file is read and parsed again at every evaluation, so that an edit shows in the next frame; between frames nothing
// of a screen is kept but the named value cells. The faults of a screen are shown under what it draws and logged once
// for each content of its file.
namespace zq {

using morvane::Path;

/// Evaluates a forest of nodes into the toolkit.
class Evaluator {
public:
    virtual void evalForest(const Json& forest) = 0;

protected:
    ~Evaluator() = default;
};

/// What every evaluator of one top-level evaluation shares: the limits that keep a hostile file from running away.
struct EvaluationBudget {
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNestedFiles = 8;
    static constexpr int kMaxWidgets = 10'000;
    /// Nodes that add nothing, such as those of a repeated flatten, still take time.
    static constexpr int kMaxNodes = 50'000;

    int depth = 0;
    int widgets = 0;
    int nodes = 0;
    bool warnedWidgets = false;
    /// The files being evaluated, outermost first, by their folded path.
    std::vector<std::string> files;
    /// What this evaluation found wrong, in the order found.
    std::vector<std::string> faults;
    /// The faults that earlier evaluations of the same content have logged; null logs each one.
    const std::set<std::string>* logged = nullptr;

    /// Keeps the fault, and logs it unless it has been logged before.
    void report(std::string fault);
};

class EvaluatorImpl final : public Evaluator {
public:
    /// Shares the budget of the evaluator that is current, or starts one.
    EvaluatorImpl(zgui::ZoneGui& gui, uint64_t firstId, Path folder = {});
    EvaluatorImpl(const EvaluatorImpl&) = delete;
    EvaluatorImpl& operator=(const EvaluatorImpl&) = delete;

    void evalForest(const Json& forest) override;
    void evalTree(const Json& node);

    /// Storage that descriptors of this evaluation point into.
    std::vector<std::shared_ptr<void>> keepAlive;
    zgui::ZoneGui& gui;
    uint64_t nextId;
    Path folder;
    EvaluationBudget& budget() { return *m_budget; }

private:
    void evalOperator(std::string_view name, const Json::array_t& node);

    std::shared_ptr<EvaluationBudget> m_budget;
};

/// The evaluator of the innermost evaluation that runs. With none, reports an assertion and gives null.
EvaluatorImpl* currentEvaluator();

/// The whole file, parsed with comments allowed.
morvane::ResultOf<Json> loadJson(const Path& path);
/// Evaluates the file's forest into `gui`; its widget ids follow from `seed` and the path, not its case. The file is
/// read at every call. Outside another evaluation, the faults found are shown after the content.
void evalPath(const Path& path, zgui::ZoneGui& gui, uint64_t seed);
/// The first widget id of a file evaluated at `seed`.
uint64_t firstIdOf(const Path& path, uint64_t seed);

/// The developers' switch that swaps the content of the in-headset file browser for the screen of
/// `openFileScreen()`, so that a designer sees its layout redrawn as the file changes. Off at start; not saved.
bool& showDynamicJson();
/// "json/openfile.json" in the data folder.
const Path& openFileScreen();
/// The seed of that screen's widget ids, apart from those of the dialog that it stands in.
inline constexpr uint64_t kOpenFileScreenSeed = 0x10000;
/// Evaluates that screen into `gui`; for the file browser while `showDynamicJson` is on.
void evalOpenFileScreen(zgui::ZoneGui& gui);

/// What the application lends the screens: the nine colours that the colour atoms edit, the material buttons and the
/// textures of images. The frames that evaluate screens lend all three for as long as they evaluate.
struct ScreenServices {
    /// Nine colours; the screens keep their own until they are given these.
    hsvcolor* palette = nullptr;
    /// The button of material `index` of the document: below 1 the first material in use.
    std::function<std::optional<zgui::CustomButton>(int32_t index)> materialButton;
    /// A texture that lives at least until the frame has been drawn, or null.
    std::function<morvane::Texture*(std::string_view path)> texture;
};
ScreenServices& screenServices();

} // namespace zq
