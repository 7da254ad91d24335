#pragma once

namespace morvane {

/// Where a value lies along the track of a slider that spreads it by `power`, from 0 at `minimum` to 1 at `maximum`:
/// the value at position t is minimum + (maximum - minimum) * t^power, so that a power above 1 gives the low end more
/// of the track. A value outside the range lies at the nearer end.
float powerSliderPosition(float value, float minimum, float maximum, float power);
float powerSliderValue(float position, float minimum, float maximum, float power);

/// A float slider on the track of `powerSliderPosition` that shows the value with `format`, a printf format of one
/// float. A value typed into it, after a Ctrl+click or from the keyboard, is taken as it is. Answers whether the value
/// changed. Inside an open Dear ImGui window.
bool imguiSliderFloatPower(const char* label, float* value, float minimum, float maximum, const char* format,
                           float power);

} // namespace morvane
