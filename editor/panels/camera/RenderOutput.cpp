/*
 * Draws the output settings of a still picture, keeps its size within limits, and renders it to a
 * file or the clipboard. In each pass customResolution() brings the stored size into range and
 * copies it to m_settings, which the size lines, the refusal check and takeStill() then read, so
 * it has to run first. takeStill() makes its checks before it starts a render, and continueStill()
 * carries the result through log, analytics, clipboard and refusal text. The progress object is
 * shared with the render and the refusal text with the continuation, so neither needs the section
 * to stay alive.
 */
#include "editor/panels/camera/RenderOutput.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/camera/CameraLens.h"
#include "editor/settings/ViewSettings.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/image/ImageFile.h"
#include "engine/platform/NativeClipboard.h"
#include "engine/render/SceneGraph.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/RaytraceSnapshotImages.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

constexpr int32_t kMinOutputSide = 100;
constexpr int32_t kMaxOutputSide = 5000;
constexpr float kFieldWidth = 40;

/// The digits of a field; text that is not a number gives 0.
int32_t fieldNumber(const std::string& text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars reports success when it stops at a stray character, so
    // "12a" would otherwise read as 12. A number too large for the type gives 0 as well, while a
    // minus sign is accepted; the callers' clamp deals with such values.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

/// One dimension: its label over its field. Gives what the field holds, and tells whether it is being typed into.
int32_t dimensionField(const LocId& label, std::string& text, int32_t value, bool enabled, bool& typing) {
    const auto column = zgui::gui().add(Col{.spacing = 4});
    zgui::gui().add(Body{.label = label, .zone = {.enabled = enabled, .size = Size::XSmall}});
    const TextInputResult field = zgui::gui().add(TextInput{.text = LocString::format("Zq.SmallInt_s", value),
                                                            .horizontal = Align::End,
                                                            .stretchy = true,
                                                            .numeric = true,
                                                            .zone = {.enabled = enabled, .width = kFieldWidth}});
    // Adds to the flag instead of setting it, so the second field does not wipe out what the first
    // one reported.
    typing |= field.editing;
    // An idle field gives back the value passed in, which the caller reads as no change. The text
    // counts while it is being edited and also in the pass in which the field closes, so the last
    // digits are not lost.
    if (!field.editing && !field.closed) return value;
    text = field.text;
    return fieldNumber(text);
}

std::string twoDigits(int value) {
    return fmt::format("{:02d}", value);
}

/// The proposed name of a still: the document's, or the untitled one, and the local time.
std::string proposedStillName(const Editor& editor) {
    const EditorDocumentId& id = editor.documentId();
    const std::string base = id.type == EditorDocumentId::Type::Titled && id.titledPath
                                 ? id.titledPath->stem()
                                 : std::string(LocId("FileBrowser.Untitled").text());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The year is counted from 1900 and the months from 0, hence the two additions; the padding
    // keeps names in time order when they are sorted as text.
    const std::string suffix =
        LocId::format("FileBrowser.DateSuffix_ssssss", fmt::format("{:04d}", local.tm_year + 1900),
                      twoDigits(local.tm_mon + 1), twoDigits(local.tm_mday), twoDigits(local.tm_hour),
                      twoDigits(local.tm_min), twoDigits(local.tm_sec))
            .text();
    return base + suffix;
}

/// A new file in the temporary folder for a clipboard still, named "copytoclip-", eight hexadecimal digits and ".bmp";
/// the renderer is given its path without the extension.
std::optional<Path> clipboardStillPath() {
    const std::optional<Path> file = Path::createTempFile("copytoclip-", ".bmp");
    return file ? std::optional(file->withExtension("")) : std::nullopt;
}

/// The BMP still onto the clipboard, as PNG and as the BMP itself. A file that holds no picture is noted in the log.
Result copyImageFileToClipboard(const Path& bmp) {
    const std::optional<std::string> file = bmp.readAll();
    // The span borrows the string's memory, so the string has to live until the clipboard call
    // below. An unreadable file gives an empty span and takes the same failure path, where the
    // reason tells the two cases apart.
    const auto bytes = file ? std::as_bytes(std::span(file->data(), file->size())) : std::span<const std::byte>();
    const morvane::Image image = decodeImage(bytes);
    if (image.empty()) {
        const char* reason = file ? "The file holds no picture:" : "The file cannot be read:";
        logInfo("{} {}", reason, bmp.toString());
        return Result::internalErrorFmt("{} {}", reason, bmp);
    }
    TRY_ASSIGN(const auto png, encodePng(image));
    // The call reports failure through its text: anything but an empty string becomes the error of
    // the still.
    if (const std::string failure = offerClipboardImage(png, bytes); !failure.empty())
        return Result::internalError(failure);
    return Result::success();
}

} // namespace

// Each side is limited on its own to 100 to 5000, both included, so the proportions can change:
// 6000 by 3000 becomes 5000 by 3000.
Vec2i clampedOutputResolution(Vec2i resolution) {
    return {std::clamp(resolution.x, kMinOutputSide, kMaxOutputSide),
            std::clamp(resolution.y, kMinOutputSide, kMaxOutputSide)};
}

namespace {
// A plain global without a lock, so publishing and reading have to happen on the same thread.
CustomRenderSize gCustomRenderSize;
}

// Gives a reference to the shared value, so a caller that keeps it sees later publications; copy
// it to hold on to one size.
const CustomRenderSize& customRenderSize() {
    return gCustomRenderSize;
}

void publishCustomRenderSize(const CustomRenderSize& published) {
    gCustomRenderSize = published;
}

// The side that differs from the shown one leads and the other follows from the aspect, with
// fractions cut off. At aspect 1.5 and 1200 by 800 shown, a typed width of 900 gives 900 by 600,
// and a typed height of 600 gives the same. If both differ, the width wins and the typed height is
// discarded. The result is not limited yet, and the aspect must not be zero.
Vec2i askedOutputResolution(Vec2i shown, Vec2i typed, float aspect) {
    Vec2i result = typed;
    if (typed.x != shown.x)
        result.y = static_cast<int32_t>(static_cast<float>(typed.x) / aspect);
    else if (typed.y != shown.y)
        result.x = static_cast<int32_t>(static_cast<float>(typed.y) * aspect);
    return result;
}

// The limits apply after the aspect, so they can break it: at aspect 2, a width of 8000 typed over
// 4000 asks for 8000 by 4000 and gives 5000 by 4000.
Vec2i typedOutputResolution(Vec2i shown, Vec2i typed, float aspect) {
    return clampedOutputResolution(askedOutputResolution(shown, typed, aspect));
}

StillSizeLines stillSizeLines(Vec2i rendered, std::optional<Vec2i> asked, const GpuCapabilities* device) {
    StillSizeLines lines;
    lines.size = asked ? LocId::format("Render.Output.StillClamped_iiii", asked->x, asked->y, rendered.x, rendered.y)
                       : LocId::format("Render.Output.StillSize_ii", rendered.x, rendered.y);
    // Without a device there is no memory estimate, so the device line stays empty.
    if (!device) return lines;
    const auto width = static_cast<uint32_t>(rendered.x), height = static_cast<uint32_t>(rendered.y);
    // The shift turns bytes into mebibytes and rounds down: 3,500,000 bytes show as 3.
    const uint64_t mebibytes = raytraceStillBytes(width, height) >> 20;
    lines.tooLarge = !raytraceStillFits(*device, width, height);
    lines.device =
        LocId::format(lines.tooLarge ? "Render.Output.StillTooLarge_i" : "Render.Output.StillFits_i", mebibytes);
    return lines;
}

LocString stillTimeLeft(double elapsedSeconds, float done) {
    constexpr double kSecondsShownUpTo = 90;
    // Keeps the division below away from zero. The caller leaves out the line when the text is
    // empty.
    if (done <= 0 || done >= 1) return {};
    // Assumes that the rest goes at the pace so far. After 30 seconds at 0.5 this gives 30
    // seconds; at 0.25 it gives 90, which is no longer below the limit and shows as 2 minutes,
    // since 1.5 is rounded up.
    const double left = elapsedSeconds * (1 - done) / done;
    if (left < kSecondsShownUpTo)
        return LocId::format("Render.Output.SecondsLeft_i", static_cast<int>(std::ceil(left)));
    return LocId::format("Render.Output.MinutesLeft_i", static_cast<int>(std::ceil(left / 60)));
}

// An aborted still is not an error: the user may have cancelled it, so nothing is logged.
void logStillOutcome(const Result& result) {
    if (!result.ok() && !result.isAborted()) logSevere("Error saving screenshot: {}", result.error().text());
}

namespace {

// Null while there is no renderer or it has no device. The size line is then shown without a
// memory estimate.
const GpuCapabilities* stillDevice() {
    const SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    return renderer && renderer->device() ? &renderer->device()->capabilities() : nullptr;
}

} // namespace

// An empty function is replaced by the default source, so m_device can be called without a check.
// What it returns may still be null.
RenderOutputSection::RenderOutputSection(std::function<const GpuCapabilities*()> device)
    : m_device(device ? std::move(device) : stillDevice) {}
RenderOutputSection::~RenderOutputSection() {
    // Asks the render to stop but does not wait for it. The continuations hold their own shared
    // objects and do not capture the section.
    if (m_progress) m_progress->cancel = true;
}

void RenderOutputSection::customResolution(const GuiAccessibleState& state) {
    // The resolution setting is clamped, and written back when that changed it.
    const Vec2i stored = settings::renderOutputResolution.get();
    const Vec2i resolution = clampedOutputResolution(stored);
    if (resolution != stored) {
        settings::renderOutputResolution.set(resolution);
        // Keeps the size from before the limits, so stillSize() can name both. A stored 8000 by
        // 4000 is written back as 5000 by 4000 while 8000 by 4000 is remembered here.
        m_asked = stored;
    }
    // A size set elsewhere is no longer the one that was asked for.
    if (m_asked && clampedOutputResolution(*m_asked) != resolution) m_asked.reset();
    // These are the sizes a still is taken with. A size typed further down goes to the setting and
    // reaches these members on the next pass.
    m_settings.width = resolution.x;
    m_settings.height = resolution.y;
    bool use = settings::useCustomRenderResolution.get();
    // Capture mode switches the size on and off; elsewhere, as in the headset, the block only shows it.
    if (state.mode == AppMode::Capture)
        zgui::gui().add(Switch{.label = "Render.Output.UseCustomResolution", .value = &use, .stretchy = true});
    // Written only when the switch was moved, so drawing the block does not touch the setting.
    if (use != settings::useCustomRenderResolution.get()) settings::useCustomRenderResolution.set(use);

    auto width = static_cast<uint32_t>(resolution.x);
    auto height = static_cast<uint32_t>(resolution.y);
    const float aspect = guiAspectRatio(use, width, height, m_aspectPreset);
    const Vec2i preset(static_cast<int32_t>(width), static_cast<int32_t>(height));
    Vec2i typed;
    // The fields only ever add to this flag, so it is cleared before they are drawn.
    m_typingSide = false;
    {
        const auto row = zgui::gui().add(Row{.spacing = 8, .alignV = Align::End});
        typed.x = dimensionField("Render.Output.Width", m_widthText, preset.x, use, m_typingSide);
        typed.y = dimensionField("Render.Output.Height", m_heightText, preset.y, use, m_typingSide);
    }
    if (typed != preset) {
        const Vec2i asked = askedOutputResolution(preset, typed, aspect);
        const Vec2i next = clampedOutputResolution(asked);
        // Remembered only when the limits changed the request. At aspect 2, a width of 6000 typed
        // over 4000 asks for 6000 by 3000; 5000 by 3000 is stored and the asked size is kept for
        // the size line.
        m_asked = asked != next ? std::optional(asked) : std::nullopt;
        if (next != resolution) settings::renderOutputResolution.set(next);
    }
    // Publishes the size this pass began with, the same one as in m_settings, together with the
    // state the switch has now.
    publishCustomRenderSize({.size = resolution, .use = use});
}

void RenderOutputSection::stillSize() {
    // The first digits of a side are no size to speak of.
    if (m_typingSide) return;
    // takeStill() refuses by the same function and the same inputs, so the verdict shown here
    // agrees with what the buttons do.
    const StillSizeLines lines = stillSizeLines({m_settings.width, m_settings.height}, m_asked, m_device());
    const auto column = zgui::gui().add(Col{.spacing = 2});
    zgui::gui().add(Detail{.label = lines.size, .stretchy = true, .zone = {.overflow = Overflow::Wrap}});
    if (lines.device.empty()) return;
    zgui::gui().add(Detail{.label = lines.device,
                           .color = StateTokens::all(lines.tooLarge ? ColorToken::negative_content_default
                                                                    : ColorToken::neutral_subdued_content_default),
                           .stretchy = true,
                           .zone = {.overflow = Overflow::Wrap}});
}

void RenderOutputSection::gui(const GuiAccessibleState& state) {
    zgui::gui().add(Heading{.label = "Render.Output.Heading", .zone = {.size = Size::XXSmall}});
    customResolution(state);
    // A still refused for its size is refused no longer once the size is another.
    if (m_refusedSize && *m_refusedSize != Vec2i(m_settings.width, m_settings.height)) {
        // A new text object replaces the old one instead of being emptied, because an earlier
        // still's continuation may hold the old one; whatever that writes later no longer shows.
        m_refusal = std::make_shared<LocString>();
        m_refusedSize.reset();
    }
    stillSize();
    zgui::gui().add(
        NumericInput{.label = "Render.Output.Samples",
                     .value = &m_settings.sampleCount,
                     .min = kLeastStillSamples,
                     .max = kMostStillSamples,
                     .logarithmic = true,
                     .zone = {.enabled = !rendering(), .tooltip = Tooltip{.title = "Render.Output.SamplesTip"}}});
    // Holds the count in range whatever the control leaves behind. takeStill() casts it to an
    // unsigned type, where a negative count would become huge.
    m_settings.sampleCount = std::clamp(m_settings.sampleCount, kLeastStillSamples, kMostStillSamples);
    zgui::gui().add(Switch{.label = "Render.Output.Alpha",
                           .value = &m_settings.alpha,
                           .stretchy = true,
                           .zone = {.tooltip = Tooltip{.title = "Render.Output.AlphaTip"}}});
    zgui::gui().add(Switch{.label = "Render.Output.Depth",
                           .value = &m_settings.depth,
                           .stretchy = true,
                           .zone = {.tooltip = Tooltip{.title = "Render.Output.DepthTip"}}});

    const auto column = zgui::gui().add(Col{.spacing = 12});
    zgui::gui().add(Divider{});
    // While a still is running, this branch returns before the save and clipboard buttons are
    // drawn. A second still started here would replace m_progress and m_still, and the first could
    // no longer be cancelled from the panel.
    if (rendering()) {
        const auto row = zgui::gui().add(Row{.spacing = 8});
        const float done = m_progress ? m_progress->done.load() : 0.0f;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stillStarted).count();
        {
            const auto lines = zgui::gui().add(Col{.spacing = 2});
            // The cast cuts off fractions, so 0.256 shows as 25 and 100 appears only once the
            // render reports 1.
            zgui::gui().add(Body{.label = LocId::format("Render.Output.Progress_i", static_cast<int>(done * 100.0f)),
                                 .stretchy = true});
            if (const LocString left = stillTimeLeft(elapsed, done); !left.empty())
                zgui::gui().add(Detail{.label = left});
        }
        // Sets a flag that the render shares. The progress row stays until the still has actually
        // ended.
        if (zgui::gui().add(Button{.label = "Render.Output.Cancel", .variant = Button::Variant::Secondary}))
            m_progress->cancel = true;
        return;
    }
    {
        const auto row = zgui::gui().add(Row{.spacing = 8});
        if (zgui::gui().add(Button{.icon = SvgIcon::ClipboardPaste,
                                   .variant = Button::Variant::Secondary,
                                   .style = Button::Style::Outline,
                                   .stretchy = true,
                                   .zone = {.tooltip = Tooltip{.title = "Render.Output.ClipboardPaste"}}}))
            takeStill(state, Destination::Clipboard);
        if (zgui::gui().add(Button{.icon = SvgIcon::CaptureTypeImage,
                                   .label = "Render.Output.Save",
                                   .variant = Button::Variant::Accent,
                                   .stretchy = true,
                                   .zone = {.tooltip = Tooltip{.title = "Render.Output.SaveTip"}}}))
            takeStill(state, Destination::File);
    }
    // Holds either the refusal for size from takeStill() or the error of the last still that
    // failed.
    if (!m_refusal->empty())
        zgui::gui().add(Body{.label = *m_refusal,
                             .color = StateTokens::all(ColorToken::negative_content_default),
                             .stretchy = true,
                             .zone = {.overflow = Overflow::Wrap}});
}

// The format mirrors takeStill(), which renders a clipboard still as BMP and a file as PNG. The
// aspect is read from the config, so the caller has to set it to that of the output first.
analytics::Event stillEvent(const CameraConfig& config, int32_t width, int32_t height, bool toClipboard) {
    analytics::Event event("RENDERING", "CameraScreenshot", "start", "render");
    event.add("event.context_guid", std::optional<analytics::Uuid>(analytics::Uuid()), analytics::kDimensionsScope);
    event.add("x4r.to_clipboard", std::optional<bool>(toClipboard), analytics::kDimensionsScope);
    event.add("x4r.file_format", std::optional<std::string_view>(toClipboard ? "bmp" : "png"),
              analytics::kDimensionsScope);
    event.add("x4r.width", std::optional<int32_t>(width), analytics::kMeasuresScope);
    event.add("x4r.height", std::optional<int32_t>(height), analytics::kMeasuresScope);
    event.add("x4r.aspect", std::optional<float>(config.aspect), analytics::kMeasuresScope);
    event.add("x4r.fov", std::optional<float>(config.fov), analytics::kMeasuresScope);
    event.add("x4r.focus_blur", std::optional<float>(config.focusBlur), analytics::kMeasuresScope);
    event.add("x4r.camera_type",
              std::optional<std::string_view>(config.camType == CameraType::Orthographic ? "ortho" : "perspective"),
              analytics::kDimensionsScope);
    return event;
}

// The checks that can refuse or give up come before m_progress and m_still are replaced, so an
// early return starts nothing. The order also spares the user a file dialog for a still that is
// too large.
void RenderOutputSection::takeStill(const GuiAccessibleState& state, Destination destination) {
    if (!state.editor || !state.camera) return;
    Editor& editor = *state.editor;
    // A refusal shows under the buttons, before any file is asked for.
    m_refusal = std::make_shared<LocString>();
    m_refusedSize.reset();
    if (const StillSizeLines lines = stillSizeLines({m_settings.width, m_settings.height}, m_asked, m_device());
        lines.tooLarge) {
        *m_refusal = lines.device;
        // Remembered so that gui() can drop the refusal once the size changes. An error from a
        // failed render sets no size and therefore stays until the next attempt.
        m_refusedSize = Vec2i(m_settings.width, m_settings.height);
        return;
    }
    // The request further down reads its render settings from this instance.
    if (!SceneGraph::instance()) return;
    RaytraceSnapshotSettings snapshot{.sampleCount = static_cast<uint32_t>(m_settings.sampleCount),
                                      .width = static_cast<uint32_t>(m_settings.width),
                                      .height = static_cast<uint32_t>(m_settings.height),
                                      .writeAlbedo = false,
                                      .writeDepth = m_settings.depth,
                                      .writeNormal = false,
                                      .writeHdr = false,
                                      .alpha = m_settings.alpha,
                                      .png = true};
    std::optional<Path> clipboardFile;
    if (destination == Destination::Clipboard) {
        clipboardFile = clipboardStillPath();
        if (!clipboardFile) return;
        snapshot.path = *clipboardFile;
        snapshot.png = false;
        // The clipboard takes one picture, and continueStill() reads and deletes just the BMP, so
        // a depth file would be left behind in the temporary folder.
        snapshot.writeDepth = false;
    } else {
        const Path folder(PathRoot::UserAssetsDirectory, "Images");
        // Made before the dialog opens, so that the dialog has an existing folder to start in.
        if (!folder.isDirectory()) folder.createDirectory();
        const Path chosen = nativeSaveImageDialog(folder, proposedStillName(editor));
        // No valid path means there is nowhere to save, so the still is given up without a
        // message.
        if (!chosen.isValid()) return;
        // The extension is dropped, as it is for a clipboard still: "photo.png" is passed on as
        // "photo".
        snapshot.path = Path::external(chosen.parent().toString() + "/" + chosen.stem());
    }
    // The dialog asked about the picture; a companion of that name is not replaced unasked.
    for (const SnapshotFile& file : snapshotFiles(snapshot)) {
        // The main picture may exist already: the dialog has dealt with it, or, for the clipboard,
        // the temporary file was created under that name.
        if (file.image == SnapshotImage::Render || !file.path.exists()) continue;
        editor.hooks().showNegativeToast(LocId::format("Render.Output.SiblingExists_s", file.path.filename()));
        return;
    }

    CameraConfig config = state.camera->getCameraConfig();
    // The picture takes its proportions from the output size, not from the window. The casts
    // matter, since 1920 / 1080 in integers would be 1 instead of about 1.78. This changes a copy,
    // so the view keeps its own aspect.
    config.aspect = static_cast<float>(m_settings.width) / static_cast<float>(m_settings.height);
    auto event = std::make_shared<analytics::Event>(
        stillEvent(config, m_settings.width, m_settings.height, clipboardFile.has_value()));
    // Sent as it starts, and again with its outcome.
    analytics::sendAnalyticsEvent(*event);

    RaytraceSnapshotRequest request;
    request.frame = SceneGraph::instance()->renderSettings();
    request.frame.snapshot = true;
    request.frame.camera = state.camera->makeViewCamera(config);
    request.snapshot = snapshot;

    // Comes before the render is requested, so that pending sculpt changes are in the picture.
    editor.flushSculptUpdates();
    m_progress = std::make_shared<RaytraceStillProgress>();
    // gui() measures the elapsed time from here to estimate how long is left.
    m_stillStarted = std::chrono::steady_clock::now();
    m_still =
        continueStill(editor.renderRaytraceImage(std::move(request), m_progress), clipboardFile, event, m_refusal);
}

// Runs in up to three stages, each passing the result on: log and analytics on the main thread,
// the clipboard copy on the async executor, and the refusal text on the main thread again. Without
// a clipboard file the middle stage is skipped. The analytics outcome is that of the render, since
// it is sent before the copy.
Future<Result> continueStill(Future<Result> rendered, std::optional<Path> clipboardFile,
                             std::shared_ptr<analytics::Event> event, std::shared_ptr<LocString> refusal) {
    auto reported = std::move(rendered).via(mainThreadExecutor()).thenValue([event](Result result) {
        logStillOutcome(result);
        analytics::endAnalyticsEvent(*event, result);
        return result;
    });
    // Decoding and encoding a large still takes long enough to stall the frames.
    auto copied = clipboardFile ? std::move(reported)
                                      .via(asyncExecutor())
                                      .thenValue([bmp = clipboardFile->withExtension(".bmp")](Result result) {
                                          // A failed copy replaces the result, so it reaches the
                                          // refusal text like a failed render. Nothing is copied
                                          // when the render failed or was cancelled.
                                          if (result.ok()) result = copyImageFileToClipboard(bmp);
                                          // Deleted whatever the outcome, because the temporary
                                          // file was created before the render began and exists
                                          // even when the render wrote nothing.
                                          bmp.deleteFile();
                                          return result;
                                      })
                                : std::move(reported);
    // Back on the main thread because gui() reads this text there without a lock. The shared
    // pointer keeps the text alive even if the section has gone by then.
    return std::move(copied).via(mainThreadExecutor()).thenValue([refusal = std::move(refusal)](Result result) {
        if (!result.ok() && !result.isAborted()) *refusal = result.error();
        return result;
    });
}

} // namespace zq
