#pragma once

#include <deque>

#include "engine/audio/AudioDevice.h"
#include "engine/core/NamedEnum.h"
#include "engine/math/Pose.h"

// The application's sounds. Without an AudioSession nothing of them happens, not even what observes them. Main thread
// only.
namespace morvane {

/// MISC_COPY is the raw asset big/audio/wav/MISC/COPY.wav.
MORVANE_NAMED_ENUM(SoundEvent, uint8_t, MISC_BLOCKED, MISC_COPY, MISC_DELETE, MISC_ERROR, MISC_GIZMO_APPEAR,
                   MISC_GIZMO_DISAPPEAR, MISC_GIZMO_HANDLE_HIGHLIGHT, MISC_GIZMO_HANDLE_SELECT, MISC_GRID_SNAP,
                   MISC_GROUP_ADD_TO, MISC_GROUP_ENTER, MISC_GROUP_EXIT, MISC_GROUP_REMOVE_FROM, MISC_HIDE,
                   MISC_LAYER_ENTER, MISC_LAYER_EXIT, MISC_MANIPULATE_GRAB, MISC_MANIPULATE_RELEASE,
                   MISC_OBJECT_DESELECT, MISC_OBJECT_SELECT, MISC_REDO, MISC_SCOPE_IN, MISC_SCOPE_OUT, MISC_STARTUP,
                   MISC_TOOL_APPLICATOR_EDIT, MISC_UNDO, MISC_UNHIDE, PALETTE_MENU_COLOUR_CLOSE,
                   PALETTE_MENU_COLOUR_OPEN, PALETTE_MENU_MAIN_CLOSE, PALETTE_MENU_MAIN_OPEN, PALETTE_MENU_MAIN_PAGE,
                   TOAST_INFORMATIVE, TOAST_NEGATIVE, TOAST_NEUTRAL, TOAST_POSITIVE, TOAST_PROGRESS_COMPLETE,
                   TOAST_PROGRESS_LOOP, TOAST_PROGRESS_START, TOAST_WARNING, TOOL_BUILDUP, TOOL_BUILDUP_ONESHOT,
                   TOOL_CREASE, TOOL_CREASE_ONESHOT, TOOL_DEFLATE, TOOL_ERASE, TOOL_ERASE_ONESHOT, TOOL_INFLATE,
                   TOOL_MORVANE, TOOL_MORVANE_ONESHOT, TOOL_PAINT, TOOL_PAINT_ONESHOT, TOOL_SMOOTH, TOOL_WARP);

Path soundEventFile(SoundEvent event);

/// Where a sound event is heard from while the headset is in use. Desktop sounds are not placed.
enum class SoundAnchor : int32_t {
    None = 0,
    Headset = 1,
    PrimaryDevice = 2,
    SupportDevice = 3,
    /// At the position that the call gives.
    Explicit = 4,
};

struct SoundEventParams {
    SoundAnchor anchor = SoundAnchor::None;
    bool loop = false;
    /// For an Explicit anchor, in the room.
    Vec3 position;
};

/// Where the user is, in the room whose metres the listener hears in. The noise maker keeps it up to date.
struct SoundRoom {
    /// Sounds are placed only while the headset is in use.
    bool headsetActive = false;
    Pose headset, primaryDevice, supportDevice;
    /// Where the tool is: events of the tools, the gizmo and the grid are heard from there unless their caller says.
    Vec3 tool;
};
void setSoundRoom(const SoundRoom& room);
const SoundRoom& soundRoom();

/// Where the event is heard from when its caller names no place: the headset for the camera, scope and start-up, the
/// primary hand for the selection and its commands, the support hand, which holds the palette, for undo, the
/// notices and the menus, and the tool's position for the tools, the gizmo and the grid.
SoundEventParams usualPlacementOf(SoundEvent event);
/// The pose of the anchor in the room: identity at the given position for an Explicit one.
Pose soundEventPose(const SoundEventParams& params);
/// Moves the sound to its anchor while the headset is in use; otherwise leaves it where it is.
void placeSoundAtPose(SoundHandle& sound, const SoundEventParams& params);

/// Plays the sound to its end.
void playSoundEvent(SoundEvent event);
void playSoundEvent(SoundEvent event, const SoundEventParams& params);

/// Hears of every event that a device is there to play, before its file is read, so that the controllers can feel it
/// too. Returns the observer that it replaces.
using SoundEventObserver = void (*)(SoundEvent event);
SoundEventObserver setSoundEventObserver(SoundEventObserver observer);

/// Plays the sound for as long as the result is kept.
[[nodiscard]] SoundHandle startSoundEvent(SoundEvent event);
[[nodiscard]] SoundHandle startSoundEvent(SoundEvent event, const SoundEventParams& params);
/// Plays the sound in place of the one that `slot` holds, which stops before the new file is read: a sound that cannot
/// be read leaves the slot empty. While sounds are suppressed, or without a device, the slot keeps what it holds.
void replaceSoundEvent(SoundHandle& slot, SoundEvent event, const SoundEventParams& params);

/// The tool's sound: the stroke that the noise maker follows and the single sounds of the tools and of their commands
/// take turns in it, each stopping the one before.
SoundHandle& toolSoundSlot();
/// Plays the event in the tool's slot, heard from the primary hand, at full volume and at its own pitch.
void playToolOneShot(SoundEvent event);

/// What the noise maker's developer window shows of the events: a line for each event started or failed, marked "X-"
/// when it took the place of a sound that was still held, and the anchors of the latest placed ones. Kept only while
/// `noiseMakerDebug` is on, as it is while the noise maker's developer window is open.
void setNoiseMakerDebug(bool on);
bool noiseMakerDebug();
/// At most `kSoundTraceCharacters`, oldest line first.
inline constexpr size_t kSoundTraceCharacters = 1024;
const std::string& soundEventTrace();
inline constexpr size_t kTracedSoundPoses = 5;
/// Newest first.
const std::deque<Pose>& tracedSoundPoses();

/// Whether a `ScopedSoundSuppression` lives: then no event starts, and a slot keeps the sound that it holds.
bool soundSuppressed();

/// Mutes the events that would start while it lives, such as those of the steps of a larger command.
class ScopedSoundSuppression {
public:
    ScopedSoundSuppression();
    ScopedSoundSuppression(const ScopedSoundSuppression&) = delete;
    ScopedSoundSuppression& operator=(const ScopedSoundSuppression&) = delete;
    ~ScopedSoundSuppression();
};

/// Gives the sound events a device while it lives. A machine without sound is normal: it is logged, and stays silent.
class AudioSession {
public:
    /// `output`, with the device's name for a Named one, is the default device, to which the session returns when no
    /// other is asked for.
    explicit AudioSession(AudioDevice::Output output = AudioDevice::Output::Speakers, std::string deviceName = {});
    ~AudioSession();

    /// Null when there is no sound.
    AudioDevice* device() const { return m_device.get(); }

    /// Moves the output to the playback device of that name, or to the default one for none or an empty name. A name
    /// that no device has, or a system that cannot list its devices, leaves the output where it is. Sounds playing
    /// when the output moves end. Does nothing when the session never started.
    void selectOutput(const std::optional<std::string>& deviceName);

private:
    void reopen(AudioDevice::Output output, const std::string& name = {});

    AudioDevice::Output m_defaultOutput;
    std::string m_defaultName;
    bool m_started = false;
    std::unique_ptr<AudioDevice> m_device;
};

} // namespace morvane
