#pragma once

#include "engine/audio/AudioDevice.h"
#include "engine/core/NamedEnum.h"

// The application's sounds. Without an AudioSession they are silent. Main thread only.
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

/// Plays the sound to its end.
void playSoundEvent(SoundEvent event);

/// Hears of every event that starts, whether or not a device plays it, so that the controllers can feel it too.
using SoundEventObserver = void (*)(SoundEvent event);
void setSoundEventObserver(SoundEventObserver observer);

/// Plays the sound for as long as the result is kept.
[[nodiscard]] Sound startSoundEvent(SoundEvent event);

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
    explicit AudioSession(AudioDevice::Output output = AudioDevice::Output::Speakers);
    ~AudioSession();

    /// Null when there is no sound.
    AudioDevice* device() const { return m_device.get(); }

private:
    std::unique_ptr<AudioDevice> m_device;
};

} // namespace morvane
