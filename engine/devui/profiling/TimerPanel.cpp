#include "engine/devui/profiling/TimerPanel.h"

#include <algorithm>
#include <cmath>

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

/// Folds the forest of `records` (in closing order) into `rows`, keyed by `index`.
void foldInto(std::vector<TimerAggregate>& rows, std::unordered_map<uint32_t, size_t>& index,
              std::span<const TimerRecord> records, const std::unordered_set<uint32_t>& collapsed) {
    if (records.empty()) return;
    const uint32_t depth = records.back().depth;
    size_t firstChild = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const TimerRecord& record = records[i];
        if (record.depth != depth) continue;
        auto [slot, added] = index.try_emplace(record.key, rows.size());
        if (added) rows.push_back({.key = record.key, .depth = record.depth});
        TimerAggregate& row = rows[slot->second];
        row.name = record.name;
        row.total += record.elapsed;
        ++row.calls;
        row.collapsed = collapsed.contains(record.key);
        if (!row.collapsed) foldInto(rows, index, records.subspan(firstChild, i - firstChild), collapsed);
        firstChild = i + 1;
    }
}

} // namespace

void TimerMoments::add(float x, float smoothing) {
    float power = 1;
    for (float& moment : m) {
        power *= x;
        moment = (moment - power) * smoothing + power;
    }
}

float TimerMoments::deviation() const {
    return std::sqrt(m[1] - m[0] * m[0]);
}

float TimerMoments::skewness() const {
    const float sigma = deviation();
    const float mean = m[0];
    return (m[2] - 3 * mean * m[1] + 2 * mean * mean * mean) / (sigma * sigma * sigma);
}

float TimerMoments::kurtosis() const {
    const float mean = m[0];
    const float variance = m[1] - mean * mean;
    const float fourth = m[3] - 4 * mean * m[2] + 6 * mean * mean * m[1] - 3 * mean * mean * mean * mean;
    return fourth / (variance * variance) - 3;
}

void TimerStats::add(float x, float smoothing) {
    moments.add(x, smoothing);
    samples[count % kSampleCount] = x;
    ++count;
}

TimerStats::Spread TimerStats::spread() const {
    const size_t n = std::clamp<size_t>(count, 1, kSampleCount);
    std::array<float, kSampleCount> sorted = samples;
    const auto first = sorted.begin(), last = sorted.begin() + static_cast<ptrdiff_t>(n);
    const auto [low, high] = std::minmax_element(first, last);
    const Spread spread{.min = *low, .max = *high};
    std::nth_element(first, first + static_cast<ptrdiff_t>(n / 2), last);
    return {.min = spread.min, .median = sorted[n / 2], .max = spread.max};
}

std::vector<TimerAggregate> foldTimerRows(std::span<const TimerRecord> records,
                                          const std::unordered_set<uint32_t>& collapsed) {
    std::vector<TimerAggregate> rows;
    rows.reserve(records.size());
    std::unordered_map<uint32_t, size_t> index;
    foldInto(rows, index, records, collapsed);
    return rows;
}

std::array<float, 4> timerCellColor(float t) {
    // A NaN, such as the variance ratio of a path that took no time, comes out of the first clamp as 1.
    t = t < 1 ? t : 1;
    t = 0 > t ? 0 : t;
    const auto [red, green, blue] = turboColor(t * 0.9f);
    return {red, green, blue, 1};
}

const TimerStats* TimerPanel::stats(uint32_t key) const {
    const auto found = m_stats.find(key);
    return found == m_stats.end() ? nullptr : &found->second;
}

void TimerPanel::draw() {
    const int64_t started = Clock::ticks();
    ImGui::Checkbox("Over", &m_showOverhead);
    ImGui::SameLine(0, kSameLineSpacing);
    ImGui::Checkbox("MinMax", &m_minMax);
    imguiTooltip("Show min/median/max of a sliding window of the last N samples");
    if (!m_minMax) {
        ImGui::SameLine(0, kSameLineSpacing);
        ImGui::Checkbox("Var", &m_colorByVariance);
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
    if (m_showOverhead) {
        ImGui::Separator();
        m_overhead.add(milliseconds(Timers::overhead()), Timers::smoothing());
        m_gui.add(milliseconds(Clock::ticks() - started), Timers::smoothing());
        imguiTextFmt("Overhead: {:3.2f}us, gui {:5.1f}us", 1000 * m_overhead.mean(), 1000 * m_gui.mean());
    }
}

void TimerPanel::drawTree() {
    if (Timers::hasOpenScopes()) logInfo("Some timers are still active; they may render funny");
    const std::vector<TimerAggregate> rows = foldTimerRows(Timers::records(), m_collapsed);
    ImGui::Columns(2, "timers", true);
    for (const TimerAggregate& row : rows) {
        TimerStats& stats = m_stats[row.key];
        stats.add(milliseconds(row.total), Timers::smoothing());
        imguiTextFmt("{:{}} {}{}", "", 2 * row.depth, row.collapsed ? '+' : '-', row.name);
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            if (!m_collapsed.erase(row.key)) m_collapsed.insert(row.key);
        ImGui::NextColumn();
        drawStatsCell(row.depth, stats);
        ImGui::NextColumn();
    }
}

void TimerPanel::drawStatsCell(uint32_t depth, const TimerStats& stats) const {
    const int indent = static_cast<int>(2 * depth);
    if (m_minMax) {
        const TimerStats::Spread spread = stats.spread();
        const auto [r, g, b, a] = timerCellColor(spread.min * 0.8f * 0.5f + 0.2f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(r, g, b, a));
        imguiTextFmt("{:{}} [{:3.3f}  +{:3.3f}  +{:3.3f}]", "", indent, spread.min, spread.median - spread.min,
                     spread.max - spread.min);
        ImGui::PopStyleColor();
        return;
    }
    const TimerMoments& moments = stats.moments;
    const float mean = moments.mean(), sigma = moments.deviation();
    const float t = m_colorByVariance ? (sigma / mean) * 0.8f / 0.75f + 0.2f : mean * 0.8f * 0.5f + 0.2f;
    const auto [r, g, b, a] = timerCellColor(t);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(r, g, b, a));
    imguiTextFmt("{:{}} {:3.3f} ± {:3.3f}", "", indent, mean, sigma);
    if (mean >= kShapeThresholdMs) {
        ImGui::SameLine();
        imguiTextFmt("{:{}} {:+6.2f} s  {:6.2f} k", "", std::max(8 - indent, 0), moments.skewness(),
                     moments.kurtosis());
    }
    ImGui::PopStyleColor();
}

} // namespace morvane
