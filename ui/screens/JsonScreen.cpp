/*
 * Evaluates trees of JSON nodes into a zgui::ZoneGui. evalPath drives a run: it turns away a file
 * that is already open, reads and parses the text, and lets evalForest and evalTree walk the
 * nodes. Widget kinds go to the functions that kindNamed finds and operators to evalOperator,
 * whose eval branch leads back into evalPath. A stack of evaluator pointers tells which evaluation
 * is current, and nested evaluators share the counters and fault list of the outermost one, which
 * alone shows and remembers the faults. The stack and that memory are plain statics without a
 * lock, so evaluations must stay on one thread.
 */
#include "ui/screens/JsonScreen.h"

#include <array>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "engine/core/Assert.h"
#include "engine/core/File.h"
#include "engine/core/Hash.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "ui/screens/WidgetKinds.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using morvane::logWarning;
using morvane::Result;

namespace {

// Innermost evaluator last. The pointers own nothing, so whoever pushes an evaluator must pop it
// before it dies. The same evaluator may stand here more than once.
std::vector<EvaluatorImpl*>& evaluatorStack() {
    static std::vector<EvaluatorImpl*> stack;
    return stack;
}

/// Ends a step of nesting when it goes out of scope.
class DepthStep {
public:
    explicit DepthStep(EvaluationBudget& budget) : m_budget(budget) { ++m_budget.depth; }
    ~DepthStep() { --m_budget.depth; }
    // A copy would lower the depth a second time when destroyed.
    DepthStep(const DepthStep&) = delete;
    DepthStep& operator=(const DepthStep&) = delete;

private:
    EvaluationBudget& m_budget;
};

void logBadNode(std::string_view reason, const Json& node) {
    screenWarning("evalTree: {} type={} json={}", reason, static_cast<int>(node.type()), dumpForMessage(node));
}

/// The file of a path as the evaluations in progress compare it: its root and its text, case folded.
std::string fileKey(const Path& path) {
    // The root goes in front so that equal relative paths under different roots stay distinct:
    // root 2 with "json/A.json" gives "2:json/a.json".
    std::string key = std::to_string(static_cast<int32_t>(path.root())) + ":" + path.relative();
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

/// The whole file as it reads now.
morvane::ResultOf<std::string> readScreenText(const Path& path) {
    if (!path.isValid()) return Result::internalError("Loading invalid file");
    // Checked ahead of the retries, so a missing file fails at once instead of after the waits.
    const bool exists =
        path.root() == morvane::PathRoot::InMemory ? morvane::InMemoryFile::exists(path) : path.isFile();
    if (!exists) return Result::internalErrorFmt("Loading non-file: {}", path.toString());
    constexpr int kAttempts = 5;
    constexpr auto kWait = std::chrono::milliseconds(10);
    std::unique_ptr<morvane::File> file;
    // Retries only a failed open. There is no wait after the last attempt, so five attempts sleep
    // four times, about 40 ms in all on the calling thread.
    for (int attempt = 1; attempt <= kAttempts && !file; ++attempt) {
        file = path.open();
        if (!file && attempt < kAttempts) std::this_thread::sleep_until(std::chrono::steady_clock::now() + kWait);
    }
    if (!file) return Result::internalErrorFmt("Could not open {} after {} tries", path.filename(), kAttempts);
    std::string text = file->isOpen() ? file->readAll() : std::string();
    file.reset();
    return text;
}

/// Comments are allowed.
morvane::ResultOf<Json> parseScreenText(const Path& path, const std::string& text) {
    try {
        // The null is the absent callback; the first true makes bad input throw, which the handler
        // below turns into an error result, and the second skips comments.
        return Json::parse(text, nullptr, true, true);
    } catch (const Json::parse_error& error) {
        return Result::internalErrorFmt("Could not parse {}: exc {}", path.filename(), error.what());
    }
}

/// The faults that evaluations of one screen file have logged while the file read the same.
struct LoggedFaults {
    /// What the file read when they were logged: its text, or why it could not be read.
    std::string content;
    bool read = false;
    std::set<std::string> logged;
};

/// The faults logged for the file as it now reads, forgotten as soon as it reads otherwise. GUI thread.
std::set<std::string>& loggedFaults(const std::string& key, const morvane::ResultOf<std::string>& text) {
    // Holds one entry for each file evaluated at top level, kept until the program ends.
    // References to the entries survive later insertions.
    static std::unordered_map<std::string, LoggedFaults> files;
    LoggedFaults& file = files[key];
    const std::string_view content = text.ok() ? std::string_view(text.value()) : text.error().text();
    // The text is copied only when it differs from the last one. The member left out of the braces
    // starts empty, which is what forgets the old faults. Comparing the read flag as well keeps an
    // error message apart from a file that contains the same words.
    if (file.read != text.ok() || file.content != content) file = {.content = std::string(content), .read = text.ok()};
    return file.logged;
}

/// The faults of a screen under its content: the first few, and how many more the log has. White on the negative
/// background, as alerts are, reads in every theme.
void showFaults(zgui::ZoneGui& gui, std::span<const std::string> faults) {
    constexpr size_t kShownFaults = 5;
    if (faults.empty()) return;
    const auto column = gui.add(zgui::Col{.spacing = 4,
                                          .color = zgui::ColorToken::negative_background_default,
                                          .zone = {.padding = zgui::Insets::all(8)}});
    const auto addLine = [&](std::string text, zgui::Weight weight, zgui::ZoneId id) {
        gui.add(zgui::Body{.label = LocString::literal(text),
                           .weight = weight,
                           .color = zgui::StateTokens::all(zgui::ColorToken::static_white),
                           .stretchy = true,
                           .zone = {.id = id, .overflow = zgui::Overflow::Wrap}});
    };
    // The lines take consecutive ids from here. With 7 faults the heading has first, the five
    // shown have first + 1 to first + 5, and "and 2 more" has first + 6.
    const zgui::ZoneId first = zgui::ZoneGui::idOf();
    addLine(faults.size() == 1 ? std::string("This screen has a fault:")
                               : fmt::format("This screen has {} faults:", faults.size()),
            zgui::Weight::Bold, first);
    const size_t shown = std::min(faults.size(), kShownFaults);
    for (size_t index = 0; index < shown; ++index)
        addLine(faults[index], zgui::Weight::Regular, first + 1 + index);
    if (faults.size() > shown) {
        addLine(fmt::format("and {} more, which the log lists.", faults.size() - shown), zgui::Weight::Regular,
                first + 1 + shown);
    }
}

} // namespace

void EvaluationBudget::report(std::string fault) {
    // Must come before the move below, which empties the string.
    if (!logged || !logged->contains(fault)) logWarning("{}", fault);
    faults.push_back(std::move(fault));
}

void reportScreenFault(std::string message) {
    const auto& stack = evaluatorStack();
    // With no evaluation running there is no budget to keep the fault in, so it is only logged.
    if (stack.empty()) return logWarning("{}", message);
    stack.back()->budget().report(std::move(message));
}

EvaluatorImpl::EvaluatorImpl(zgui::ZoneGui& gui, uint64_t firstId, Path folder)
    : gui(gui), nextId(firstId), folder(std::move(folder)) {
    // Looks at the stack before this evaluator is on it, so the top is the enclosing evaluation.
    // Sharing its budget makes depth, nodes and faults count across nested files.
    const auto& stack = evaluatorStack();
    m_budget = stack.empty() ? std::make_shared<EvaluationBudget>() : stack.back()->m_budget;
}

EvaluatorImpl* currentEvaluator() {
    const auto& stack = evaluatorStack();
    if (stack.empty()) {
        MORVANE_FAIL("There is no current evaluator");
        return nullptr;
    }
    return stack.back();
}

void EvaluatorImpl::evalForest(const Json& forest) {
    auto& stack = evaluatorStack();
    // Makes this evaluator the one that currentEvaluator returns while the nodes are evaluated,
    // also when a container evaluates its children from within.
    stack.push_back(this);
    if (forest.is_array()) {
        for (const auto& node : forest)
            evalTree(node);
    } else {
        screenWarning("evalForest: not an array");
    }
    stack.pop_back();
}

void EvaluatorImpl::evalTree(const Json& tree) {
    auto& budget = *m_budget;
    // Tested before the step is taken, so that this early return leaves the depth untouched. 64
    // levels may be open at once, and a node below them is reported and dropped.
    if (budget.depth >= EvaluationBudget::kMaxDepth) {
        screenWarning("evalTree: nested deeper than {} levels", EvaluationBudget::kMaxDepth);
        return;
    }
    const DepthStep step(budget);
    const Json* node = &tree;
    // A select continues with its branch in place of itself.
    while (true) {
        // Branches chosen by a select count too, since they pass through here again. Node 50,001
        // reports the limit and later ones return silently, so the fault appears once.
        if (++budget.nodes > EvaluationBudget::kMaxNodes) {
            if (budget.nodes == EvaluationBudget::kMaxNodes + 1) {
                screenWarning("evalTree: more than {} nodes in one evaluation; the rest is left out",
                              EvaluationBudget::kMaxNodes);
            }
            return;
        }
        if (!node->is_array()) return logBadNode("not an array", *node);
        const auto& elements = node->get_ref<const Json::array_t&>();
        if (elements.empty()) return logBadNode("too small", *node);
        if (!elements[0].is_string()) return logBadNode("first element is not a string", *node);
        const auto& name = elements[0].get_ref<const std::string&>();
        // Widget kinds are looked up first, so a kind would win over an operator of the same name.
        if (const NodeEvaluator evaluate = kindNamed(name)) return evaluate(*this, elements);
        if (name != "select") return evalOperator(name, elements);
        try {
            const Json& selector = elements.at(1);
            int32_t branch = 0;
            if (selector.is_string()) {
                const auto& cell = selector.get_ref<const std::string&>();
                // An integer cell is preferred to a boolean one of the same name. A name bound to
                // neither is reported and falls back to branch 0.
                if (const auto* number = NamedCellStore::find<int32_t>(cell)) {
                    branch = *number;
                } else if (const auto* flag = NamedCellStore::find<bool>(cell)) {
                    branch = *flag ? 1 : 0;
                } else {
                    screenWarning("select: no binding found for '{}'", cell);
                }
            } else {
                branch = readInt(selector);
            }
            // Needed because the cast below would wrap: -1 would become index 1, the selector
            // itself, instead of failing.
            if (branch < 0) throw std::out_of_range(fmt::format("no branch {}", branch));
            // Branches start after the name and the selector: in ["select", "Grid", A, B] a true
            // Grid gives branch 1, index 3, hence B. A branch past the end makes at() throw, which
            // is reported below. Looping instead of recursing means that chained selects use up no
            // depth.
            node = &elements.at(static_cast<size_t>(branch) + 2);
        } catch (const std::exception& error) {
            screenWarning("{}: {}", "select", error.what());
            return;
        }
    }
}

void EvaluatorImpl::evalOperator(std::string_view name, const Json::array_t& node) {
    if (name == "repeat") {
        int32_t count = 0;
        const Json* repeated = nullptr;
        try {
            count = readInt(node.at(1));
            // Fetched before the loop, so a missing child is reported even when the count is 0. A
            // count of zero or less draws nothing.
            repeated = &node.at(2);
        } catch (const std::exception& error) {
            screenWarning("{}: {}", "repeat", error.what());
            return;
        }
        for (int32_t pass = 0; pass < count && m_budget->nodes <= EvaluationBudget::kMaxNodes; ++pass) {
            evalTree(*repeated);
        }
    } else if (name == "flatten") {
        // Starts at 1 to skip the operator's name; everything after it is a child, with no object
        // of properties.
        for (size_t index = 1; index < node.size(); ++index)
            evalTree(node[index]);
    } else if (name == "eval") {
        std::string file;
        try {
            file = node.at(1).get<std::string>();
        } catch (const std::exception& error) {
            screenWarning("{}: {}", "eval", error.what());
            return;
        }
        // Takes one id from this evaluator as the seed, so that evaluating the same file twice in
        // a screen gives each use its own seed.
        const uint64_t seed = nextId++;
        // The name is taken relative to the folder of the file that holds this node, not to that
        // of the outermost screen.
        evalPath(folder.join(file), gui, seed);
    } else {
        screenWarning("evalTree: unknown type {}", name);
    }
}

morvane::ResultOf<Json> loadJson(const Path& path) {
    auto text = readScreenText(path);
    if (!text.ok()) return text.error();
    return parseScreenText(path, text.value());
}

uint64_t firstIdOf(const Path& path, uint64_t seed) {
    const uint64_t hash = morvane::hashCaseInsensitive(path.relative());
    const auto root = static_cast<uint64_t>(static_cast<int64_t>(path.root()));
    // Depends on nothing but the path and the seed, so a file evaluated again with the same seed
    // starts at the same id in every frame.
    return seed ^ ((hash ^ root) + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}

bool& showDynamicJson() {
    static bool shown = false;
    return shown;
}

const Path& openFileScreen() {
    static const Path path{morvane::PathRoot::DataDirectory, "json/openfile.json"};
    return path;
}

void evalOpenFileScreen(zgui::ZoneGui& gui) {
    evalPath(openFileScreen(), gui, kOpenFileScreenSeed);
}

void evalPath(const Path& path, zgui::ZoneGui& gui, uint64_t seed) {
    const auto& stack = evaluatorStack();
    auto* outer = stack.empty() ? nullptr : stack.back();
    const auto key = fileKey(path);
    if (outer) {
        const auto& files = outer->budget().files;
        // Catches a file that evaluates itself, directly or through others. Using a file again
        // after it has finished is allowed, because its key is removed by then.
        if (std::find(files.begin(), files.end(), key) != files.end()) {
            screenWarning("evalPath: {} is already being evaluated", path.filename());
            return;
        }
        // The outermost file counts, so eight can be open at once and a ninth is refused.
        if (files.size() >= EvaluationBudget::kMaxNestedFiles) {
            screenWarning("evalPath: more than {} files nested at {}", EvaluationBudget::kMaxNestedFiles,
                          path.filename());
            return;
        }
    }
    const auto text = readScreenText(path);
    // Only the outermost evaluation has a set. Faults of nested files go into it too, and the text
    // of the outermost file alone decides when it is cleared.
    std::set<std::string>* logged = outer ? nullptr : &loggedFaults(key, text);
    // Built before it is pushed, because the constructor takes the budget from the top of the
    // stack.
    EvaluatorImpl evaluator(gui, firstIdOf(path, seed), path.parent());
    auto& budget = evaluator.budget();
    if (logged) budget.logged = logged;
    auto document = text.ok() ? parseScreenText(path, text.value()) : morvane::ResultOf<Json>(text.error());
    if (document.ok()) {
        const Json forest = std::move(document).value();
        auto& stack = evaluatorStack();
        stack.push_back(&evaluator);
        budget.files.push_back(key);
        evaluator.evalForest(forest);
        budget.files.pop_back();
        stack.pop_back();
    } else {
        // Reported straight to the budget, since this evaluator was never put on the stack.
        budget.report(fmt::format("evalPath: {}", document.error().text()));
    }
    // A nested file leaves its faults in the shared budget for the outermost call to show.
    if (!logged) return;
    logged->insert(budget.faults.begin(), budget.faults.end());
    showFaults(gui, budget.faults);
}

ScreenServices& screenServices() {
    // Until the application lends its own, the colour atoms edit nine colours of the screens.
    static std::array<hsvcolor, 9> palette{};
    // The two functions start empty, and calling an empty std::function throws, so users must test
    // them first. Callers get a reference and lend their own services by assigning to its members.
    static ScreenServices services{.palette = palette.data()};
    return services;
}

} // namespace zq
