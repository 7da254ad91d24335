/*
 * Turns the list of timer records into an indented, foldable tree of call paths with smoothed
 * times. drawPanel draws the controls and calls drawTree, where foldRows merges records of the
 * same key into rows, and each row's total feeds the statistics kept for that key. Options,
 * statistics and folded keys live in one static TimerView, so they last between frames and are
 * shared by every call. A click on a row changes the folded set after the rows are made, so it
 * shows at the next draw.
 */
#include "engine/devui/profiling/TimerPanel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <imgui.h>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/devui/ImGuiText.h"
#include "engine/math/TurboColormap.h"

namespace morvane {
namespace {

constexpr float kSameLineSpacing = 5;
/// Each press of "<" shortens the averaging window to this share, and each press of ">" undoes one.
constexpr double kWindowStep = 0.75;
/// Below it a row shows no skewness or kurtosis, in milliseconds.
constexpr float kShapeThresholdMs = 0.1f;

float milliseconds(int64_t ticks) {
    return static_cast<float>(static_cast<double>(ticks) * Clock::kSecondsPerTick * 1000.0);
}

/// What the view keeps between frames.
struct TimerView {
    bool showOverhead = true;
    bool colorByVariance = false;
    bool minMax = false;
    TimerMoments overhead, gui;
    // Filled when a path's row is first drawn. Nothing here removes an entry, so a path that stops
    // and comes back goes on from its old averages.
    OpenAddressingMap<uint32_t, std::unique_ptr<TimerStats>, PrehashedKeys<uint32_t>> stats{128};
    TimerKeySet collapsed{16};
};

TimerView& view() {
    static TimerView kept;
    return kept;
}

/// The rows of one fold, and where each call path's row is.
struct TimerFold {
    std::vector<TimerAggregate>& rows;
    OpenAddressingMap<uint32_t, size_t, PrehashedKeys<uint32_t>> index{128};
    const TimerKeySet& collapsed;
};

} // namespace

// Updates the running means of x and its next powers. `smoothing` is the weight of the past: with
// 0.9, a mean of 10 and a new value of 20 give (10 - 20) * 0.9 + 20 = 11.
void TimerMoments::add(float x, float smoothing) {
    float power = 1;
    for (float& moment : m) {
        power *= x;
        moment = (moment - power) * smoothing + power;
    }
}

// The variance is the mean of the squares less the square of the mean: 10 and 3 give 10 - 9 = 1.
float TimerMoments::deviation() const {
    return std::sqrt(m[1] - m[0] * m[0]);
}

// The third central moment, expanded into the raw ones, over the cube of the deviation. A positive
// value means a tail towards long times.
float TimerMoments::skewness() const {
    const float sigma = deviation();
    const float mean = m[0];
    return (m[2] - 3 * mean * m[1] + 2 * mean * mean * mean) / (sigma * sigma * sigma);
}

// The fourth central moment over the squared variance, less the 3 of a normal distribution, which
// therefore scores 0.
float TimerMoments::kurtosis() const {
    const float mean = m[0];
    const float variance = m[1] - mean * mean;
    const float fourth = m[3] - 4 * mean * m[2] + 6 * mean * mean * m[1] - 3 * mean * mean * mean * mean;
    return fourth / (variance * variance) - 3;
}

void TimerStats::add(float x, float smoothing) {
    moments.add(x, smoothing);
    // The ring overwrites its oldest sample, while `count` keeps growing and so tells spread() how
    // many slots are filled.
    samples[count % kSampleCount] = x;
    ++count;
}

TimerStats::Spread TimerStats::spread() const {
    // Until the ring is full only its filled slots count; the lower bound of 1 keeps the range
    // from being empty.
    const size_t n = std::clamp<size_t>(count, 1, kSampleCount);
    std::array<float, kSampleCount> sorted = samples;
    const auto first = sorted.begin(), last = sorted.begin() + static_cast<ptrdiff_t>(n);
    const auto [low, high] = std::minmax_element(first, last);
    // Copied out of the iterators before nth_element reorders what they point to. For an even
    // number of samples the median is the upper middle one: 1, 2, 3, 4 gives 3.
    const Spread spread{.min = *low, .max = *high};
    std::nth_element(first, first + static_cast<ptrdiff_t>(n / 2), last);
    return {.min = spread.min, .median = sorted[n / 2], .max = spread.max};
}

std::array<float, 4> timerCellColor(float t) {
    // A NaN, such as the variance ratio of a path that took no time, comes out of the first clamp as 1.
    t = t < 1 ? t : 1;
    t = 0 > t ? 0 : t;
    // Stops at 0.9 of the map, short of the darkest reds at its end.
    const auto [red, green, blue] = turboColor(t * 0.9f);
    return {red, green, blue, 1};
}

namespace Timers {
namespace {

/// Adds the record to the row of its call path, which it starts when it is the path's first. Whether its subtree is
/// folded away.
bool aggregateNode(TimerFold& fold, const TimerRecord& record) {
    // The offered position is used only for a new key. The row keeps the depth of its first record
    // but takes the name of its latest.
    const auto [slot, added] = fold.index.tryEmplace(record.key, fold.rows.size());
    if (added) fold.rows.push_back({.key = record.key, .depth = record.depth});
    TimerAggregate& row = fold.rows[*slot];
    row.name = record.name;
    row.total += record.elapsed;
    ++row.calls;
    row.collapsed = fold.collapsed.contains(record.key);
    return row.collapsed;
}

/// The nodes of a range are its records at the depth of its last one; each node's children are the records between
/// it and the node before it.
void walkChildren(TimerFold& fold, std::span<const TimerRecord> records) {
    if (records.empty()) return;
    const uint32_t depth = records.back().depth;
    size_t firstChild = 0;
    // Children stand before their parent. With depths 1, 1, 0, 1, 0 the nodes are the third and
    // fifth records; the first two belong to the third, the fourth to the fifth. Adding a node
    // before descending puts its row above its children's, and records under a folded node make no
    // rows.
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].depth != depth) continue;
        if (!aggregateNode(fold, records[i])) walkChildren(fold, records.subspan(firstChild, i - firstChild));
        firstChild = i + 1;
    }
}

void drawStatsRow(uint32_t depth, const TimerStats& stats) {
    const int indent = static_cast<int>(2 * depth);
    if (view().minMax) {
        const TimerStats::Spread spread = stats.spread();
        // A minimum of 0 ms maps to 0.2 and one of 2 ms to 1, the top of the colours. Median and
        // maximum are printed as distances from the minimum.
        const auto [r, g, b, a] = timerCellColor(spread.min * 0.8f * 0.5f + 0.2f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(r, g, b, a));
        imguiTextFmt("{:{}} [{:3.3f}  +{:3.3f}  +{:3.3f}]", "", indent, spread.min, spread.median - spread.min,
                     spread.max - spread.min);
        ImGui::PopStyleColor();
        return;
    }
    const TimerMoments& moments = stats.moments;
    const float mean = moments.mean(), sigma = moments.deviation();
    // By variance, a deviation of 0.75 times the mean reaches the top; by time, a mean of 2 ms
    // does.
    const float t = view().colorByVariance ? (sigma / mean) * 0.8f / 0.75f + 0.2f : mean * 0.8f * 0.5f + 0.2f;
    const auto [r, g, b, a] = timerCellColor(t);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(r, g, b, a));
    imguiTextFmt("{:{}} {:3.3f} ± {:3.3f}", "", indent, mean, sigma);
    if (mean >= kShapeThresholdMs) {
        ImGui::SameLine();
        // The padding shrinks as the indent grows, so that the figures line up. It stops at 0
        // because fmt rejects a negative width.
        imguiTextFmt("{:{}} {:+6.2f} s  {:6.2f} k", "", std::max(8 - indent, 0), moments.skewness(),
                     moments.kurtosis());
    }
    ImGui::PopStyleColor();
}

void drawTree() {
    if (Timers::hasOpenScopes()) logInfo("Some timers are still active; they may render funny");
    TimerView& kept = view();
    const std::vector<TimerAggregate> rows = foldRows(Timers::records(), kept.collapsed);
    ImGui::Columns(2, "timers", true);
    for (const TimerAggregate& row : rows) {
        std::unique_ptr<TimerStats>& owned = *kept.stats.tryEmplace(row.key).first;
        if (!owned) owned = std::make_unique<TimerStats>();
        TimerStats& stats = *owned;
        // One sample per draw, however many calls make up the total. Paths under a folded row have
        // no row and get no sample.
        stats.add(milliseconds(row.total), Timers::smoothing());
        imguiTextFmt("{:{}} {}{}", "", 2 * row.depth, row.collapsed ? '+' : '-', row.name);
        // Tests the name just drawn, so it must come before the next item. erase tells whether the
        // key was there, which makes the click a toggle.
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            if (!kept.collapsed.erase(row.key)) kept.collapsed.insert(row.key);
        ImGui::NextColumn();
        drawStatsRow(row.depth, stats);
        ImGui::NextColumn();
    }
}

} // namespace

std::vector<TimerAggregate> foldRows(std::span<const TimerRecord> records, const TimerKeySet& collapsed) {
    std::vector<TimerAggregate> rows;
    // There are never more rows than records, so the vector does not reallocate while it is
    // filled.
    rows.reserve(records.size());
    TimerFold fold{.rows = rows, .collapsed = collapsed};
    walkChildren(fold, records);
    return rows;
}

void drawPanel() {
    const int64_t started = Clock::ticks();
    TimerView& kept = view();
    ImGui::Checkbox("Over", &kept.showOverhead);
    ImGui::SameLine(0, kSameLineSpacing);
    ImGui::Checkbox("MinMax", &kept.minMax);
    imguiTooltip("Show min/median/max of a sliding window of the last N samples");
    // The controls in this block act on the smoothed figures, which the min/median/max display
    // does not use.
    if (!kept.minMax) {
        ImGui::SameLine(0, kSameLineSpacing);
        ImGui::Checkbox("Var", &kept.colorByVariance);
        imguiTooltip("Color code based on the variance, rather than the time");
        ImGui::SameLine(0, kSameLineSpacing);
        if (ImGui::Button("<")) Timers::setAveragingWindow(Timers::averagingWindow() * kWindowStep);
        ImGui::SameLine(0, kSameLineSpacing);
        if (ImGui::Button(">")) Timers::setAveragingWindow(Timers::averagingWindow() / kWindowStep);
        ImGui::SameLine(0, kSameLineSpacing);
        imguiTextFmt("  window: {:.1f}ms", Timers::averagingWindow() * 1000);
    }
    drawTree();
    ImGui::Columns(1);
    if (kept.showOverhead) {
        ImGui::Separator();
        kept.overhead.add(milliseconds(Timers::overhead()), Timers::smoothing());
        // Measured from the top of the function, so it covers the controls and the tree but not
        // the text below. The means are in milliseconds, hence the factor of 1000.
        kept.gui.add(milliseconds(Clock::ticks() - started), Timers::smoothing());
        imguiTextFmt("Overhead: {:3.2f}us, gui {:5.1f}us", 1000 * kept.overhead.mean(), 1000 * kept.gui.mean());
    }
}

} // namespace Timers

} // namespace morvane
