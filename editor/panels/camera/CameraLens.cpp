/*
 * Draws the lens and aspect controls anew on each call, with widgets that write straight into the
 * caller's values. guiCameraLens shows the projection switch through orthoPersp, then the field of
 * view, whose text _FormatFovDegrees writes and reads, then depth of field. It unpacks the camera
 * type and the sign of the focus distance into local switches and packs them back at its end, so
 * the config is consistent only once it returns. guiAspectRatio works apart from these, on a size
 * and a preset index that the caller keeps.
 */
#include "editor/panels/camera/CameraLens.h"

#include <cmath>
#include <utility>

#include "editor/input/InteractionArbiter.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Assert.h"
#include "engine/core/LocalizedNumbers.h"
#include "engine/math/Scalar.h"
#include "ui/units/FormatFloat.h"
#include "ui/units/NumberText.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiAlerter.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

/// Vertical fields of view, in degrees.
constexpr float kLeastFov = 6.87f, kMostFov = 120;
constexpr float kOrthographicNearLowest = -10;
constexpr float kMostBlur = 0.1f;
/// A camera's aspect matches a preset this closely.
constexpr float kAspectTolerance = 0.01f;

/// "5 : 4", or "4 : 5" upright; a fractional part shows one decimal.
LocString presetLabel(const AspectPreset& preset, bool landscape) {
    const auto part = [](float value) {
        return formatFloatLocalized(value, value == std::floor(value) ? 0 : 1, false);
    };
    const std::string wide = part(preset.width), high = part(preset.height);
    return LocId::literal(landscape ? fmt::format("{} : {}", wide, high) : fmt::format("{} : {}", high, wide));
}

float ratioOf(const AspectPreset& preset, bool landscape) {
    return landscape ? preset.width / preset.height : preset.height / preset.width;
}

} // namespace

// The focal length is half the sensor's width over the tangent of half the angle: 90° gives 18 /
// 1, shown as "90° / 18 mm". It is computed from the unrounded angle; rounding touches the text
// alone.
LocString _FormatFovDegrees::format(float degrees) const {
    const float shown = scaled ? degrees * scale : degrees;
    const float focalLength = kSensorWidth * 0.5f / std::tan(toRadians(shown) * 0.5f);
    return LocId::literal(fmt::format("{}° / {} mm", formatFloatLocalized(std::round(shown), 0),
                                      formatFloatLocalized(std::round(focalLength), 0)));
}

// Does not clamp: a typed value outside the slider's range is returned as it is.
float _FormatFovDegrees::parse(std::string_view text) const {
    const std::optional<Quantity> typed =
        parseNumberWithUnit(text, std::nullopt, Punctuation::FromSetting, ScaledUnit{zgui::Unit::Degree});
    if (!typed) return kUnreadable;
    float degrees;
    switch (infoOf(typed->unit.unit).dimension) {
        case Dimension::Length: {
            // Converted to millimetres first, to match the sensor's sides, so "5 cm" and "50 mm"
            // read alike.
            const float focalLength = typed->in({zgui::Unit::Metre, Prefix::Milli});
            const float frame = scaled ? kSensorWidth : kSensorHeight;
            // The inverse of the tangent formula in format: across the width of 36, 18 mm gives 2
            // * atan(1) = 90°, and 50 mm about 39.6°.
            degrees = toDegrees(2 * std::atan(frame * 0.5f / focalLength));
            break;
        }
        case Dimension::Angle: degrees = typed->in({zgui::Unit::Degree}); break;
        default: return kUnreadable;
    }
    // Takes out the factor that format multiplies by, so the result is again an angle as stored.
    return scaled ? degrees / scale : degrees;
}

// The near plane is addressed through the class, as no config is passed in, and moving its slider
// does not count in the result.
bool orthoPersp(bool& perspective) {
    const auto row = gui().add(Row{.compact = true});
    const bool toggled =
        gui().add(Switch{.label = "Setting.Camera.Perspective", .value = &perspective, .stretchy = true});
    gui().add(Spacer{});
    // Read after the switch is drawn, so a flip in this frame already enables or disables the
    // button.
    const bool orthographic = !perspective;
    gui().add(ActionButton{.icon = SvgIcon::Settings,
                           .quiet = true,
                           .zone = {.enabled = orthographic,
                                    .size = Size::Small,
                                    .popover = Popover{.content =
                                                           [orthographic] {
                                                               // The popover can still be open when the switch goes
                                                               // to perspective; its content is then empty.
                                                               if (!orthographic) return;
                                                               gui().add(
                                                                   Slider{.label = "Setting.Camera.Near",
                                                                          .value = &CameraConfig::orthographicNear,
                                                                          .min = kOrthographicNearLowest,
                                                                          .max = 0});
                                                           },
                                                       .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
    return toggled;
}

bool guiCameraLens(CameraConfig& config, bool captureControls) {
    bool perspective = config.camType == CameraType::Perspective;
    bool changed = orthoPersp(perspective);

    // One instance serves every call, and the slider is given its address. Both fields are
    // therefore set again before each use, or one camera would be shown with another's scale.
    static _FormatFovDegrees fovFormat;
    fovFormat.scaled = true;
    fovFormat.scale = config.aspect != 0 ? 1.f : 0.f;
    // Joined with |= and not ||, which would skip drawing the slider whenever the projection had
    // just changed.
    changed |= gui()
                   .add(Slider{.label = "Setting.Camera.FOV",
                               .value = &config.fov,
                               .min = kLeastFov,
                               .max = kMostFov,
                               .formatter = &fovFormat,
                               .editFormatter = &formatDegrees,
                               .parser = &fovFormat,
                               .zone = {.enabled = perspective}}
                            .setTooltip(Tooltip{.title = "Setting.Camera.FOVX.Tooltip"}))
                   .triggered;

    bool depthOfField = config.hasDepthOfField();
    if (captureControls) {
        // Sampling a focus means to focus.
        const bool sampling = g_arbiter && g_arbiter->isRunning(Interaction::DepthSample);
        // Done before the switch is drawn, so it already shows as on. Switching it off while the
        // sampling still runs does not last: the next call turns it on again.
        if (sampling && !depthOfField) depthOfField = changed = true;
        changed |= gui().add(Switch{
            .label = "Setting.Camera.DoF", .value = &depthOfField, .stretchy = true, .zone = {.enabled = perspective}}
                                 .setTooltip(Tooltip{.title = "Setting.DepthOfField.Tooltip"}));
        // The field reads a bare number in the unit that it showed last, for the whole run.
        static const FormatAndParseFloatWithRetainedVariableMetricUnit blurLength;
        changed |= gui()
                       .add(Slider{.label = "Setting.Camera.BlurAmount",
                                   .value = &config.focusBlur,
                                   .min = 0,
                                   .max = kMostBlur,
                                   .formatter = &blurLength,
                                   .editFormatter = &blurLength,
                                   .parser = &blurLength,
                                   .zone = {.enabled = perspective && depthOfField}}
                                .setTooltip(Tooltip{.title = "Setting.BlurAmount.Tooltip"}))
                       .triggered;
        // Only sends the signal; the sampled point arrives in later frames through
        // lastDepthSample.
        gui().add(ActionButton{.icon = SvgIcon::CameraFocus,
                               .label = "Setting.Camera.FocusTarget",
                               .signal = SignalPayload{Signal::DepthSample},
                               .stretchy = true,
                               .zone = {.enabled = perspective && depthOfField && !sampling}}
                      .setTooltip(Tooltip{.title = "Render.Output.FocusTargetTip",
                                          .shortcut = SignalPayload{Signal::DepthSample}}));
        // The focus follows the surface under the pointer until the press that ends the sampling.
        if (const DepthSample& sample = lastDepthSample(); sampling) {
            // Compared without the sign, which says only whether depth of field is on. A resting
            // pointer thus reports no change, which matters because _guiCamera writes the camera
            // each time this function returns true.
            const bool moved = std::abs(config.focusDistance) != sample.distance || !config.hasFocusTarget ||
                               config.focusTarget != sample.point;
            config.focusDistance = sample.distance;
            config.hasFocusTarget = true;
            config.focusTarget = sample.point;
            changed |= moved;
        }
    }
    // The sign carries the switch, so the distance survives turning depth of field off and on.
    config.focusDistance = depthOfField ? std::abs(config.focusDistance) : -std::abs(config.focusDistance);
    config.camType = perspective ? CameraType::Perspective : CameraType::Orthographic;
    return changed;
}

float guiAspectRatio(bool enabled, uint32_t& width, uint32_t& height, int& preset, bool* userChose) {
    static GuiAlerter::Id alert;
    // Guards the division below. No control is drawn, and `userChose` is not written, so the
    // caller's initial value stands, as the false in _guiCamera does.
    if (width == 0 || height == 0) {
        GuiAlerter::instance().alert(alert, ToastVariant::Negative, "Error.CameraAspectRatio");
        preset = 0;
        return 1;
    }
    // A square picture counts as landscape.
    bool landscape = width >= height;
    const float current = float(width) / float(height);
    std::array<LocString, kAspectPresets.size()> labels;
    for (size_t index = 0; index < kAspectPresets.size(); ++index) {
        labels[index] = presetLabel(kAspectPresets[index], landscape);
        // The first match ends the search, since `preset` is then no longer -1. A size of 1366 by
        // 768 has the ratio 1.7786, within 0.01 of 16 : 9, and gives index 7.
        if (preset == -1 && std::abs(ratioOf(kAspectPresets[index], landscape) - current) < kAspectTolerance)
            preset = int(index);
    }
    // A size that matches nothing shows as 1 : 1 but keeps its sides. The returned aspect can then
    // differ from the picture's own, so a caller needs `userChose` to tell a choice from a mere
    // display.
    if (preset == -1) preset = 0;
    if (!MORVANE_VERIFY(preset >= 0 && size_t(preset) < kAspectPresets.size(), "Invalid aspectPreset {}", preset))
        preset = 0;

    // Taken after the search, so a preset that was found from the size is not mistaken for a new
    // choice and does not change the width.
    const int before = preset;
    bool turned = false, picked = false;
    {
        const auto row = gui().add(Row{});
        gui().add(Body{.label = "Render.Output.Aspect", .zone = {.enabled = enabled, .size = Size::XSmall}});
        int32_t chosen = preset;
        picked = gui().add(
            Picker{.value = &chosen, .labels = labels, .quiet = true, .stretchy = true, .zone = {.enabled = enabled}});
        preset = chosen;
        turned = gui().add(ActionButton{.icon = SvgIcon::RotateRight, .quiet = true, .zone = {.enabled = enabled}});
    }
    if (turned) {
        // Tested before the swap, so it gives the orientation after it: 1920 by 1080 yields false
        // and becomes 1080 by 1920. The aspect and the width below then use the new orientation.
        landscape = width < height;
        std::swap(width, height);
    }
    const AspectPreset& chosen = kAspectPresets[size_t(preset)];
    const float aspect = ratioOf(chosen, landscape);
    // Multiplied before it is divided: a rounded ratio would make some exact widths one more, as 243 for 11 : 8.5 at
    // 187 high.
    if (preset != before) {
        // The orientation decides which side of the preset runs along the width: 16 : 9 at 1080
        // high gives 1920 wide, and upright at 1920 high gives 1080.
        const auto [along, across] =
            landscape ? std::pair(chosen.width, chosen.height) : std::pair(chosen.height, chosen.width);
        // Rounding up keeps the width at 1 or more: 4 : 3 at 100 high gives 133.3, so 134.
        width = uint32_t(std::ceil(double(height) * along / across));
    }
    // Turning counts as a choice even though the preset stays the same.
    if (userChose) *userChose = picked || turned;
    return aspect;
}

} // namespace zq
