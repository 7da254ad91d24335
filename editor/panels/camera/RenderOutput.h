#pragma once

#include <chrono>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/math/Vec.h"

namespace morvane {
struct GpuCapabilities;
struct RaytraceStillProgress;
} // namespace morvane

namespace morvane::analytics {
class Event;
}

namespace zq {

class Editor;
class OrbitCamera;
struct GuiAccessibleState;

/// What Capture mode's stills are and where they go.
struct RenderOutputSettings {
    /// The renderer adds the suffixes and the extension.
    Path outputFile{PathRoot::Scratch, "Images/raytrace"};
    /// Rays for each pixel, within `kLeastStillSamples` to `kMostStillSamples`.
    int32_t sampleCount = 1000;
    /// Copied from "renderMode.outputResolution" every frame.
    int32_t width = 100;
    int32_t height = 100;
    /// Writes the "_depth" image beside the picture.
    bool depth = false;
    /// A transparent background, in PNG files only.
    bool alpha = false;
    bool png = true;
};

inline constexpr int32_t kLeastStillSamples = 1, kMostStillSamples = 100'000;

/// Within 100 to 5000 pixels a side.
Vec2i clampedOutputResolution(Vec2i resolution);

/// What the section says of the still before it is taken: the size that renders, and the size asked for when the range
/// changed it; then the device memory that it takes, and whether the device holds it. Without a device the second line
/// is empty.
struct StillSizeLines {
    LocString size;
    LocString device;
    bool tooLarge = false;
};
StillSizeLines stillSizeLines(Vec2i rendered, std::optional<Vec2i> asked, const GpuCapabilities* device);

/// The size that the desktop view renders at, as the custom-resolution block last published it. Main thread.
struct CustomRenderSize {
    Vec2i size{0, 0};
    bool use = false;
};
const CustomRenderSize& customRenderSize();
void publishCustomRenderSize(const CustomRenderSize& published);

/// The width and height that typing into the fields asks for, from what they showed: a changed width sets the height by
/// the aspect, else a changed height sets the width.
Vec2i askedOutputResolution(Vec2i shown, Vec2i typed, float aspect);
/// The same, clamped.
Vec2i typedOutputResolution(Vec2i shown, Vec2i typed, float aspect);

/// How long a still that has done `done` (0 to 1) of its work in `elapsedSeconds` still takes, as the progress line
/// says it: "about 20 s left", "about 7 min left", or nothing before the first step is done.
LocString stillTimeLeft(double elapsedSeconds, float done);

/// Logs a still that failed; one that the user stopped is no fault.
void logStillOutcome(const Result& result);

struct CameraConfig;
/// The event that reports a still as it starts: where it goes, its size and the camera it is taken with, whose aspect
/// is already the still's.
analytics::Event stillEvent(const CameraConfig& config, int32_t width, int32_t height, bool toClipboard);

/// Carries a still on from its render: the outcome is logged and `event` ended on the main thread; a clipboard still's
/// BMP file, the one the render wrote at `clipboardFile`, is then offered to the clipboard from the async pool and
/// deleted. What failed, unless the user stopped it, is left in `refusal` on the main thread.
Future<Result> continueStill(Future<Result> rendered, std::optional<Path> clipboardFile,
                             std::shared_ptr<analytics::Event> event, std::shared_ptr<LocString> refusal);

/// The section of the viewport panel that takes ray-traced stills in Capture mode: their size, transparency and depth,
/// and the buttons that save one to a file or copy one to the clipboard. A still renders over many frames; the
/// section shows its progress and can stop it. Main thread.
class RenderOutputSection {
public:
    /// `device` names the device that stills render on, to tell which sizes it holds; the sculpt renderer's when empty.
    explicit RenderOutputSection(std::function<const GpuCapabilities*()> device = {});
    ~RenderOutputSection();

    void gui(const GuiAccessibleState& state);
    /// The custom-resolution block alone, as the panel shows it in VR too.
    void customResolution(const GuiAccessibleState& state);

    const RenderOutputSettings& settings() const { return m_settings; }
    bool rendering() const { return m_still.valid() && !m_still.isReady(); }

private:
    enum class Destination { File, Clipboard };

    void takeStill(const GuiAccessibleState& state, Destination destination);
    void stillSize();

    RenderOutputSettings m_settings;
    int m_aspectPreset = -1;
    /// A side's field was being typed into in the frame before.
    bool m_typingSide = false;
    std::string m_widthText;
    std::string m_heightText;
    /// What the fields last asked for, while the range keeps the setting from it.
    std::optional<Vec2i> m_asked;
    std::function<const GpuCapabilities*()> m_device;
    /// Why the last still was refused or failed, shown under its buttons until the next one starts.
    std::shared_ptr<LocString> m_refusal = std::make_shared<LocString>();
    /// The size that the device could not hold when the last still was asked for; its refusal lasts while the size
    /// does.
    std::optional<Vec2i> m_refusedSize;
    std::shared_ptr<RaytraceStillProgress> m_progress;
    std::chrono::steady_clock::time_point m_stillStarted;
    Future<Result> m_still;
};

} // namespace zq
