/*
 * Measures nested scopes of the main thread. `push` puts a scope on a stack, `pop` turns the
 * innermost one into a record, and `newFrame` empties both lists. `foldFrame` merges the records
 * by call path into a tree and lists it. The state has no lock, and only `push` and `pop` check
 * the thread, so the other functions belong on the main thread.
 */
#include "engine/core/Timers.h"

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/platform/Thread.h"

#include <algorithm>
#include <cmath>

namespace morvane::Timers {
namespace {

// Stands in for the parent's key in the outermost scopes.
constexpr std::uint32_t kRootKey = 0x27D4EB2D;

struct OpenScope {
    const char* name;
    std::int64_t start;
    // Built from the parent's key and the scope's own name, so one name under two parents gives
    // separate entries.
    std::uint32_t key;
};

constinit std::vector<OpenScope> g_openScopes;
constinit std::vector<TimerRecord> g_records;
constinit std::int64_t g_overhead = 0;
constinit std::int64_t g_lastReset = 0;
/// Set by the first reset. Before it there is no frame to keep records for, so code that runs without the frame loop,
/// laying out a screen again and again say, keeps none.
constinit bool g_frameOpen = false;
constinit double g_window = 1.0;
constinit float g_smoothing = 0;

constexpr std::uint32_t childKey(std::uint32_t parent, std::uint32_t nameHash) {
    return hashCombine32(parent, nameHash);
}

struct Node {
    TimerRecord sum;
    std::vector<Node> children;
};

/// `forest` is in closing order: its roots have the depth of its last record, and each follows its descendants.
void foldInto(std::vector<Node>& nodes, std::span<const TimerRecord> forest) {
    // The records between the previous root and this one are this root's descendants. For depths
    // 1, 1, 0 the only root is the third record, and the first two go to the recursive call. An
    // empty forest skips the loop, which ends the recursion and keeps `back()` from being called.
    std::size_t firstDescendant = 0;
    for (std::size_t i = 0; i < forest.size(); ++i) {
        const TimerRecord& record = forest[i];
        if (record.depth != forest.back().depth) continue;
        // A linear search that keeps the nodes in order of first appearance.
        auto node = std::ranges::find(nodes, record.key, [](const Node& known) { return known.sum.key; });
        if (node == nodes.end())
            node = nodes.insert(node, {.sum = record, .children = {}});
        else
            node->sum.elapsed += record.elapsed;
        foldInto(node->children, forest.subspan(firstDescendant, i - firstDescendant));
        firstDescendant = i + 1;
    }
}

void flattenInto(std::vector<TimerRecord>& list, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        // The parent goes in before its children, so with `depth` the flat list still shows the
        // tree.
        list.push_back(node.sum);
        flattenInto(list, node.children);
    }
}

} // namespace

void push(TimerName name) {
    if (!isMainThread()) return;
    const std::int64_t entered = Clock::ticks();
    const std::uint32_t parent = g_openScopes.empty() ? kRootKey : g_openScopes.back().key;
    // The start is read after the parent lookup, which is therefore not charged to the new scope.
    g_openScopes.push_back({.name = name.text, .start = Clock::ticks(), .key = childKey(parent, name.hash)});
    g_overhead += Clock::ticks() - entered;
}

void pop() {
    // Read before anything else, so the work of closing stays out of the scope's time.
    const std::int64_t entered = Clock::ticks();
    // The thread test comes first, so other threads never touch the stack.
    if (!isMainThread() || !MORVANE_VERIFY(!g_openScopes.empty(), "underflow")) return;
    const OpenScope scope = g_openScopes.back();
    g_openScopes.pop_back();
    // The scope is already off the stack, so its depth is the number of scopes around it: 0 for an
    // outermost one.
    if (g_frameOpen)
        g_records.push_back({.name = scope.name,
                             .elapsed = entered - scope.start,
                             .key = scope.key,
                             .depth = static_cast<std::uint32_t>(g_openScopes.size())});
    g_overhead += Clock::ticks() - entered;
}

void newFrame() {
    const std::int64_t entered = Clock::ticks();
    const std::int64_t now = Clock::ticks();
    // With a window of 1 s, a frame of 0.1 s gives exp(-0.1), about 0.905. A longer frame gives
    // less, so the averages follow real time and not the frame count.
    g_smoothing =
        g_lastReset == 0
            ? 0.f
            : static_cast<float>(std::exp(-static_cast<double>(now - g_lastReset) * Clock::kSecondsPerTick / g_window));
    g_lastReset = now;
    g_frameOpen = true;
    // A scope still open here loses its entry, so its later `pop` would close another scope or
    // report an underflow. Call this between scopes.
    g_openScopes.clear();
    g_records.clear();
    // Assigned, not added: the new frame's sum starts with the cost of this reset.
    g_overhead = Clock::ticks() - entered;
}

double averagingWindow() {
    return g_window;
}

void setAveragingWindow(double seconds) {
    g_window = seconds;
}

float smoothing() {
    return g_smoothing;
}

std::int64_t overhead() {
    return g_overhead;
}

bool hasOpenScopes() {
    return !g_openScopes.empty();
}

// The span points into the live list, so it holds only until the next `pop` that records or the
// next `newFrame`.
std::span<const TimerRecord> records() {
    return g_records;
}

// Call it with no scope open. The last record then has depth 0, which `foldInto` relies on to find
// the roots.
std::vector<TimerRecord> foldFrame() {
    std::vector<Node> roots;
    foldInto(roots, g_records);
    std::vector<TimerRecord> list;
    flattenInto(list, roots);
    return list;
}

} // namespace morvane::Timers
