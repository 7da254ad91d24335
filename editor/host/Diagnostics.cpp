/*
 * Collects assertion reports from any thread in a log under a mutex, and draws that log, the
 * build's description and the feature flags with Dear ImGui. The handler sorts a report into
 * warnings or errors, and the log folds equal texts into one entry. The window works on a copy of
 * both lists, so the lock is not held while it draws. Ticks become readable times only when an
 * entry is drawn, against a reference tick that the caller gives.
 */
#include "editor/host/Diagnostics.h"

#include <algorithm>
#include <array>

#include <imgui.h>

#include "engine/core/Clock.h"
#include "engine/core/Timers.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/version/BuildInfo.h"

namespace zq {
namespace {

constexpr std::string_view kWarningPrefix = "ZqW: ";
constexpr int32_t kMostRepeatsShown = 99;

const ImVec4 kErrorTitle{0.8f, 0.1f, 0.1f, 1.0f};
const ImVec4 kWarningTitle{0.8f, 0.4f, 0.1f, 1.0f};
const ImVec4 kErrorText{1.0f, 0.4f, 0.4f, 1.0f};
const ImVec4 kWarningText{1.0f, 0.6f, 0.4f, 1.0f};
const ImVec4 kNotCompiled{1.0f, 0.0f, 0.0f, 1.0f};
const ImVec4 kOn{0.4f, 0.8f, 0.4f, 1.0f};
const ImVec4 kOff{0.8f, 0.4f, 0.4f, 1.0f};
const ImVec4 kCaution{1.0f, 0.2f, 1.0f, 1.0f};
/// Inactive and collapsed titles are darker.
constexpr float kInactiveTitleShade = 0.6f;

void drawEntries(const std::vector<LoggedMessage>& entries, const ImVec4& colour, uint64_t referenceTick) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    for (const LoggedMessage& entry : entries)
        drawAssertionLogEntry(entry, referenceTick);
    ImGui::PopStyleColor();
}

/// 0 by name, 1 by level.
int g_featureSortMode = 1;

void drawFeatureRow(const FeatureFlag& flag) {
    const std::string name(flag.name);
    // Each row's checkbox has the same label, "##on", so the flag's name on the id stack is what
    // keeps the rows apart.
    ImGui::PushID(name.c_str());
    const bool value = flag.property->get();
    // A flag that is not compiled in is red whatever value its property has.
    ImGui::PushStyleColor(ImGuiCol_Text, !flag.compiled ? kNotCompiled : value ? kOn : kOff);
    ImGui::TextUnformatted(name.c_str());
    if (ImGui::IsItemHovered()) {
        // The tooltip would otherwise inherit the row's colour, which is still pushed here.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
        ImGui::SetTooltip("%s", std::string(flag.description).c_str());
        ImGui::PopStyleColor();
    }
    ImGui::NextColumn();
    if (flag.compiled)
        ImGui::TextUnformatted(value ? "true" : "false");
    else
        ImGui::Text("MB:%s C++:%s", "false", value ? "true" : "false");
    ImGui::NextColumn();
    ImGui::Text("%s (%d)", std::string(releaseLevelName(flag.level)).c_str(), static_cast<int>(flag.level));
    ImGui::NextColumn();
    bool edited = value;
    // The checkbox edits a copy, so the property is set only when its value really changes.
    if (ImGui::Checkbox("##on", &edited) && edited != value) flag.property->set(edited);
    if (ImGui::IsItemHovered()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kCaution);
        ImGui::SetTooltip(
            "ConfigProperty changes are not persistent.\nThe feature may not support runtime changes.\nFor "
            "best results use the .config.%s",
            flag.compiled ? "" : "\nAdditionally, the feature is not even compiled into this build");
        ImGui::PopStyleColor();
    }
    // The fourth step wraps to the first column of the next row, so a row must take exactly as
    // many steps as there are columns.
    ImGui::NextColumn();
    ImGui::PopStyleColor();
    ImGui::PopID();
}

} // namespace

void addOrRepeatMessage(std::vector<LoggedMessage>& entries, std::string text, uint64_t tick) {
    // The search keeps each text unique within its list and leaves an entry at its first position.
    // A text reported three times is one entry with `repeats` at 2 and the tick of the third
    // report.
    if (const auto found = std::ranges::find(entries, text, &LoggedMessage::text); found != entries.end()) {
        ++found->repeats;
        found->lastTick = tick;
        return;
    }
    entries.push_back({std::move(text), 0, tick});
}

AssertionLog& AssertionLog::instance() {
    static AssertionLog log;
    return log;
}

void AssertionLog::add(bool warning, std::string text, uint64_t tick) {
    // Held over the search and the insertion together, so two threads with the same new text
    // cannot both append it.
    const std::scoped_lock lock(m_mutex);
    addOrRepeatMessage(warning ? m_lists.warnings : m_lists.errors, std::move(text), tick);
}

AssertionLog::Lists AssertionLog::copy() const {
    // The returned copy is complete before the lock is released, as locals are destroyed after the
    // return value is made.
    const std::scoped_lock lock(m_mutex);
    return m_lists;
}

Assert::Answer ZqDebugAssertHandler::handle(const char* condition, const char*, int, const char* message) {
    // A string view must not be built from a null pointer, so a missing message counts as empty,
    // and therefore as an error.
    std::string_view text = message ? message : "";
    const bool warning = text.starts_with(kWarningPrefix);
    if (warning) text.remove_prefix(kWarningPrefix.size());
    // A condition of "false" tells the reader nothing and is left out. Otherwise the message
    // "Empty list" with the condition "n > 0" becomes "Empty list (n > 0)".
    std::string entry =
        std::string_view(condition) == "false" ? std::string(text) : fmt::format("{} ({})", text, condition);
    m_log.add(warning, std::move(entry), static_cast<uint64_t>(Clock::ticks()));
    return Assert::Answer::AskNext;
}

std::string assertionEntryText(const LoggedMessage& entry, std::optional<uint64_t> referenceTick) {
    std::string line;
    if (referenceTick) {
        // A report of the start-up came before the editor's first frame: its time counts back from there.
        const bool before = entry.lastTick < *referenceTick;
        // Ticks are unsigned, so the smaller is taken from the larger; the other way round the
        // difference would wrap to a huge number.
        const uint64_t ticks = before ? *referenceTick - entry.lastTick : entry.lastTick - *referenceTick;
        const double seconds = static_cast<double>(ticks) * Clock::kSecondsPerTick;
        const auto whole = static_cast<uint64_t>(seconds);
        const auto milliseconds = static_cast<uint64_t>((seconds - static_cast<double>(whole)) * 1000);
        // 3725.5 seconds give "[01:02:05.500]". The hours are not wrapped at 24.
        line = fmt::format("[{}{:02}:{:02}:{:02}.{:03}]", before ? "-" : "", whole / 3600, whole / 60 % 60, whole % 60,
                           milliseconds);
    }
    // Both marks are five characters wide, which keeps the texts aligned: 12 gives "( 12)" and 100
    // gives "(99+)".
    if (entry.repeats > kMostRepeatsShown)
        line += "(99+)";
    else if (entry.repeats > 1)
        line += fmt::format("({:3})", entry.repeats);
    if (!line.empty()) line += ": ";
    return line + entry.text;
}

void drawAssertionLogEntry(const LoggedMessage& entry, std::optional<uint64_t> referenceTick) {
    ImGui::TextUnformatted(assertionEntryText(entry, referenceTick).c_str());
}

void showWarningsAndErrorsWindow(const AssertionLog& log, uint64_t referenceTick) {
    const ScopedTimer timer("WarningError Gui");
    const AssertionLog::Lists lists = log.copy();
    if (lists.errors.empty() && lists.warnings.empty()) return;
    const ImVec4 title = lists.errors.empty() ? kWarningTitle : kErrorTitle;
    const ImVec4 shaded{title.x * kInactiveTitleShade, title.y * kInactiveTitleShade, title.z * kInactiveTitleShade,
                        title.w};
    // The colours must be in place before `Begin`, which draws the title bar. The three pushes
    // match the single pop after `End`.
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, title);
    ImGui::PushStyleColor(ImGuiCol_TitleBgCollapsed, shaded);
    ImGui::PushStyleColor(ImGuiCol_TitleBg, shaded);
    if (ImGui::Begin("Warnings and Errors")) {
        drawEntries(lists.errors, kErrorText, referenceTick);
        drawEntries(lists.warnings, kWarningText, referenceTick);
    }
    // Dear ImGui wants `End` after each `Begin`, even when that returned false for a collapsed
    // window.
    ImGui::End();
    ImGui::PopStyleColor(3);
}

void showBuildInfoWindow() {
    // The sum of the three fixed widths below, 90 + 120 + 45, and to be changed with them. The
    // name column gets the rest: 545 in a window 800 wide.
    constexpr float kFlagColumnsWidth = 255;
    constexpr std::array<float, 3> kColumnWidths = {90, 120, 45};
    const BuildInfo& build = BuildInfo::current();
    ImGui::Text("name:   %s", build.productName.c_str());
    ImGui::Text("semver: %s isBeta=%s", build.semanticVersion.c_str(), build.isBeta ? "true" : "false");
    ImGui::Text("build:  %s config=%s", build.buildId.c_str(), "Release");
    ImGui::Text("level:  %d and above", static_cast<int>(kBuildReleaseLevel));
    ImGui::Separator();

    ImGui::Columns(4, "Features", false);
    ImGui::SetColumnWidth(0, ImGui::GetWindowWidth() - kFlagColumnsWidth);
    for (size_t column = 0; column < kColumnWidths.size(); ++column)
        ImGui::SetColumnWidth(static_cast<int>(column) + 1, kColumnWidths[column]);
    if (ImGui::Selectable("Feature Name", g_featureSortMode == 0)) g_featureSortMode = 0;
    ImGui::NextColumn();
    ImGui::TextUnformatted("Enabled");
    ImGui::NextColumn();
    // A second click on "Level" returns to the order by name.
    if (ImGui::Selectable("Level", g_featureSortMode == 1)) g_featureSortMode = g_featureSortMode == 1 ? 0 : 1;
    ImGui::NextColumn();
    ImGui::TextColored(kCaution, "/!\\");
    ImGui::NextColumn();
    ImGui::Separator();

    // A copy, so that sorting leaves the registered order alone.
    std::vector<FeatureFlag> flags(featureFlags().begin(), featureFlags().end());
    // By level, flags of one level keep the order of their names.
    std::ranges::sort(flags, [](const FeatureFlag& a, const FeatureFlag& b) {
        // Higher levels come first.
        if (g_featureSortMode == 1 && a.level != b.level) return a.level > b.level;
        return a.name < b.name;
    });
    for (const FeatureFlag& flag : flags)
        drawFeatureRow(flag);
    ImGui::Columns(1);
}

} // namespace zq
