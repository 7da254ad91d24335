/*
 * Shows the arbiter's state as a table, one row per interaction. `drawDebugWindow` takes fresh
 * rows from `debugRows` whenever the window is open, and these come from `inspect`, so drawing
 * changes nothing but the two sort flags.
 */
#include "editor/input/InteractionArbiter.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

namespace zq {
namespace {

// Bright colours are for running or awake rows, dim ones for the rest. Magenta, running yet
// blocked, appears only when the run belongs to another owner than the one woken, as `inspect`
// otherwise reports no blocker. Waiting for `blockAllUntil` does not change the colour.
ImVec4 rowColour(const InteractionArbiter::Inspection& row) {
    const bool blocked = row.blocker.has_value();
    if (row.running) return blocked ? ImVec4(1.0f, 0.0f, 1.0f, 1.0f) : ImVec4(0.1f, 1.0f, 0.1f, 1.0f);
    if (row.markedAwake) return blocked ? ImVec4(1.0f, 0.1f, 0.1f, 1.0f) : ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    return blocked ? ImVec4(0.4f, 0.1f, 0.1f, 1.0f) : ImVec4(0.4f, 0.4f, 0.4f, 1.0f);
}

} // namespace

std::vector<InteractionArbiter::DebugRow> InteractionArbiter::debugRows() const {
    std::vector<DebugRow> rows;
    rows.reserve(kInteractionCount);
    for (size_t index = 0; index < kInteractionCount; ++index) {
        const auto interaction = static_cast<Interaction>(index);
        const InteractionArbiter::Inspection inspection = inspect(interaction);
        const bool blocked = inspection.blocker.has_value();
        // An interaction that does not run waits for the scene that blocks everything.
        const bool waitsForAll = !blocked && !inspection.running && isBlockingAll();
        // Awake through `setAwake` and blocked gives key 0 + 2 + 0 = 2 and "[ ] [i ] [B]" with the
        // blocker's name. Running, woken by `wake` and unblocked gives 4 + 2 + 1 = 7. A row marked
        // "b" still gets the 1 for not blocked.
        rows.push_back({.interaction = interaction,
                        .inspection = inspection,
                        .stateKey = (inspection.running ? 4 : 0) + (inspection.markedAwake ? 2 : 0) + (blocked ? 0 : 1),
                        .state = fmt::format("[{}] [{}{}] [{}] {}", inspection.running ? "A" : " ",
                                             inspection.markedAwake ? "i" : " ", inspection.inAwakeList ? "a" : " ",
                                             blocked       ? "B"
                                             : waitsForAll ? "b"
                                                           : " ",
                                             blocked       ? enumName(*inspection.blocker)
                                             : waitsForAll ? std::string("blockAll")
                                                           : std::string(" "))});
    }
    if (debugSortByName)
        std::ranges::sort(rows, {},
                          [](const DebugRow& row) -> const std::string& { return enumName(row.interaction); });
    if (debugSortByState) {
        // Rows of equal keys keep their order.
        std::vector<std::pair<int, size_t>> order;
        // Negated keys put high ones first, and the position breaks ties, so a plain sort is
        // enough. Keys 1, 7, 1 become (-1,0), (-7,1), (-1,2) and come out as positions 1, 0, 2.
        for (size_t position = 0; position < rows.size(); ++position)
            order.emplace_back(-rows[position].stateKey, position);
        std::ranges::sort(order);
        std::vector<DebugRow> sorted;
        sorted.reserve(rows.size());
        for (const auto& [key, position] : order)
            sorted.push_back(std::move(rows[position]));
        rows = std::move(sorted);
    }
    return rows;
}

void InteractionArbiter::drawDebugWindow() {
    if (!ImGui::Begin("Arbiter")) {
        // Dear ImGui wants `End` for every `Begin`, even one that returned false.
        ImGui::End();
        return;
    }
    ImGui::Columns(2, "arbiter", false);
    if (ImGui::Selectable("Interaction", debugSortByName)) debugSortByName = !debugSortByName;
    ImGui::NextColumn();
    if (ImGui::Selectable("Active/m_(i)sAwake/m_(a)wake/Block [by]", debugSortByState))
        debugSortByState = !debugSortByState;
    ImGui::NextColumn();
    ImGui::Separator();
    // Built after the headers, so a click on one reorders the rows in the same frame.
    for (const DebugRow& row : debugRows()) {
        // Stays pushed across both cells of the row and is popped once per pass, keeping the style
        // stack balanced.
        ImGui::PushStyleColor(ImGuiCol_Text, rowColour(row.inspection));
        ImGui::TextUnformatted(enumName(row.interaction).c_str());
        ImGui::NextColumn();
        ImGui::TextUnformatted(row.state.c_str());
        ImGui::NextColumn();
        ImGui::PopStyleColor();
    }
    // Back to one column before the window is closed.
    ImGui::Columns(1);
    ImGui::End();
}

} // namespace zq
