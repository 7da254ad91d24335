#include "ui/screens/JsonScreen.h"

#include <array>
#include <chrono>
#include <thread>

#include "engine/core/Assert.h"
#include "engine/core/File.h"
#include "engine/core/Hash.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "ui/screens/WidgetKinds.h"

namespace zq {

using morvane::logWarning;
using morvane::Result;

namespace {

std::vector<EvaluatorImpl*>& evaluatorStack() {
    static std::vector<EvaluatorImpl*> stack;
    return stack;
}

/// Ends a step of nesting when it goes out of scope.
class DepthStep {
public:
    explicit DepthStep(EvaluationBudget& budget) : m_budget(budget) { ++m_budget.depth; }
    ~DepthStep() { --m_budget.depth; }
    DepthStep(const DepthStep&) = delete;
    DepthStep& operator=(const DepthStep&) = delete;

private:
    EvaluationBudget& m_budget;
};

void logBadNode(std::string_view reason, const Json& node) {
    logWarning("evalTree: {} type={} json={}", reason, static_cast<int>(node.type()), dumpForMessage(node));
}

/// The file of a path as the evaluations in progress compare it: its root and its text, case folded.
std::string fileKey(const Path& path) {
    std::string key = std::to_string(static_cast<int32_t>(path.root())) + ":" + path.relative();
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

EvaluatorImpl::EvaluatorImpl(zgui::ZoneGui& gui, uint64_t firstId, Path folder)
    : gui(gui), nextId(firstId), folder(std::move(folder)) {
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
    stack.push_back(this);
    if (forest.is_array()) {
        for (const auto& node : forest)
            evalTree(node);
    } else {
        logWarning("evalForest: not an array");
    }
    stack.pop_back();
}

void EvaluatorImpl::evalTree(const Json& tree) {
    auto& budget = *m_budget;
    if (budget.depth >= EvaluationBudget::kMaxDepth) {
        logWarning("evalTree: nested deeper than {} levels", EvaluationBudget::kMaxDepth);
        return;
    }
    const DepthStep step(budget);
    const Json* node = &tree;
    // A select continues with its branch in place of itself.
    while (true) {
        if (++budget.nodes > EvaluationBudget::kMaxNodes) {
            if (budget.nodes == EvaluationBudget::kMaxNodes + 1) {
                logWarning("evalTree: more than {} nodes in one evaluation; the rest is left out",
                           EvaluationBudget::kMaxNodes);
            }
            return;
        }
        if (!node->is_array()) return logBadNode("not an array", *node);
        const auto& elements = node->get_ref<const Json::array_t&>();
        if (elements.empty()) return logBadNode("too small", *node);
        if (!elements[0].is_string()) return logBadNode("first element is not a string", *node);
        const auto& name = elements[0].get_ref<const std::string&>();
        if (const auto* kind = kindNamed(name)) return kind->evaluate(*kind, *this, elements);
        if (name != "select") return evalOperator(name, elements);
        try {
            const Json& selector = elements.at(1);
            int32_t branch = 0;
            if (selector.is_string()) {
                const auto& cell = selector.get_ref<const std::string&>();
                if (const auto* number = NamedCellStore::find<int32_t>(cell)) {
                    branch = *number;
                } else if (const auto* flag = NamedCellStore::find<bool>(cell)) {
                    branch = *flag ? 1 : 0;
                } else {
                    logWarning("select: no binding found for '{}'", cell);
                }
            } else {
                branch = readInt(selector);
            }
            if (branch < 0) throw std::out_of_range(fmt::format("no branch {}", branch));
            node = &elements.at(static_cast<size_t>(branch) + 2);
        } catch (const std::exception& error) {
            logWarning("{}: {}", "select", error.what());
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
            repeated = &node.at(2);
        } catch (const std::exception& error) {
            logWarning("{}: {}", "repeat", error.what());
            return;
        }
        for (int32_t pass = 0; pass < count && m_budget->nodes <= EvaluationBudget::kMaxNodes; ++pass) {
            evalTree(*repeated);
        }
    } else if (name == "flatten") {
        for (size_t index = 1; index < node.size(); ++index)
            evalTree(node[index]);
    } else if (name == "eval") {
        std::string file;
        try {
            file = node.at(1).get<std::string>();
        } catch (const std::exception& error) {
            logWarning("{}: {}", "eval", error.what());
            return;
        }
        const uint64_t seed = nextId++;
        evalPath(folder.join(file), gui, seed);
    } else {
        logWarning("evalTree: unknown type {}", name);
    }
}

morvane::ResultOf<Json> loadJson(const Path& path) {
    if (!path.isValid()) return Result::internalError("Loading invalid file");
    const bool exists =
        path.root() == morvane::PathRoot::InMemory ? morvane::InMemoryFile::exists(path) : path.isFile();
    if (!exists) return Result::internalErrorFmt("Loading non-file: {}", path.toString());
    constexpr int kAttempts = 5;
    constexpr auto kWait = std::chrono::milliseconds(10);
    std::unique_ptr<morvane::File> file;
    for (int attempt = 1; attempt <= kAttempts && !file; ++attempt) {
        file = path.open();
        if (!file && attempt < kAttempts) std::this_thread::sleep_until(std::chrono::steady_clock::now() + kWait);
    }
    if (!file) return Result::internalErrorFmt("Could not open {} after {} tries", path.filename(), kAttempts);
    const std::string text = file->isOpen() ? file->readAll() : std::string();
    file.reset();
    try {
        return Json::parse(text, nullptr, true, true);
    } catch (const Json::parse_error& error) {
        return Result::internalErrorFmt("Could not parse {}: exc {}", path.filename(), error.what());
    }
}

uint64_t firstIdOf(const Path& path, uint64_t seed) {
    const uint64_t hash = morvane::hashCaseInsensitive(path.relative());
    const auto root = static_cast<uint64_t>(static_cast<int64_t>(path.root()));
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
        if (std::find(files.begin(), files.end(), key) != files.end()) {
            logWarning("evalPath: {} is already being evaluated", path.filename());
            return;
        }
        if (files.size() >= EvaluationBudget::kMaxNestedFiles) {
            logWarning("evalPath: more than {} files nested at {}", EvaluationBudget::kMaxNestedFiles, path.filename());
            return;
        }
    }
    auto document = loadJson(path);
    if (!document.ok()) {
        const auto& error = document.error();
        logWarning("evalPath: {}", error.rawFormat().empty() ? std::string_view(error.text()) : error.rawFormat());
        return;
    }
    EvaluatorImpl evaluator(gui, firstIdOf(path, seed), path.parent());
    auto& files = evaluator.budget().files;
    files.push_back(key);
    evaluator.evalForest(document.value());
    files.pop_back();
}

ScreenServices& screenServices() {
    // Until the application lends its own, the colour atoms edit nine colours of the screens.
    static std::array<hsvcolor, 9> palette{};
    static ScreenServices services{.palette = palette.data()};
    return services;
}

} // namespace zq
