/*
 * Draws the haptics controls into the ImGui window that is current: a test bed that plays raw
 * output on the controllers, then a row for each named profile. The test bed's widgets write one
 * shared state, which the pulse, PCM and envelope functions read when their buttons are pressed. A
 * row works on a copy of its profile and reports whether anything changed, and only then is the
 * copy registered back into the table. A profile has either an envelope or an amplitude with an
 * optional frequency to edit, and whether the envelope is empty decides which controls appear.
 */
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

// Must follow the numeric order of the profile's source, which is cast to the index of this list;
// the index picked goes back through `hapticsSource`.
constexpr const char* kSources[] = {"Diabled",         "Support",       "Primary",      "Support Trigger",
                                    "Primary Trigger", "Support Thumb", "Primary Thumb"};
constexpr float kLowestCustomFrequency = 1, kHighestCustomFrequency = 300;
/// The envelope that "Add Pattern" starts from.
const std::vector<float> kFirstPattern{1, 0.5f, 0, 0.2f};

/// The profile of the name, registered with the defaults when the table has none.
HapticProfile profileNamed(std::string_view name) {
    // Returned by value, so the caller's edits do not reach the table until it registers them.
    if (const HapticProfile* found = findHapticProfile(name)) return *found;
    const HapticProfile defaults;
    registerHapticProfile(std::string(name), defaults.source, defaults.amplitude, defaults.duration, defaults.frequency,
                          defaults.envelope);
    // Looked up again because the first search found nothing; the registration just above is what
    // lets the result be dereferenced unchecked.
    return *findHapticProfile(name);
}

// Raises `changed` on an edit and never clears it, so what the row noted before stays.
void drawEnvelope(HapticProfile& profile, bool& changed) {
    std::optional<size_t> removed;
    for (size_t sample = 0; sample < profile.envelope.size(); ++sample) {
        // All samples use the labels "V" and "-", so the index keeps their IDs apart.
        ImGui::PushID(int(sample));
        changed |= ImGui::SliderFloat("V", &profile.envelope[sample], 0, 1);
        ImGui::SameLine();
        if (ImGui::Button("-")) removed = sample;
        ImGui::PopID();
    }
    // Erased only after the loop, so that indices and size hold still while the samples are drawn.
    // If several were marked, the last would win.
    if (removed) {
        profile.envelope.erase(profile.envelope.begin() + std::ptrdiff_t(*removed));
        changed = true;
    }
    // The new slot repeats the last value: 1, 0.5, 0, 0.2 gains another 0.2. The button comes
    // first in the condition so that it is drawn even when a removal has just emptied the
    // envelope, where `back()` would be undefined.
    if (ImGui::Button("Add Slot") && !profile.envelope.empty()) {
        profile.envelope.push_back(profile.envelope.back());
        changed = true;
    }
    // With no samples left, the row shows amplitude and frequency again from the next frame.
    if (ImGui::Button("Remove Pattern")) {
        profile.envelope.clear();
        changed = true;
    }
}

/// The test bed's outputs, each naming the hand itself whatever the handedness.
constexpr const char* kOutputItems[] = {"Left", "Right", "Left Trigger", "Right Trigger", "Left Thumb", "Right Thumb"};
// Parallel to the labels above: the index picked in the combo selects the action here, so both
// lists must change together.
constexpr const char* kOutputActions[] = {"left_haptic",          "right_haptic",      "left_haptic_trigger",
                                          "right_haptic_trigger", "left_haptic_thumb", "right_haptic_thumb"};
/// Ticking "Custom Freq" starts from this frequency, in hertz.
constexpr float kFirstCustomFrequency = 100;
constexpr float kLowestTestFrequency = 10, kHighestTestFrequency = 5000;

/// The samples of the buffer's text, one for each character, with '0' to '9' evenly over `lowest` to `highest`.
std::vector<float> bufferSamples(const HapticTestbed& bed, float lowest, float highest) {
    std::vector<float> samples;
    // Stops at the first null, so the unused rest of the buffer adds no samples. Over -0.95 to
    // 0.95, '0' gives -0.95, '3' about -0.317 and '9' 0.95. Other characters continue the same
    // line beyond the range, as ':' does with 10 / 9 of the way.
    for (const char c : std::string_view(bed.buffer.data()))
        samples.push_back(float(c - '0') / 9 * (highest - lowest) + lowest);
    return samples;
}

void drawHapticTestbed() {
    if (!ImGui::CollapsingHeader("Haptic Testbed")) return;
    // Raw output to the controllers is the headset's own.
    if (!morvane::VrUtil::exists()) {
        ImGui::TextUnformatted("No VR");
        return;
    }
    HapticTestbed& bed = hapticTestbed();
    ImGui::DragFloat("Amp", &bed.amplitude, 0.01f, 0, 1);
    // A frequency above 0 counts as custom; -1 stands for none.
    bool customFrequency = bed.frequency > 0;
    if (ImGui::Checkbox("Custom Freq", &customFrequency)) bed.frequency = customFrequency ? kFirstCustomFrequency : -1;
    // Tests the box after the click, so the drag field appears or goes in the same frame.
    if (customFrequency) {
        ImGui::SameLine();
        ImGui::DragFloat("Freq", &bed.frequency, 1, kLowestTestFrequency, kHighestTestFrequency);
    }
    ImGui::DragFloat("Duration", &bed.seconds, 0.1f, 0.01f, 10);
    ImGui::Combo("Vibe", &bed.output, kOutputItems, int(std::size(kOutputItems)));
    if (ImGui::Button("Pulse")) pulseHapticTestbed();
    ImGui::InputText("Buffer", bed.buffer.data(), bed.buffer.size());
    // The feature is tested first, so the button is drawn only where the headset offers it.
    if (morvane::VrUtil::instance().hasFeature(morvane::XrExtension::HapticPcm) && ImGui::Button("PCM Test"))
        playHapticTestbedPcm();
    if (morvane::VrUtil::instance().hasFeature(morvane::XrExtension::HapticAmplitudeEnvelope) &&
        ImGui::Button("Amp Test"))
        playHapticTestbedEnvelope();
}

} // namespace

// Made at the first call and kept until the program ends, so the settings survive closing the
// window.
HapticTestbed& hapticTestbed() {
    static HapticTestbed bed;
    return bed;
}

// An item outside the list gives 0 instead of reading past the table; item 2 gives the hash of
// "left_haptic_trigger".
uint32_t hapticTestbedOutput(int item) {
    return item >= 0 && item < int(std::size(kOutputActions)) ? morvane::VrUtil::actionHash(kOutputActions[item]) : 0;
}

// Needs `VrUtil` to exist, as do the two functions below; the test bed checks that before it draws
// their buttons.
void pulseHapticTestbed() {
    const HapticTestbed& bed = hapticTestbed();
    morvane::VrUtil::instance().applyHapticVibration(hapticTestbedOutput(bed.output), bed.amplitude, bed.seconds,
                                                     bed.frequency);
}

void playHapticTestbedPcm() {
    const HapticTestbed& bed = hapticTestbed();
    const std::vector<float> samples = bufferSamples(bed, -0.95f, 0.95f);
    morvane::VrUtil::instance().applyHapticPcm(hapticTestbedOutput(bed.output), samples.data(),
                                               uint32_t(samples.size()), bed.seconds);
}

void playHapticTestbedEnvelope() {
    const HapticTestbed& bed = hapticTestbed();
    std::vector<float> amplitudes = bufferSamples(bed, 0, 1);
    // Characters other than digits fall outside 0 to 1: ':' gives about 1.11 and a space about
    // -1.78, which become 1 and 0.
    for (float& amplitude : amplitudes)
        amplitude = std::clamp(amplitude, 0.0f, 1.0f);
    morvane::VrUtil::instance().applyHapticEnvelope(hapticTestbedOutput(bed.output), amplitudes.data(),
                                                    uint32_t(amplitudes.size()), bed.seconds);
}

// True when this frame changed the profile; the caller must then register it, since nothing here
// touches the table.
bool drawHapticProfileRow(HapticProfile& profile) {
    // Without a name there is neither a label for the header nor a key to register under.
    if (profile.name.empty()) return false;
    ImGui::PushID(profile.name.c_str());
    if (!ImGui::CollapsingHeader(profile.name.c_str())) {
        // The ID is popped on this early return as well, or the rows that follow would nest inside
        // this one.
        ImGui::PopID();
        return false;
    }
    bool changed = false;
    auto source = int(profile.source);
    if (ImGui::Combo("Vibe", &source, kSources, int(std::size(kSources)))) {
        profile.source = hapticsSource(source);
        changed = true;
    }
    changed |= ImGui::DragFloat("Duration", &profile.duration, 0.1f, 0.01f, 10, "%.3f");
    // Amplitude and frequency keep their values while an envelope hides them.
    if (profile.envelope.empty()) {
        changed |= ImGui::DragFloat("Amp", &profile.amplitude, 0.01f, 0, 1);
        bool customFrequency = profile.frequency > 0;
        changed |= ImGui::Checkbox("Custom Freq", &customFrequency);
        if (customFrequency) {
            ImGui::SameLine();
            // Ticking the box on a profile with -1 gives 1 here, and 450 would come down to 300.
            // The correction counts as a change, so it gets registered even if the user drags
            // nothing.
            const float clamped = std::clamp(profile.frequency, kLowestCustomFrequency, kHighestCustomFrequency);
            changed |= clamped != profile.frequency;
            profile.frequency = clamped;
            changed |= ImGui::DragFloat("Freq", &profile.frequency, 1, 10, kHighestCustomFrequency);
        } else {
            // Any other value that means no custom frequency, such as 0, becomes -1 and counts as
            // a change once; the next frame finds them equal.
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
    // Since `profileNamed` fills gaps, asking for the text also registers defaults for a listed
    // name that the table lacks.
    for (const std::string_view name : hapticProfileNames())
        formatHapticProfileLine(text, profileNamed(name));
    return text;
}

void drawHapticProfileEditor() {
    ImGui::BeginGroup();
    drawHapticTestbed();
    ImGui::Separator();
    auto set = float(hapticProfileSet());
    // ImGui rounds the value to the format shown, so the cast below gets a whole number from 1 to
    // 3.
    if (ImGui::SliderFloat("Haptic Profile", &set, 1, 3, "%.0f")) {
        setHapticProfileSet(HapticProfileSet(int(set)));
        buildHapticProfiles();
    }
    float strength = morvane::settings::hapticStrength.get();
    if (ImGui::SliderFloat("Haptics Volume", &strength, 0, 1, "%.3f")) morvane::settings::hapticStrength.set(strength);
    for (const std::string_view name : hapticProfileNames()) {
        // A copy, fetched anew each frame, so a rebuild of the profiles just above already shows
        // in the rows.
        HapticProfile profile = profileNamed(name);
        if (drawHapticProfileRow(profile)) {
            registerHapticProfile(profile.name, profile.source, profile.amplitude, profile.duration, profile.frequency,
                                  profile.envelope);
        }
    }
    ImGui::Separator();
    // The temporary string lives until the end of the statement, so its pointer holds throughout
    // the call.
    if (ImGui::Button("Copy Config to Clipboard")) ImGui::SetClipboardText(hapticProfileTableText().c_str());
    ImGui::EndGroup();
}

} // namespace zq
