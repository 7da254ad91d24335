#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zq {

struct HapticProfile;

/// The "Haptics" developer window: the built-in profile set, the user's haptic strength, an editor for each profile
/// of the process-wide table, and the whole table copied to the clipboard as the lines that register it. Main thread.
void drawHapticProfileEditor();

/// One profile's collapsing editor. True when the user changed it.
bool drawHapticProfileRow(HapticProfile& profile);

/// The test bed's values, for the life of the process: a vibration to pulse on one output, and a text whose
/// characters are the samples of a PCM or an envelope test.
struct HapticTestbed {
    float amplitude = 1;
    /// In hertz; -1 leaves it to the runtime.
    float frequency = 300;
    float seconds = 0.1f;
    /// Of the outputs Left, Right, Left Trigger, Right Trigger, Left Thumb and Right Thumb.
    int output = 0;
    std::array<char, 100> buffer{"900100942942"};
};
HapticTestbed& hapticTestbed();
/// The hash of the haptic action of a test bed output; 0 for an item outside the list.
uint32_t hapticTestbedOutput(int item);
/// What the test bed's buttons play on its output, straight through the headset: neither the user's haptic strength
/// nor their haptics switch has a say. Each needs the headset.
void pulseHapticTestbed();
/// The buffer's '0' to '9' as PCM samples from -0.95 to 0.95, played over the duration.
void playHapticTestbedPcm();
/// The buffer's '0' to '9' as envelope amplitudes from 0 to 1, played over the duration.
void playHapticTestbedEnvelope();

/// Every profile of the table as a HAP, HAP2 or HAP_PULSE line, in the order of `hapticProfileNames`; a name without
/// a profile gets a default one first.
std::string hapticProfileTableText();

} // namespace zq
