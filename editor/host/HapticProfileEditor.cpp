#include "editor/host/HapticProfileEditor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <imgui.h>

#include "editor/feedback/HapticProfiles.h"
#include "editor/settings/VrSettings.h"
#include "engine/xr/VrUtil.h"

namespace zq {
namespace {

constexpr const char* kSources[] = {"Diabled",         "Support",       "Primary",      "Support Trigger",
                                    "Primary Trigger", "Support Thumb", "Primary Thumb"};
constexpr float kLowestCustomFrequency = 1, kHighestCustomFrequency = 300;
/// The envelope that "Add Pattern" starts from.
const std::vector<float> kFirstPattern{1, 0.5f, 0, 0.2f};

/// The profile of the name, registered with the defaults when the table has none.
HapticProfile profileNamed(std::string_view name) {
    if (const HapticProfile* found = findHapticProfile(name)) return *found;
    const HapticProfile defaults;
    registerHapticProfile(std::string(name), defaults.source, defaults.amplitude, defaults.duration, defaults.frequency,
                          defaults.envelope);
    return *findHapticProfile(name);
}

void drawEnvelope(HapticProfile& profile, bool& changed) {
    std::optional<size_t> removed;
    for (size_t sample = 0; sample < profile.envelope.size(); ++sample) {
        ImGui::PushID(int(sample));
        changed |= ImGui::SliderFloat("V", &profile.envelope[sample], 0, 1);
        ImGui::SameLine();
        if (ImGui::Button("-")) removed = sample;
        ImGui::PopID();
    }
    if (removed) {
        profile.envelope.erase(profile.envelope.begin() + std::ptrdiff_t(*removed));
        changed = true;
    }
    if (ImGui::Button("Add Slot") && !profile.envelope.empty()) {
        profile.envelope.push_back(profile.envelope.back());
        changed = true;
    }
    if (ImGui::Button("Remove Pattern")) {
        profile.envelope.clear();
        changed = true;
    }
}

void drawTestbed() {
    if (!ImGui::CollapsingHeader("Haptic Testbed")) return;
    // Raw output to the controllers is the headset's own.
    if (!morvane::VrUtil::exists()) ImGui::TextUnformatted("No VR");
}

} // namespace

bool drawHapticProfileRow(HapticProfile& profile) {
    if (profile.name.empty()) return false;
    ImGui::PushID(profile.name.c_str());
    if (!ImGui::CollapsingHeader(profile.name.c_str())) {
        ImGui::PopID();
        return false;
    }
    bool changed = false;
    auto source = int(profile.source);
    if (ImGui::Combo("Vibe", &source, kSources, int(std::size(kSources)))) {
        profile.source = HapticsSource(source);
        changed = true;
    }
    changed |= ImGui::DragFloat("Duration", &profile.duration, 0.1f, 0.01f, 10, "%.3f");
    if (profile.envelope.empty()) {
        changed |= ImGui::DragFloat("Amp", &profile.amplitude, 0.01f, 0, 1);
        bool customFrequency = profile.frequency > 0;
        changed |= ImGui::Checkbox("Custom Freq", &customFrequency);
        if (customFrequency) {
            ImGui::SameLine();
            const float clamped = std::clamp(profile.frequency, kLowestCustomFrequency, kHighestCustomFrequency);
            changed |= clamped != profile.frequency;
            profile.frequency = clamped;
            changed |= ImGui::DragFloat("Freq", &profile.frequency, 1, 10, kHighestCustomFrequency);
        } else {
            changed |= profile.frequency != -1;
            profile.frequency = -1;
        }
        if (ImGui::Button("Add Pattern")) {
            profile.envelope = kFirstPattern;
            changed = true;
        }
    } else {
        drawEnvelope(profile, changed);
    }
    ImGui::PopID();
    return changed;
}

std::string hapticProfileTableText() {
    std::string text;
    for (const std::string_view name : hapticProfileNames())
        formatHapticProfileLine(text, profileNamed(name));
    return text;
}

void drawHapticProfileEditor() {
    ImGui::BeginGroup();
    drawTestbed();
    ImGui::Separator();
    auto set = float(hapticProfileSet());
    if (ImGui::SliderFloat("Haptic Profile", &set, 1, 3, "%.0f")) {
        setHapticProfileSet(HapticProfileSet(int(set)));
        buildHapticProfiles();
    }
    float strength = morvane::settings::hapticStrength.get();
    if (ImGui::SliderFloat("Haptics Volume", &strength, 0, 1, "%.3f")) morvane::settings::hapticStrength.set(strength);
    for (const std::string_view name : hapticProfileNames()) {
        HapticProfile profile = profileNamed(name);
        if (drawHapticProfileRow(profile)) {
            registerHapticProfile(profile.name, profile.source, profile.amplitude, profile.duration, profile.frequency,
                                  profile.envelope);
        }
    }
    ImGui::Separator();
    if (ImGui::Button("Copy Config to Clipboard")) ImGui::SetClipboardText(hapticProfileTableText().c_str());
    ImGui::EndGroup();
}

} // namespace zq
