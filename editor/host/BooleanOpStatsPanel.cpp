/*
 * Turns the kept records of boolean operations into printed figures and plots, and draws blocks of
 * the latest operation in the scene. One table ties an exit stage to its counter, mask bit, texts
 * and colour, so that plots, legend, checkboxes and wire boxes agree. The panel summarizes the
 * history under its lock and prints from that copy. Its checkboxes write a shared mask, which the
 * scene drawing reads to choose its blocks.
 */
#include "editor/host/BooleanOpStatsPanel.h"

#include <algorithm>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <imgui.h>

#include "engine/core/Clock.h"
#include "engine/core/Timers.h"
#include "engine/draw/PrimitiveDraw.h"
#include "sculpt/kernels/VoxelBlock.h"

namespace zq {
namespace {

// The stage plots lie on top of each other, so they must share one size.
const ImVec2 kPlotSize{512, 128};

// The counter is a pointer to a member, so that one table row can read its count out of whichever
// record is at hand.
struct ExitStage {
    uint32_t OpStats::* counter;
    BlockExitStage bit;
    const char* legend;
    const char* toggle;
    ImVec4 color;
};

// A row's position is also its index into `stageShares`, which has room for five series: a further
// row needs a larger array there.
const ExitStage kStages[] = {
    {&OpStats::disjoint,
     BlockExitStage::IntersectionFailure,
     "Block disjoint from padded shape",
     "Intersection failure",
     {1, 0, 1, 1}},
    {&OpStats::irrelevant,
     BlockExitStage::ShapeIrrelevant,
     "Shape irrelevant to level set",
     "Shape Irrelevant",
     {1, 1, 0, 1}},
    {&OpStats::farInside, BlockExitStage::FarInside, "Block far inside shape", "Shape block far inside", {0, 1, 0, 1}},
    {&OpStats::farOutside,
     BlockExitStage::FarOutside,
     "Block far outside shape",
     "Shape block far outside",
     {1, 0, 0, 1}},
    {&OpStats::fullEvaluation,
     BlockExitStage::FullEvaluation,
     "Full evaluation required",
     "Full evaluation required",
     {0, 0, 1, 1}},
};

// Multiplied as double and narrowed last, so that a large tick count keeps its digits. With ticks
// of 100 ns, 25000 of them would give 2.5.
float milliseconds(int64_t ticks) {
    return static_cast<float>(static_cast<double>(ticks) * Clock::kSecondsPerTick * 1000);
}

// In milliseconds, the upper end of the duration plot.
int maxTimeDisplayed = 50;
bool overrideSubtractForIntersect = false;

} // namespace

OpStatsSummary summarizeOpStats(const OpStatsHistory& history) {
    OpStatsSummary summary;
    // A share of no blocks is no number, and its plot draws no line there: so too where no operation has been kept.
    for (auto& series : summary.stageShares)
        series.fill(std::numeric_limits<float>::quiet_NaN());
    // Only the first `count` entries of a series are filled, the newest at index 0; the rest keep
    // the values they were initialized with.
    const uint32_t count = history.count();
    for (uint32_t age = 0; age < count; ++age) {
        const OpStats& stats = history.newest(age);
        summary.durations[age] = milliseconds(stats.duration);
        // A record of 200 blocks with 50 disjoint ones gives 0.25 in the first series.
        for (size_t stage = 0; stage < std::size(kStages); ++stage)
            summary.stageShares[stage][age] =
                static_cast<float>(stats.*kStages[stage].counter) / static_cast<float>(stats.blocks);
    }
    // Has to come before the figures below: they divide by the count and dereference the extremes
    // of the range, which an empty one does not have.
    if (count == 0) {
        for (std::string* figure :
             {&summary.averageDuration, &summary.minimumDuration, &summary.maximumDuration, &summary.averageBlocks,
              &summary.averageFullEvaluations, &summary.averageSingleEvaluations, &summary.averageDiscarded,
              &summary.averageWasted})
            *figure = "0";
        return summary;
    }

    // Cut to the filled part, as the zeros behind it would count as durations: records of 2, 4 and
    // 6 ms have the minimum 2, not 0.
    const std::span<const float> durations(summary.durations.data(), count);
    double total = 0;
    for (const float duration : durations)
        total += duration;
    summary.averageDuration = fmt::format("{}", static_cast<float>(total / count));
    summary.minimumDuration = fmt::format("{}", *std::ranges::min_element(durations));
    summary.maximumDuration = fmt::format("{}", *std::ranges::max_element(durations));

    // The mean over records, each weighing the same however many blocks it had: counts of 10 and
    // 15 print as 12.5.
    const auto mean = [&](uint32_t OpStats::* counter) {
        double sum = 0;
        for (uint32_t age = 0; age < count; ++age)
            sum += history.newest(age).*counter;
        return fmt::format("{}", sum / count);
    };
    summary.averageBlocks = mean(&OpStats::blocks);
    summary.averageFullEvaluations = mean(&OpStats::fullEvaluation);
    // What the panel prints as single evaluations are the far-inside exits, and as discarded the
    // disjoint ones.
    summary.averageSingleEvaluations = mean(&OpStats::farInside);
    summary.averageDiscarded = mean(&OpStats::disjoint);
    summary.averageWasted = mean(&OpStats::wasted);
    return summary;
}

void drawOpStatsPanel() {
    OpStatsHistory& history = OpStatsHistory::instance();
    ImGui::Text("Ops history count: %u", history.count());
    ImGui::Separator();

    // A unique_lock, since the clearing below has to let go of it for a moment.
    std::unique_lock guard(history.lock());
    const OpStatsSummary summary = summarizeOpStats(history);
    ImGui::Text("Avg. Duration: %s", summary.averageDuration.c_str());
    ImGui::Text("Duration minimum=%s, maximum=%s", summary.minimumDuration.c_str(), summary.maximumDuration.c_str());
    if (ImGui::Button("Clear Op History")) {
        // The history is cleared with the lock released, and the lock is then taken again for the
        // rest of the function. The summary was made before, so this frame still shows the old
        // figures.
        guard.unlock();
        history.clear();
        guard.lock();
    }
    float maxTime = static_cast<float>(maxTimeDisplayed);
    // The slider edits a float copy. The clamp also catches a number typed into it: 300 becomes
    // 256.
    if (ImGui::SliderFloat("Max time displayed", &maxTime, 1, 256, "%.0f"))
        maxTimeDisplayed = std::clamp(static_cast<int>(maxTime), 1, 256);
    // The whole array is plotted, not just the filled part, so the time axis keeps its scale while
    // the history grows.
    ImGui::PlotLines("Op in ms", summary.durations.data(), OpStatsHistory::kCapacity, 0, "Some more text", 0,
                     static_cast<float>(maxTimeDisplayed), kPlotSize);

    ImGui::Separator();
    // Each stage's plot returns to this corner, which lays the five curves over each other.
    const ImVec2 corner = ImGui::GetCursorPos();
    for (size_t stage = 0; stage < std::size(kStages); ++stage) {
        ImGui::SetCursorPos(corner);
        // The plots have an empty label, so the pushed number is what tells their ids apart.
        ImGui::PushID(static_cast<int>(stage));
        ImGui::PushStyleColor(ImGuiCol_PlotLines, kStages[stage].color);
        // Only the first plot paints a background; a later one would hide the curves already
        // drawn.
        if (stage > 0) ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
        ImGui::PlotLines("", summary.stageShares[stage].data(), OpStatsHistory::kCapacity, 0, nullptr, 0, 1, kPlotSize);
        // Must match the pushes above: one colour for the first stage, two for the others.
        ImGui::PopStyleColor(stage > 0 ? 2 : 1);
        ImGui::PopID();
    }
    for (const ExitStage& stage : kStages)
        ImGui::TextColored(stage.color, "%s", stage.legend);

    ImGui::Separator();
    ImGui::Text("Avg. blocks: %s", summary.averageBlocks.c_str());
    ImGui::Text("Avg. full eval: %s", summary.averageFullEvaluations.c_str());
    ImGui::Text("Avg. single eval: %s", summary.averageSingleEvaluations.c_str());
    ImGui::Text("Avg. discarded: %s", summary.averageDiscarded.c_str());
    ImGui::Text("Avg. wasted full eval: %s", summary.averageWasted.c_str());

    ImGui::Separator();
    ImGui::Checkbox("Override subtract for intersect", &overrideSubtractForIntersect);
    ImGui::TextUnformatted("Draw the block exit stage:");
    // The checkboxes edit a local copy, each changing its own bit, and the result is stored once.
    uint32_t mask = OpStatsHistory::exitStageMask.load();
    for (const ExitStage& stage : kStages)
        ImGui::CheckboxFlags(stage.toggle, &mask, static_cast<uint32_t>(stage.bit));
    OpStatsHistory::exitStageMask.store(mask);
    ImGui::Separator();
}

void drawExitStageBlocks(PrimitiveDraw& primitives, const Mat4& sceneFromLayer) {
    const uint32_t mask = OpStatsHistory::exitStageMask.load();
    // With no stage chosen, neither the timer nor the records' lock is touched.
    if (mask == 0) return;
    const ScopedTimer timer("BoolOp Debug Draw");
    BoolOpDebugRecords& records = BoolOpDebugRecords::instance();
    const std::lock_guard guard(records.lock());
    const ScopedDrawTransform layer(primitives, sceneFromLayer * records.layerFromVoxels().toMatrix());
    // From the centre of the block's first voxel to that of its last.
    const Vec3 first(0.5f), last(kBlockSize - 0.5f);
    for (const BoolOpDebugRecords::Block& block : records.blocks()) {
        if (!(mask & static_cast<uint32_t>(block.stage))) continue;
        // A stage without a row in the table is drawn in white.
        const auto stage = std::ranges::find(kStages, block.stage, &ExitStage::bit);
        const ImVec4 colour = stage != std::end(kStages) ? stage->color : ImVec4(1, 1, 1, 1);
        // Corners are in voxels, which the transform above takes to the layer and then to the
        // scene. Were blocks 8 wide, one at x = 8 would span 8.5 to 15.5.
        const Vec3 corner(block.corner);
        primitives.addWireBox({corner + first, corner + last}, Mat4::identity(),
                              color4{colour.x, colour.y, colour.z, colour.w});
    }
}

} // namespace zq
