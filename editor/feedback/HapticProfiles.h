#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

/// The controller output that a profile drives. Primary is the hand that holds the tool.
enum class hapticsSource : int32_t {
    Disabled = 0,
    Support = 1,
    Primary = 2,
    Support_Trigger = 3,
    Primary_Trigger = 4,
    Support_Thumb = 5,
    Primary_Thumb = 6,
};

/// How a sound event or a hook feels in the hand.
struct HapticProfile {
    hapticsSource source = hapticsSource::Disabled;
    /// 0 to 1.
    float amplitude = 0.5f;
    /// Seconds; 0 asks for the runtime's shortest pulse.
    float duration = 0;
    /// Hertz; negative leaves it to the runtime.
    float frequency = -1;
    /// When not empty, amplitudes spread over `duration`, and amplitude and frequency are not used.
    std::vector<float> envelope;
    std::string name;
};

/// The built-in sets of profiles.
enum class HapticProfileSet : int32_t { Basic = 1, Envelope = 2, Silent = 3 };

/// Where profiles are played: the headset's haptic actions by the hash of their names. Tests record them instead.
struct HapticOutput {
    std::function<void(uint32_t action, float amplitude, float seconds, float frequency)> vibrate;
    std::function<void(uint32_t action, std::span<const float> amplitudes, float seconds)> envelope;
};

/// The names of every profile, in the order in which the profile editor lists and exports them.
std::span<const std::string_view> hapticProfileNames();
/// "hapticsSource::Primary" and so on; "hapticsSource::Disabled" for a value outside the table.
std::string_view hapticsSourceName(hapticsSource source);
/// The name of the headset's output action that the source drives, for the handedness given.
std::string_view hapticActionName(hapticsSource source, bool leftHanded);

/// The process-wide table of profiles, keyed by the hash of their names. Main thread only.
HapticProfileSet hapticProfileSet();
void setHapticProfileSet(HapticProfileSet set);
/// Empties the table and fills it with the current set.
void buildHapticProfiles();
/// Replaces any profile of the same hash.
void registerHapticProfile(std::string name, hapticsSource source, float amplitude, float duration, float frequency,
                           std::vector<float> envelope);
/// Null when the name has no profile.
const HapticProfile* findHapticProfile(std::string_view name);

/// Plays the profile of a sound event or hook while the controllers are in use; a source other than Disabled
/// replaces the profile's own.
void triggerEventHaptics(std::string_view name, hapticsSource sourceOverride = hapticsSource::Disabled);
/// One frame of a looping hook, on the caller's output and at `scale` of its strength.
void triggerLoopHaptics(std::string_view name, hapticsSource source, float scale);
/// Plays a profile at the user's strength, when haptics are on.
void playHapticProfile(const HapticProfile& profile);
/// Appends the profile as a HAP, HAP2 or HAP_PULSE line, as the profile editor exports it.
void formatHapticProfileLine(std::string& out, const HapticProfile& profile);

/// Sends profiles to `output` instead of the headset while it lives.
class ScopedHapticOutput {
public:
    explicit ScopedHapticOutput(HapticOutput output);
    ~ScopedHapticOutput();
    ScopedHapticOutput(const ScopedHapticOutput&) = delete;
    ScopedHapticOutput& operator=(const ScopedHapticOutput&) = delete;

private:
    HapticOutput m_previous;
};

/// Makes every sound event fire its profile. The editor installs it once, after the audio.
void connectSoundEventHaptics();

} // namespace zq
