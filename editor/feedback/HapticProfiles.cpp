/*
 * Maps the names of sound events and tool hooks to haptic profiles, and plays these on the
 * headset's controllers or on an output put in their place. `buildHapticProfiles` fills a table,
 * keyed by the hash of the name, from one of the constant row lists; until something is
 * registered, the triggers find nothing and stay still. A trigger copies the profile that it
 * finds, adapts the copy and passes it to `playHapticProfile`, which applies the user's settings,
 * picks the action for the hand and sends a vibration or an envelope. The chosen set, the table
 * and the output share one static state.
 */
#include "editor/feedback/HapticProfiles.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Assert.h"
#include "engine/core/Hash.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/xr/VrUtil.h"

namespace zq {
namespace {

using enum hapticsSource;

// Both row lists below give each of these names exactly one profile, so a new name belongs here,
// in both lists and in the count that is asserted. Sound events are turned into `event:/` names
// only; a `hook:/` name is played when a caller triggers it directly.
constexpr std::string_view kNames[] = {
    "event:/TOAST/PROGRESS_LOOP",
    "event:/MISC/BLOCKED",
    "event:/MISC/COPY",
    "event:/MISC/DELETE",
    "event:/MISC/ERROR",
    "event:/MISC/GIZMO_HANDLE_HIGHLIGHT",
    "event:/MISC/GIZMO_HANDLE_SELECT",
    "event:/MISC/GROUP_ADD_TO",
    "event:/MISC/GROUP_ENTER",
    "event:/MISC/GROUP_EXIT",
    "event:/MISC/GROUP_REMOVE_FROM",
    "event:/MISC/HIDE",
    "event:/MISC/LAYER_ENTER",
    "event:/MISC/LAYER_EXIT",
    "event:/MISC/MANIPULATE_GRAB",
    "event:/MISC/MANIPULATE_RELEASE",
    "event:/MISC/OBJECT_DESELECT",
    "event:/MISC/OBJECT_SELECT",
    "event:/MISC/REDO",
    "event:/MISC/SCOPE_IN",
    "event:/MISC/SCOPE_OUT",
    "event:/MISC/STARTUP",
    "event:/MISC/TOOL_APPLICATOR_EDIT",
    "event:/MISC/UNDO",
    "event:/MISC/UNHIDE",
    "event:/PALETTE/MENU_COLOUR_CLOSE",
    "event:/PALETTE/MENU_COLOUR_OPEN",
    "event:/PALETTE/MENU_MAIN_CLOSE",
    "event:/PALETTE/MENU_MAIN_OPEN",
    "event:/TOAST/INFORMATIVE",
    "event:/TOAST/NEGATIVE",
    "event:/TOAST/NEUTRAL",
    "event:/TOAST/POSITIVE",
    "event:/TOAST/PROGRESS_COMPLETE",
    "event:/TOAST/PROGRESS_START",
    "event:/TOAST/WARNING",
    "event:/TOOL/BUILDUP_ONESHOT",
    "event:/TOOL/BUILDUP",
    "event:/TOOL/MORVANE_ONESHOT",
    "event:/TOOL/MORVANE",
    "event:/TOOL/CREASE_ONESHOT",
    "event:/TOOL/CREASE",
    "event:/TOOL/DEFLATE",
    "event:/TOOL/ERASE_ONESHOT",
    "event:/TOOL/ERASE",
    "event:/TOOL/INFLATE",
    "event:/TOOL/PAINT_ONESHOT",
    "event:/TOOL/PAINT",
    "event:/TOOL/SMOOTH",
    "event:/TOOL/WARP",
    "hook:/MISC/MANIPULATE_GRAB",
    "hook:/TOOL/BUILDUP_LOOP",
    "hook:/TOOL/BUILDUP_ONESHOT",
    "hook:/TOOL/BUILDUP_START",
    "hook:/TOOL/MORVANE_LOOP",
    "hook:/TOOL/MORVANE_ONESHOT",
    "hook:/TOOL/MORVANE_START",
    "hook:/TOOL/CREASE_LOOP",
    "hook:/TOOL/CREASE_ONESHOT",
    "hook:/TOOL/CREASE_START",
    "hook:/TOOL/DEFLATE_LOOP",
    "hook:/TOOL/DEFLATE_START",
    "hook:/TOOL/ERASE_LOOP",
    "hook:/TOOL/ERASE_ONESHOT",
    "hook:/TOOL/ERASE_START",
    "hook:/TOOL/INFLATE_LOOP",
    "hook:/TOOL/INFLATE_START",
    "hook:/TOOL/PAINT_LOOP",
    "hook:/TOOL/PAINT_ONESHOT",
    "hook:/TOOL/PAINT_START",
    "hook:/TOOL/SMOOTH_LOOP",
    "hook:/TOOL/SMOOTH_START",
    "hook:/TOOL/WARP_LOOP",
    "hook:/TOOL/WARP_START",
};
static_assert(std::size(kNames) == 74);

/// Profiles that share their values.
struct ProfileRow {
    // A Disabled row is not felt unless a trigger puts another source in its place.
    hapticsSource source;
    // Played only while the envelope is empty; the rows with an envelope leave it at 0.
    float amplitude;
    // In seconds. `triggerLoopHaptics` replaces it.
    float duration;
    // Strengths over the course of the pulse; an empty list means a plain vibration. The list only
    // refers to its values, which live as long as the static tables, and each registered profile
    // gets a vector of its own.
    std::initializer_list<float> envelope;
    // A name should stand in one row of a table only, since a later row would overwrite the
    // profile of an earlier one.
    std::initializer_list<std::string_view> names;
};

// No row here uses a thumb, and only the selection of a gizmo handle uses a trigger. The
// amplitudes of Disabled rows still matter, because a loop brings its own source:
// `hook:/TOOL/CREASE_LOOP`, triggered for Primary at scale 1, plays at 0.3 before the user's
// strength is applied.
const ProfileRow kBasicProfiles[] = {
    {Support,
     0,
     1,
     {1, 0.5f, 0.25f, 0.15f, 0, 0, 0.25f, 0.5f, 1, 0.5f, 0.25f, 0.15f, 0.1f},
     {"event:/TOAST/PROGRESS_LOOP"}},
    {Support, 0.9f, 0, {}, {"event:/MISC/BLOCKED", "event:/MISC/ERROR", "event:/MISC/LAYER_ENTER"}},
    {Primary, 1, 0, {}, {"event:/MISC/COPY"}},
    {Primary, 0, 0.05f, {1, 1, 0, 0.3f}, {"event:/MISC/DELETE"}},
    {Primary, 0.7f, 0, {}, {"event:/MISC/GIZMO_HANDLE_HIGHLIGHT", "event:/MISC/OBJECT_SELECT"}},
    {Primary_Trigger, 0.75f, 0, {}, {"event:/MISC/GIZMO_HANDLE_SELECT"}},
    {Support, 0, 0.2f, {1, 0, 0, 1}, {"event:/MISC/GROUP_ADD_TO"}},
    {Support,
     0.5f,
     0,
     {},
     {"event:/MISC/GROUP_ENTER", "event:/MISC/GROUP_EXIT", "event:/MISC/UNDO", "event:/PALETTE/MENU_MAIN_OPEN"}},
    {Support, 0, 0.2f, {0.25f, 0, 0, 1, 0, 1}, {"event:/MISC/GROUP_REMOVE_FROM"}},
    {Support,
     0.3f,
     0,
     {},
     {"event:/MISC/HIDE", "event:/MISC/SCOPE_IN", "event:/MISC/SCOPE_OUT", "event:/MISC/UNHIDE",
      "event:/PALETTE/MENU_COLOUR_CLOSE", "event:/PALETTE/MENU_COLOUR_OPEN", "event:/TOAST/INFORMATIVE",
      "event:/TOAST/WARNING"}},
    {Support, 0.8f, 0, {}, {"event:/MISC/LAYER_EXIT"}},
    {Disabled,
     0.3f,
     0,
     {},
     {"event:/MISC/MANIPULATE_GRAB", "event:/MISC/MANIPULATE_RELEASE", "event:/MISC/STARTUP",
      "event:/TOAST/PROGRESS_START", "event:/TOOL/BUILDUP", "event:/TOOL/MORVANE", "event:/TOOL/CREASE",
      "event:/TOOL/DEFLATE", "event:/TOOL/ERASE", "event:/TOOL/INFLATE", "event:/TOOL/PAINT", "event:/TOOL/SMOOTH",
      "event:/TOOL/WARP", "hook:/TOOL/CREASE_LOOP", "hook:/TOOL/DEFLATE_LOOP", "hook:/TOOL/INFLATE_LOOP",
      "hook:/TOOL/PAINT_LOOP", "hook:/TOOL/SMOOTH_LOOP"}},
    {Primary, 0.4f, 0, {}, {"event:/MISC/OBJECT_DESELECT", "hook:/MISC/MANIPULATE_GRAB"}},
    {Support, 0.45f, 0, {}, {"event:/MISC/REDO"}},
    {Primary, 0.3f, 0, {}, {"event:/MISC/TOOL_APPLICATOR_EDIT"}},
    {Support, 0.2f, 0, {}, {"event:/PALETTE/MENU_MAIN_CLOSE", "event:/TOAST/POSITIVE"}},
    {Support, 1, 0, {}, {"event:/TOAST/NEGATIVE", "event:/TOAST/PROGRESS_COMPLETE"}},
    {Support, 0.4f, 0, {}, {"event:/TOAST/NEUTRAL"}},
    {Primary,
     0.8f,
     0,
     {},
     {"event:/TOOL/BUILDUP_ONESHOT", "event:/TOOL/MORVANE_ONESHOT", "event:/TOOL/CREASE_ONESHOT",
      "event:/TOOL/ERASE_ONESHOT", "event:/TOOL/PAINT_ONESHOT", "hook:/TOOL/BUILDUP_ONESHOT",
      "hook:/TOOL/MORVANE_ONESHOT", "hook:/TOOL/CREASE_ONESHOT", "hook:/TOOL/ERASE_ONESHOT",
      "hook:/TOOL/PAINT_ONESHOT"}},
    {Disabled,
     0,
     0.3f,
     {},
     {"hook:/TOOL/BUILDUP_LOOP", "hook:/TOOL/MORVANE_LOOP", "hook:/TOOL/ERASE_LOOP", "hook:/TOOL/WARP_LOOP"}},
    {Disabled,
     0.6f,
     0,
     {},
     {"hook:/TOOL/BUILDUP_START", "hook:/TOOL/MORVANE_START", "hook:/TOOL/CREASE_START", "hook:/TOOL/INFLATE_START",
      "hook:/TOOL/PAINT_START", "hook:/TOOL/SMOOTH_START", "hook:/TOOL/WARP_START"}},
    {Primary, 0.6f, 0, {}, {"hook:/TOOL/DEFLATE_START", "hook:/TOOL/ERASE_START"}},
};

// Unlike the basic rows, these also address the thumbs, and give four of the tool loops an
// envelope. The one-shot events of the tools are Disabled here, while the one-shot hooks play at
// 0.6 on the trigger. A loop's duration of 0 does no harm, as the loop trigger sets its own.
const ProfileRow kEnvelopeProfiles[] = {
    {Support,
     0,
     2,
     {1, 0.5f, 0.25f, 0.15f, 0, 0, 0.25f, 0.5f, 1, 0.5f, 0.25f, 0.15f, 0.1f},
     {"event:/TOAST/PROGRESS_LOOP"}},
    {Support, 0.9f, 0, {}, {"event:/MISC/BLOCKED", "event:/MISC/ERROR"}},
    {Primary, 1, 0, {}, {"event:/MISC/COPY"}},
    {Primary_Thumb, 0, 0.02f, {1, 1, 0, 0, 0, 0.65f, 0, 0.3f}, {"event:/MISC/DELETE"}},
    {Primary, 0.7f, 0, {}, {"event:/MISC/GIZMO_HANDLE_HIGHLIGHT", "event:/MISC/OBJECT_SELECT"}},
    {Primary_Trigger, 0.75f, 0, {}, {"event:/MISC/GIZMO_HANDLE_SELECT"}},
    {Support_Thumb, 0, 0.25f, {1, 0, 0, 1}, {"event:/MISC/GROUP_ADD_TO"}},
    {Support, 0.5f, 0, {}, {"event:/MISC/GROUP_ENTER", "event:/MISC/GROUP_EXIT", "event:/MISC/UNDO"}},
    {Support_Thumb, 0, 0.25f, {0.25f, 0, 0, 1, 0, 1}, {"event:/MISC/GROUP_REMOVE_FROM"}},
    {Support,
     0.3f,
     0,
     {},
     {"event:/MISC/HIDE", "event:/MISC/UNHIDE", "event:/PALETTE/MENU_COLOUR_CLOSE", "event:/PALETTE/MENU_COLOUR_OPEN",
      "event:/PALETTE/MENU_MAIN_CLOSE", "event:/TOAST/INFORMATIVE", "event:/TOAST/WARNING"}},
    {Support, 0.1f, 0, {}, {"event:/MISC/LAYER_ENTER"}},
    {Support, 0.8f, 0, {}, {"event:/MISC/LAYER_EXIT"}},
    {Disabled,
     0.3f,
     0,
     {},
     {"event:/MISC/MANIPULATE_GRAB", "event:/MISC/MANIPULATE_RELEASE", "event:/MISC/STARTUP",
      "event:/TOAST/PROGRESS_START", "event:/TOOL/BUILDUP_ONESHOT", "event:/TOOL/BUILDUP",
      "event:/TOOL/MORVANE_ONESHOT", "event:/TOOL/MORVANE", "event:/TOOL/CREASE_ONESHOT", "event:/TOOL/CREASE",
      "event:/TOOL/DEFLATE", "event:/TOOL/ERASE_ONESHOT", "event:/TOOL/ERASE", "event:/TOOL/INFLATE",
      "event:/TOOL/PAINT_ONESHOT", "event:/TOOL/PAINT", "event:/TOOL/SMOOTH", "event:/TOOL/WARP"}},
    {Primary_Thumb, 0.4f, 0, {}, {"event:/MISC/OBJECT_DESELECT", "hook:/MISC/MANIPULATE_GRAB"}},
    {Support_Thumb, 0.45f, 0, {}, {"event:/MISC/REDO"}},
    {Support_Thumb, 0.3f, 0, {}, {"event:/MISC/SCOPE_IN", "event:/MISC/SCOPE_OUT"}},
    {Primary, 0.3f, 0, {}, {"event:/MISC/TOOL_APPLICATOR_EDIT"}},
    {Support_Thumb, 0.8f, 0, {}, {"event:/PALETTE/MENU_MAIN_OPEN"}},
    {Support, 1, 0, {}, {"event:/TOAST/NEGATIVE", "event:/TOAST/PROGRESS_COMPLETE"}},
    {Support, 0.4f, 0, {}, {"event:/TOAST/NEUTRAL"}},
    {Support, 0.2f, 0, {}, {"event:/TOAST/POSITIVE"}},
    {Primary_Trigger, 0, 0, {0.7f, 1, 0, 0.7f, 1, 0}, {"hook:/TOOL/BUILDUP_LOOP"}},
    {Primary_Trigger, 0, 0, {1, 0.78f, 0.54f, 0.32f, 0}, {"hook:/TOOL/MORVANE_LOOP"}},
    {Primary_Trigger, 0, 0.1f, {1, 0, 0, 0.25f, 0, 0}, {"hook:/TOOL/ERASE_LOOP"}},
    {Primary, 0, 0, {1, 1, 0, 0, 0}, {"hook:/TOOL/WARP_LOOP"}},
    {Primary_Trigger,
     0.6f,
     0,
     {},
     {"hook:/TOOL/BUILDUP_ONESHOT", "hook:/TOOL/BUILDUP_START", "hook:/TOOL/MORVANE_ONESHOT",
      "hook:/TOOL/MORVANE_START", "hook:/TOOL/CREASE_LOOP", "hook:/TOOL/CREASE_ONESHOT", "hook:/TOOL/CREASE_START",
      "hook:/TOOL/DEFLATE_LOOP", "hook:/TOOL/DEFLATE_START", "hook:/TOOL/ERASE_ONESHOT", "hook:/TOOL/ERASE_START",
      "hook:/TOOL/INFLATE_LOOP", "hook:/TOOL/INFLATE_START", "hook:/TOOL/PAINT_LOOP", "hook:/TOOL/PAINT_ONESHOT",
      "hook:/TOOL/PAINT_START", "hook:/TOOL/SMOOTH_LOOP", "hook:/TOOL/SMOOTH_START", "hook:/TOOL/WARP_START"}},
};

/// A loop hook plays for one frame at a time.
constexpr float kLoopFrameSeconds = 1.f / 60;

// A source's name as it is printed, and its action for a right-handed and for a left-handed user.
struct SourceNames {
    std::string_view source, rightHanded, leftHanded;
};
// Indexed by the value of `hapticsSource`, so the rows must keep the order of the enumeration.
// Primary is the hand the user favours, so the two actions of a row swap sides: for Support, the
// left hand of a right-handed user and the right hand of a left-handed one.
constexpr SourceNames kSources[] = {
    {"hapticsSource::Disabled", "", ""},
    {"hapticsSource::Support", "left_haptic", "right_haptic"},
    {"hapticsSource::Primary", "right_haptic", "left_haptic"},
    {"hapticsSource::Support_Trigger", "left_haptic_trigger", "right_haptic_trigger"},
    {"hapticsSource::Primary_Trigger", "right_haptic_trigger", "left_haptic_trigger"},
    {"hapticsSource::Support_Thumb", "left_haptic_thumb", "right_haptic_thumb"},
    {"hapticsSource::Primary_Thumb", "right_haptic_thumb", "left_haptic_thumb"},
};

/// Keyed by the djb2 hash of the names: two names of one hash share a profile.
using HapticProfileTable = OpenAddressingMap<uint32_t, HapticProfile>;

// While `output` has no `vibrate`, profiles go to the headset.
struct HapticState {
    HapticProfileSet set = HapticProfileSet::Basic;
    HapticProfileTable profiles;
    HapticOutput output;
};

HapticState& state() {
    // Made at the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static HapticState haptics;
    return haptics;
}

// Both triggers ask this before they look up a name. `playHapticProfile` does not, so a direct
// call also plays while the spatial input is not in use.
bool hapticsMayPlay() {
    return morvane::settings::hapticStrength.get() > 0 && inputBinder().isDown(NamedInput::SpatialInputInUse);
}

// Registers one profile for each name, all with a frequency of -1. `silent` replaces only the
// source; the amplitudes, durations and envelopes go in as they stand.
void registerRows(std::span<const ProfileRow> rows, bool silent) {
    for (const ProfileRow& row : rows)
        for (const std::string_view name : row.names)
            registerHapticProfile(std::string(name), silent ? Disabled : row.source, row.amplitude, row.duration, -1,
                                  row.envelope);
}

void fillBasicHapticProfiles() {
    registerRows(kBasicProfiles, false);
}

void fillEnvelopeHapticProfiles() {
    registerRows(kEnvelopeProfiles, false);
}

/// The envelope set, felt nowhere.
void fillSilentHapticProfiles() {
    registerRows(kEnvelopeProfiles, true);
}

HapticOutput headsetOutput() {
    return {.vibrate =
                [](uint32_t action, float amplitude, float seconds, float frequency) {
                    // Read when the callback runs and not when it is made, so without a headset at
                    // that moment the call does nothing.
                    if (gVrUtil) gVrUtil->applyHapticVibration(action, amplitude, seconds, frequency);
                },
            .envelope =
                [](uint32_t action, std::span<const float> amplitudes, float seconds) {
                    if (gVrUtil)
                        gVrUtil->applyHapticEnvelope(action, amplitudes.data(), uint32_t(amplitudes.size()), seconds);
                }};
}

} // namespace

std::span<const std::string_view> hapticProfileNames() {
    return kNames;
}

std::string_view hapticsSourceName(hapticsSource source) {
    const auto index = static_cast<size_t>(source);
    // A value past the table is printed as Disabled.
    return index < std::size(kSources) ? kSources[index].source : kSources[0].source;
}

std::string_view hapticActionName(hapticsSource source, bool leftHanded) {
    const auto index = static_cast<size_t>(source);
    // Empty, just as for Disabled, so the caller needs only one test for a source without an
    // action.
    if (index >= std::size(kSources)) return {};
    return leftHanded ? kSources[index].leftHanded : kSources[index].rightHanded;
}

HapticProfileSet hapticProfileSet() {
    return state().set;
}

void setHapticProfileSet(HapticProfileSet set) {
    // Only noted here: the table keeps its profiles until `buildHapticProfiles` runs again.
    state().set = set;
}

void buildHapticProfiles() {
    // Emptied first, so that nothing of the former set remains. This also drops profiles that were
    // registered one by one, which have to be added again after a build, and ends the use of
    // pointers that `findHapticProfile` gave out.
    state().profiles.clear();
    switch (state().set) {
        case HapticProfileSet::Envelope: fillEnvelopeHapticProfiles(); break;
        case HapticProfileSet::Silent: fillSilentHapticProfiles(); break;
        // Takes Basic, and any value without a case of its own.
        default: fillBasicHapticProfiles(); break;
    }
}

void registerHapticProfile(std::string name, hapticsSource source, float amplitude, float duration, float frequency,
                           std::vector<float> envelope) {
    // Hashed before the name is moved into the profile below, after which its content can no
    // longer be relied on.
    const uint32_t key = hashId(name);
    state().profiles.insertOrAssign(key, {.source = source,
                                          .amplitude = amplitude,
                                          .duration = duration,
                                          .frequency = frequency,
                                          .envelope = std::move(envelope),
                                          .name = std::move(name)});
}

const HapticProfile* findHapticProfile(std::string_view name) {
    // Compares hashes and not names, so a name that was never registered can find the profile of
    // another with the same hash. The result points into the table and must not be kept across a
    // change to it.
    return state().profiles.find(hashId(name));
}

void triggerEventHaptics(std::string_view name, hapticsSource sourceOverride) {
    if (!hapticsMayPlay()) return;
    const HapticProfile* stored = findHapticProfile(name);
    if (!stored) return;
    // A copy, so that the override holds for this one trigger and the table stays as it was built.
    HapticProfile profile = *stored;
    // Disabled means no override here, so it cannot be used to mute an event. Any other source
    // replaces the row's, even where the row is Disabled.
    if (sourceOverride != Disabled) profile.source = sourceOverride;
    playHapticProfile(profile);
}

// Plays a single frame's worth, so a caller keeps a loop going by calling this in every frame. The
// source given here always replaces the profile's own.
void triggerLoopHaptics(std::string_view name, hapticsSource source, float scale) {
    if (!hapticsMayPlay()) return;
    // A loop follows the trigger of the hand that the caller names, and not the hand's plain output.
    if (source == Primary_Trigger) source = Primary;
    if (source == Support_Trigger) source = Support;
    const HapticProfile* stored = findHapticProfile(name);
    if (!stored) return;
    HapticProfile profile = *stored;
    profile.source = source;
    // The row's own duration, such as the 0.1 s of `hook:/TOOL/ERASE_LOOP` in the envelope set,
    // does not count for a loop.
    profile.duration = kLoopFrameSeconds;
    // Amplitude and envelope are both scaled, as only one of them is played in the end. An
    // amplitude of 0.6 at scale 0.5 becomes 0.3, and a user's strength of 0.5 later makes that
    // 0.15.
    profile.amplitude *= scale;
    for (float& sample : profile.envelope)
        sample *= scale;
    playHapticProfile(profile);
}

void playHapticProfile(const HapticProfile& profile) {
    // Tested before any output is looked for, so haptics that are switched off do not run into the
    // failure below on a desktop without a headset.
    if (!morvane::settings::hapticsEnabled.get() || profile.source == Disabled) return;
    // A source outside the table names no output, whose hash 0 matches no action.
    const std::string_view actionName = hapticActionName(profile.source, morvane::settings::isLeftHanded3d.get());
    const uint32_t action = actionName.empty() ? 0 : hashId(actionName);
    const HapticOutput& output = state().output;
    // An installed output is recognised by its `vibrate` alone, and its `envelope` is then used as
    // well, so the two have to be set together.
    if (!output.vibrate && !gVrUtil) {
        MORVANE_FAIL("No VR");
        return;
    }
    // The choice yields a temporary, either a copy of the installed output or the headset's, and
    // binding it to the reference keeps it alive to the end of the function.
    const HapticOutput& target = output.vibrate ? output : headsetOutput();
    const float strength = morvane::settings::hapticStrength.get();
    if (profile.envelope.empty()) {
        // Clamped before the user's strength is applied, so that strength stays the upper limit:
        // an amplitude of 1.5 at strength 0.5 gives 0.5 and not 0.75.
        target.vibrate(action, std::clamp(profile.amplitude, 0.f, 1.f) * strength, profile.duration, profile.frequency);
        return;
    }
    // The profile is not ours to change and may be the one in the table, so the strength goes into
    // a copy.
    std::vector<float> samples = profile.envelope;
    for (float& sample : samples)
        sample *= strength;
    target.envelope(action, samples, profile.duration);
}

void formatHapticProfileLine(std::string& out, const HapticProfile& profile) {
    // The quotes go on before the padding, so the blanks fall outside the string. A name longer
    // than the column is not cut.
    const std::string quoted = fmt::format("{:<40}", fmt::format("\"{}\"", profile.name));
    const std::string_view source = hapticsSourceName(profile.source);
    // The short form writes neither duration nor frequency, so it serves only profiles that leave
    // both unset, such as `event:/MISC/COPY` with 0 and -1. The blanks after the opening brackets
    // line up the columns of all three forms.
    if (profile.envelope.empty() && profile.duration <= 0 && profile.frequency < 0) {
        out += fmt::format("HAP(      {}, {:>35}, {:.2f}f)\n", quoted, source, profile.amplitude);
    } else if (profile.envelope.empty()) {
        out += fmt::format("HAP2(     {}, {:>35}, {:.2f}f, {:.2f}f, {:.0f}f)\n", quoted, source, profile.amplitude,
                           profile.duration, profile.frequency);
    } else {
        // An envelope is written without amplitude and frequency. The samples 1, 1, 0 and 0.3 end
        // the line as `1.00f,1.00f,0.00f,0.30f)`.
        std::string line = fmt::format("HAP_PULSE({}, {:>35}, {:.2f}f, ", quoted, source, profile.duration);
        for (const float sample : profile.envelope)
            line += fmt::format("{:.2f}f,", sample);
        // Takes off the comma after the last sample; there is one, as the envelope is not empty in
        // this branch.
        line.pop_back();
        out += line + ")\n";
    }
}

// Installs the new output and keeps the former one in one step. Nested instances must end in
// reverse order, or an output that was already replaced comes back.
ScopedHapticOutput::ScopedHapticOutput(HapticOutput output) : m_previous(std::exchange(state().output, output)) {}

ScopedHapticOutput::~ScopedHapticOutput() {
    state().output = m_previous;
}

void connectSoundEventHaptics() {
    setSoundEventObserver([](SoundEvent event) {
        std::string name = enumName(event);
        // Only the first underscore parts the group from the rest: `MISC_GROUP_ADD_TO` becomes
        // `MISC/GROUP_ADD_TO`, and with the prefix it matches `event:/MISC/GROUP_ADD_TO`. An event
        // whose name has no profile is passed over by the trigger.
        name[name.find('_')] = '/';
        triggerEventHaptics("event:/" + name);
    });
}

} // namespace zq
