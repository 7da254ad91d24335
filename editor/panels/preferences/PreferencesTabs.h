#pragma once

#include "engine/core/LocId.h"
#include "engine/reflect/Property.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/value/Slider.h"

// The content of the Preferences dialog's tabs. Each control edits its setting at once; the dialog takes the changes
// back on Cancel.

namespace zq {

class LanguageChoiceList;

/// A title in the large size, followed by a divider to the end of the row when asked.
void _guiSectionHeader(LocString title, bool withDivider);

/// The slider changes nothing while it is dragged; on release, and when a value is typed, it gives `signal` the scale
/// in whole percent. `drag` holds the value between the frames of a drag.
void _guiUiScaleSlider(const DeclaredProperty<float>& scale, Signal signal, zgui::PendingFloat& drag, zgui::ZoneId id);

/// The dominant hand, Left or Right. While the user works in the headset with a stylus in the dominant hand, the stylus
/// decides, and both buttons are disabled.
void _guiHandednessRow();
/// Language and theme; the sound and scale of the desktop and of the headset's interface, the number punctuation, the
/// handedness, the controllers' tooltips, and touch input.
void _guiGeneralTab(LanguageChoiceList* languages);
/// The headset's settings: handedness, passthrough, the scene's orientation, the window's letterbox, haptics, the
/// controllers' tuning, the palm-anchored interface, and VR itself.
void _guiSpatialTab();
/// How the scene and its grid are drawn, and the desktop's frame rate.
void _guiEditorTab();
/// The desktop's frame-rate limit: a box that turns it on, and while it is on a slider for the rate, from 10 to 240
/// frames a second. Ticking the box again brings back the rate that the slider showed last, or 120 at first. A side
/// label puts the slider's track of `trackWidth` beside it; a narrow panel puts the label above the track.
void guiFrameRateLimit(zgui::Slider::LabelStyle labelStyle, float trackWidth = 0);
/// The consent to share usage data, read at the next start.
void _guiTroubleshootTab();
/// Features still being tried out, the raising method, and the developer mode where the build offers it.
void _guiExperimentalTab();

} // namespace zq
