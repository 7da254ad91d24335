/*
 * Turns sound events into playing sounds on the global device that a living `AudioSession`
 * provides. An event passes the suppression and device check, is shown to the observer, gets a
 * place from its anchor and the shared room, and only then is its file played. `playSoundEvent`
 * lets go of the handle so that the sound plays out, while `replaceSoundEvent` keeps it in a slot.
 * With tracing on, each outcome past the check adds a line to a bounded text.
 */
#include "engine/audio/SoundEvent.h"

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Path.h"

namespace morvane {
namespace {

AudioDevice* g_device = nullptr;
int g_suppressions = 0;
SoundEventObserver g_observer = nullptr;
SoundHandle g_toolSound;
SoundRoom g_room;

struct SoundTrace {
    bool on = false;
    std::string text;
    /// The next line is that of a sound that took the place of another.
    bool replacing = false;
    std::deque<Pose> poses;
};
SoundTrace g_trace;

void noiseDebugLog(std::string_view line) {
    if (!g_trace.on) return;
    // `exchange` uses the mark up, so only one line gets it: replacing a held sound with
    // TOOL_PAINT logs `X-TOOL_PAINT`, or `X-FAIL- TOOL_PAINT` if its file cannot be read.
    if (std::exchange(g_trace.replacing, false)) g_trace.text.append("X-");
    g_trace.text.append(line).push_back('\n');
    // Whole lines go, oldest first, so that the newest always fits.
    while (g_trace.text.size() > kSoundTraceCharacters)
        g_trace.text.erase(0, std::min(g_trace.text.find('\n') + 1, g_trace.text.size()));
}

void tracePose(const Pose& pose) {
    if (!g_trace.on) return;
    g_trace.poses.push_front(pose);
    if (g_trace.poses.size() > kTracedSoundPoses) g_trace.poses.pop_back();
}

SoundAnchor usualAnchorOf(SoundEvent event) {
    using enum SoundEvent;
    switch (event) {
        case MISC_STARTUP:
        case MISC_MANIPULATE_GRAB:
        case MISC_MANIPULATE_RELEASE:
        case MISC_LAYER_ENTER:
        case MISC_LAYER_EXIT:
        case MISC_GROUP_ENTER:
        case MISC_GROUP_EXIT:
        case MISC_GROUP_ADD_TO:
        case MISC_GROUP_REMOVE_FROM:
        case MISC_SCOPE_IN:
        case MISC_SCOPE_OUT: return SoundAnchor::Headset;
        case MISC_UNDO:
        case MISC_REDO:
        case PALETTE_MENU_COLOUR_CLOSE:
        case PALETTE_MENU_COLOUR_OPEN:
        case PALETTE_MENU_MAIN_CLOSE:
        case PALETTE_MENU_MAIN_OPEN:
        case PALETTE_MENU_MAIN_PAGE:
        case TOAST_INFORMATIVE:
        case TOAST_NEGATIVE:
        case TOAST_NEUTRAL:
        case TOAST_POSITIVE:
        case TOAST_PROGRESS_COMPLETE:
        case TOAST_PROGRESS_LOOP:
        case TOAST_PROGRESS_START:
        case TOAST_WARNING: return SoundAnchor::SupportDevice;
        case MISC_GIZMO_APPEAR:
        case MISC_GIZMO_DISAPPEAR:
        case MISC_GIZMO_HANDLE_HIGHLIGHT:
        case MISC_GIZMO_HANDLE_SELECT:
        case MISC_GRID_SNAP:
        case MISC_TOOL_APPLICATOR_EDIT:
        case TOOL_BUILDUP:
        case TOOL_CREASE:
        case TOOL_DEFLATE:
        case TOOL_ERASE:
        case TOOL_INFLATE:
        case TOOL_MORVANE:
        case TOOL_PAINT:
        case TOOL_SMOOTH:
        case TOOL_WARP: return SoundAnchor::Explicit;
        // Also takes the one-shot tool events: TOOL_PAINT is heard at the tool, but
        // TOOL_PAINT_ONESHOT at the primary device. An event added to the enum lands here until it
        // gets a case of its own.
        default: return SoundAnchor::PrimaryDevice;
    }
}

} // namespace

Path soundEventFile(SoundEvent event) {
    std::string name = enumName(event);
    // Only the first underscore becomes a folder: MISC_GRID_SNAP gives MISC/GRID_SNAP.wav. Every
    // event name must contain one, or `find` yields no valid index.
    name[name.find('_')] = '/';
    return Path{PathRoot::RawAssetsDirectory, fmt::format("big/audio/wav/{}.wav", name)};
}

void setSoundRoom(const SoundRoom& room) {
    g_room = room;
}

const SoundRoom& soundRoom() {
    return g_room;
}

SoundEventParams usualPlacementOf(SoundEvent event) {
    const SoundAnchor anchor = usualAnchorOf(event);
    return {.anchor = anchor, .position = anchor == SoundAnchor::Explicit ? g_room.tool : Vec3()};
}

Pose soundEventPose(const SoundEventParams& params) {
    switch (params.anchor) {
        case SoundAnchor::Headset: return g_room.headset;
        case SoundAnchor::PrimaryDevice: return g_room.primaryDevice;
        case SoundAnchor::SupportDevice: return g_room.supportDevice;
        // None ends up here as well; `placementOf` filters it out before it asks for a pose.
        default: return Pose::fromPosition(params.position);
    }
}

namespace {

/// Where the sound is placed: nowhere outside the headset.
std::optional<SoundPosition> placementOf(const SoundEventParams& params) {
    if (params.anchor == SoundAnchor::None || !g_room.headsetActive) return std::nullopt;
    const Pose pose = soundEventPose(params);
    return SoundPosition{.position = pose.position, .direction = pose.rotation.rotate(Vec3{0, 1, 0})};
}

} // namespace

void placeSoundAtPose(SoundHandle& sound, const SoundEventParams& params) {
    if (const std::optional<SoundPosition> at = placementOf(params)) sound.place(*at);
}

SoundHandle startSoundEvent(SoundEvent event) {
    return startSoundEvent(event, usualPlacementOf(event));
}

SoundHandle startSoundEvent(SoundEvent event, const SoundEventParams& params) {
    // Without a device nothing happens, not even what observes the event; a file that cannot be read is still felt.
    if (soundSuppressed() || !g_device) return {};
    if (g_observer) g_observer(event);
    const std::optional<SoundPosition> at = placementOf(params);
    SoundHandle sound = g_device->play(soundEventFile(event), {.loop = params.loop, .at = at});
    if (!sound.exists()) {
        // `play` resets this code at its start, so zero here means that the file gave no buffer,
        // and nonzero that the device could not start the sound.
        if (const int error = g_device->startError()) {
            logInfo("audio: start failed [{}]: {}", enumName(event), error);
            noiseDebugLog(fmt::format("NOPOS- {}", enumName(event)));
        } else {
            noiseDebugLog(fmt::format("FAIL- {}", enumName(event)));
        }
        return {};
    }
    if (at) tracePose(soundEventPose(params));
    noiseDebugLog(enumName(event));
    return sound;
}

void replaceSoundEvent(SoundHandle& slot, SoundEvent event, const SoundEventParams& params) {
    // Repeats the check of `startSoundEvent`, whose empty result would otherwise be assigned to
    // the slot and stop the sound it holds.
    if (soundSuppressed() || !g_device) return;
    if (slot.exists()) {
        // Stops the old sound before the new file is decoded; left to the assignment below, it
        // would stop only after the new one had started.
        slot = {};
        g_trace.replacing = g_trace.on;
    }
    slot = startSoundEvent(event, params);
    // Drops a mark that no line used up, so that it cannot end up on a later, unrelated event.
    g_trace.replacing = false;
}

SoundHandle& toolSoundSlot() {
    return g_toolSound;
}

void playToolOneShot(SoundEvent event) {
    replaceSoundEvent(g_toolSound, event, {.anchor = SoundAnchor::PrimaryDevice});
    g_toolSound.setVolume(1);
    g_toolSound.setPitch(1);
}

void playSoundEvent(SoundEvent event) {
    // Without `playOut` the temporary handle would stop the sound at the end of this statement.
    startSoundEvent(event).playOut();
}

void playSoundEvent(SoundEvent event, const SoundEventParams& params) {
    startSoundEvent(event, params).playOut();
}

SoundEventObserver setSoundEventObserver(SoundEventObserver observer) {
    return std::exchange(g_observer, observer);
}

void setNoiseMakerDebug(bool on) {
    g_trace.on = on;
}

bool noiseMakerDebug() {
    return g_trace.on;
}

const std::string& soundEventTrace() {
    return g_trace.text;
}

const std::deque<Pose>& tracedSoundPoses() {
    return g_trace.poses;
}

bool soundSuppressed() {
    return g_suppressions > 0;
}

ScopedSoundSuppression::ScopedSoundSuppression() {
    // A count, not a flag, so that scopes can nest: sounds return when the last one ends.
    ++g_suppressions;
}

ScopedSoundSuppression::~ScopedSoundSuppression() {
    --g_suppressions;
}

AudioSession::AudioSession(AudioDevice::Output output, std::string deviceName)
    : m_defaultOutput(output),
      m_defaultName(std::move(deviceName)),
      m_device(AudioDevice::open(output, m_defaultName)) {
    g_device = m_device.get();
    // Records only the first opening. It stays true when a later `reopen` fails, so `selectOutput`
    // can still try another device, whereas a session that never started ignores the call.
    m_started = m_device != nullptr;
    if (m_device)
        logInfo("audio: audio session started (48kHz, stereo)");
    else
        logWarning("audio: failed to start audio session");
}

AudioSession::~AudioSession() {
    // Cleared before the member's destructor closes the device, so that the global does not
    // outlive what it points to.
    g_device = nullptr;
}

void AudioSession::reopen(AudioDevice::Output output, const std::string& name) {
    // One device at a time: the old one and its sounds end before the next opens.
    g_device = nullptr;
    m_device.reset();
    m_device = AudioDevice::open(output, name);
    // Null if opening failed: events then do nothing until a later selection succeeds.
    g_device = m_device.get();
}

void AudioSession::selectOutput(const std::optional<std::string>& deviceName) {
    if (!m_started) return;
    if (!deviceName || deviceName->empty()) {
        reopen(m_defaultOutput, m_defaultName);
        logInfo("audio: using default audio device");
        return;
    }
    const std::optional<std::vector<std::string>> devices = AudioDevice::playbackDevices();
    if (!devices) {
        logWarning("audio: failed to enumerate devices");
        return;
    }
    // Checked before anything closes, so an unknown name does not end the sounds that are playing.
    if (std::ranges::find(*devices, *deviceName) == devices->end()) {
        logWarning("audio: device '{}' not found, keeping current device", *deviceName);
        return;
    }
    reopen(AudioDevice::Output::Named, *deviceName);
    logInfo("audio: switched to device '{}'", *deviceName);
}

} // namespace morvane
