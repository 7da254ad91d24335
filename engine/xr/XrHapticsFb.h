#pragma once

// The records of the controller haptics extensions XR_FB_haptic_amplitude_envelope and XR_FB_haptic_pcm, as the
// OpenXR registry gives them, where the installed headers are older than the extensions. Headers that have them
// declare them instead.

#include <openxr/openxr.h>

#ifndef XR_FB_haptic_amplitude_envelope
#define XR_FB_haptic_amplitude_envelope 1
#define XR_MAX_HAPTIC_AMPLITUDE_ENVELOPE_SAMPLES_FB 256u
inline constexpr XrStructureType XR_TYPE_HAPTIC_AMPLITUDE_ENVELOPE_VIBRATION_FB = XrStructureType(1000173001);
typedef struct XrHapticAmplitudeEnvelopeVibrationFB {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrDuration duration;
    uint32_t amplitudeCount;
    const float* amplitudes;
} XrHapticAmplitudeEnvelopeVibrationFB;
#endif

#ifndef XR_FB_haptic_pcm
#define XR_FB_haptic_pcm 1
#define XR_MAX_HAPTIC_PCM_BUFFER_SIZE_FB 4000u
inline constexpr XrStructureType XR_TYPE_HAPTIC_PCM_VIBRATION_FB = XrStructureType(1000209001);
typedef struct XrHapticPcmVibrationFB {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    uint32_t bufferSize;
    const float* buffer;
    float sampleRate;
    XrBool32 append;
    uint32_t* samplesConsumed;
} XrHapticPcmVibrationFB;
#endif
