// What the random driver does in the headset: the wearer's head and hands, as the simulated headset's script gives
// them to the editor.

#include <algorithm>

#include <fmt/format.h>

#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiCore.h"
#include "editor/tools/Coordinator.h"
#include "engine/app/App.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrPoses.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "tests/app/RandomEditorDriver.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

using namespace zq;
using nlohmann::json;

constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
// The stylus has other input paths than the touch controller, so a hand's `stylus` decides both
// the profile and the paths that are written for it.
constexpr const char* kStylus = "/interaction_profiles/logitech/mx_ink_stylus_logitech";
/// The eyes are small: what the tests read of the room is its geometry, not its pixels.
constexpr uint32_t kEyeWidth = 160, kEyeHeight = 120;
/// The palette's hand, held out before the eyes and turned so that the palette faces them.
const Pose kSupportHand{normalize(quatFromAxisAngle({1, 0, 0}, 1.2f)), {0.16f, 0.42f, 0.02f}, 1};
/// The other hand rests low and to the right.
const Pose kRestingHand{Quat(), {0.2f, 0.3f, -0.3f}, 1};
/// A press aims from this far before what it presses, in metres: beyond the reach of a touch.
constexpr float kAimDistance = 0.25f;
/// More frames than the editor takes to read a change of the controllers or to bring the palette up.
constexpr int kLongestStep = 60;
/// More frames than a session takes to stop and start again.
constexpr int kFramesToComeBack = 600;
/// Of a stroke or a movement in the room, in metres each frame.
constexpr float kLargestReach = 0.03f;

// Poses here are in the engine's axes and the script's are in OpenXR's, so each goes through
// `toXrPose`. An `XrPosef` holds a position and an orientation only; nothing else of the engine's
// pose reaches the script.
json scriptPose(const Pose& engine) {
    const XrPosef pose = toXrPose(engine);
    return {{"position", {pose.position.x, pose.position.y, pose.position.z}},
            {"orientation", {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w}}};
}

// The part that the first script and each later one of `steer` share, so that the eyes' size and
// the extensions stay the same while the head and the hands change.
json baseScript() {
    return {{"reloadEachSync", true},
            {"recommendedWidth", kEyeWidth},
            {"recommendedHeight", kEyeHeight},
            {"extensions",
             {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_LOGITECH_mx_ink_stylus_interaction"}}};
}

/// The palette's and the room's surfaces of the last frame.
const std::vector<SpatialSurface>& surfaces() {
    // Asked for again after each frame by those that run frames, since a surface may have moved,
    // come or gone in between.
    return FormwellSystem::instance()->gui()->spatialSurfaces();
}

bool paletteOpen() {
    return std::ranges::any_of(surfaces(), [](const SpatialSurface& surface) {
        return surface.placement.kind == zgui::SpaceKind::SupportHand;
    });
}

} // namespace

// The hands are where `restingHands` puts them, both with touch controllers and with no inputs.
// `steer` replaces this by a whole script of its own.
json RandomEditorDriver::headsetScript() {
    json script = baseScript();
    script["head"] = scriptPose(Pose());
    script["hands"] = {{"left", {{"profile", kTouch}, {"grip", scriptPose(kSupportHand)}}},
                       {"right", {{"profile", kTouch}, {"grip", scriptPose(kRestingHand)}}}};
    return script;
}

// The order counts: index 0 is the left hand, which supports the palette, and index 1 the right
// one, which works. The rest of the driver indexes `m_hands` by it.
std::array<RandomEditorDriver::Hand, 2> RandomEditorDriver::restingHands() {
    return {Hand{kSupportHand}, Hand{kRestingHand}};
}

// Null means that this hand has no such control, and callers have to test for it. `left` makes no
// difference to the stylus.
const char* RandomEditorDriver::controlPath(Control control, bool left, bool stylus) {
    if (stylus) {
        switch (control) {
            case Control::Trigger: return "/input/tip_logitech/force";
            case Control::Squeeze: return "/input/cluster_middle_logitech/force";
            case Control::Lower: return "/input/cluster_front_logitech/click";
            case Control::Upper: return "/input/cluster_back_logitech/click";
            // The stylus has neither a thumbstick nor a menu button.
            default: return nullptr;
        }
    }
    switch (control) {
        case Control::Trigger: return "/input/trigger/value";
        case Control::Squeeze: return "/input/squeeze/value";
        case Control::Lower: return left ? "/input/x/click" : "/input/a/click";
        case Control::Upper: return left ? "/input/y/click" : "/input/b/click";
        case Control::StickClick: return "/input/thumbstick/click";
        case Control::StickTouch: return "/input/thumbstick/touch";
        case Control::StickX: return "/input/thumbstick/x";
        case Control::StickY: return "/input/thumbstick/y";
        // On the touch controllers, only the left one has a menu button.
        case Control::Menu: return left ? "/input/menu/click" : nullptr;
    }
    return nullptr;
}

// Actions in the headset

void RandomEditorDriver::strokeInTheRoom() {
    takeTheWorkToTheControllers();
    // Empty also when the layer has no bounds or is out of reach, so the log below goes by the
    // point that was found and not by the chance.
    const std::optional<Vec3> onLayer = chance(0.8) ? roomPointOnActiveLayer() : std::nullopt;
    const Vec3 start = onLayer.value_or(Vec3{0, 0.35f, 0} + randomOffset(0.1f));
    const ToolName tool = m_editor.core().coordinator() ? m_editor.core().coordinator()->currentToolName() : kNoTool;
    const int steps = uniform(1, 20);
    const bool supportHeld = chance(0.15);
    m_log.back() +=
        fmt::format(" with {}{} in {} steps{}{}", tool, m_hands[1].stylus ? " by the stylus" : "", steps,
                    onLayer ? " on the layer" : " in the air", supportHeld ? ", the support trigger held" : "");
    // The tip gets there before the trigger is pulled; otherwise the way to the start would be
    // part of the stroke.
    moveTipTo(start);
    if (supportHeld) m_hands[0].held[Control::Trigger] = 1;
    // Three times in ten the pull is partial, from 0.3 up to 1, so that pressures between none and
    // full are tried too.
    m_hands[1].held[Control::Trigger] = chance(0.3) ? float(uniform(30, 100)) / 100 : 1;
    steer(2);
    // Chosen once, so that the stroke has a course. Each step adds a wobble of a third of it: on
    // each axis the hand moves by at most 0.03 + 0.01 = 0.04 metres a frame.
    const Vec3 direction = randomOffset(kLargestReach);
    for (int step = 0; step < steps; ++step) {
        m_hands[1].grip.position += direction + randomOffset(kLargestReach / 3);
        steer();
    }
    // Read while the trigger is still held and again once it is let go, so the figure counts
    // strokes whose release left the stack higher. A stroke counts once, however far the stack
    // rose.
    const size_t before = document().undoStack().top();
    letGo();
    if (document().undoStack().top() > before) ++m_figures.headsetSteps;
}

void RandomEditorDriver::moveInTheRoom() {
    // The head looks about and steps, and the hands wander, holding nothing.
    const int frames = uniform(2, 12);
    const Vec3 step = randomOffset(0.02f);
    // The small upward part keeps the axis from being zero, which could not be normalized, when
    // all three random shares come out as 0. The angle is at most 0.05 radians and is applied
    // again in each frame: over 12 frames the head turns by up to 0.6.
    const Quat turn = quatFromAxisAngle(normalize(randomOffset(1) + Vec3{0, 0, 1e-3f}), float(uniform(-5, 5)) / 100);
    const bool head = chance(0.6);
    m_log.back() += fmt::format(" {}over {} frames", head ? "the head and the hands " : "the hands ", frames);
    for (int frame = 0; frame < frames; ++frame) {
        // Normalized each time, so that rounding does not build up over the many products.
        if (head) m_head = {normalize(turn * m_head.rotation), m_head.position + step, 1};
        for (Hand& hand : m_hands)
            hand.grip.position += randomOffset(kLargestReach);
        steer();
    }
    // The head stays near where it began, looking ahead: a wearer turns back to the work.
    if (length(m_head.position) > 0.5f || dot(m_head.rotation.rotate(Vec3::unitY()), Vec3::unitY()) < 0.5f) {
        m_log.back() += ", and turned back to the work";
        m_head = Pose();
        steer();
    }
}

void RandomEditorDriver::pressControllerButtons() {
    takeTheWorkToTheControllers();
    constexpr Control kButtons[] = {Control::Trigger, Control::Squeeze,    Control::Lower,
                                    Control::Upper,   Control::StickClick, Control::Menu};
    const int presses = uniform(1, 2);
    for (int press = 0; press < presses; ++press) {
        // Two presses may fall on the same control of the same hand, which then simply stays held
        // once. Presses on different controls are held together, as no frame runs between them.
        const size_t hand = size_t(uniform(0, 1));
        const Control control = kButtons[uniform(0, int(std::size(kButtons)) - 1)];
        const char* path = controlPath(control, hand == 0, m_hands[hand].stylus);
        // Drawn a control that this hand lacks, such as the menu button on the right. If no press
        // is left, the frames below still run with nothing held.
        if (!path) continue;
        m_log.back() += fmt::format("{} {} {}", press ? " and" : "", hand == 0 ? "left" : "right", path);
        m_hands[hand].held[control] = 1;
    }
    const int frames = uniform(1, 15);
    const bool moves = chance(0.5);
    if (moves) m_log.back() += ", moving";
    m_log.back() += fmt::format(", held {} frames", frames);
    for (int frame = 0; frame < frames; ++frame) {
        if (moves) m_hands[1].grip.position += randomOffset(kLargestReach);
        steer();
    }
    letGo();
}

void RandomEditorDriver::pushThumbstick() {
    takeTheWorkToTheControllers();
    const size_t hand = size_t(uniform(0, 1));
    // A stylus has no thumbstick to push. Nothing is held yet, so there is nothing to let go.
    if (m_hands[hand].stylus) return;
    const float x = float(uniform(-100, 100)) / 100, y = float(uniform(-100, 100)) / 100;
    const int frames = uniform(1, 20);
    m_log.back() += fmt::format(" {} to ({}, {}) for {} frames", hand == 0 ? "left" : "right", x, y, frames);
    // The touch goes out a frame before the tilt, as a thumb lands on the stick before it pushes,
    // and stays on while the stick is tilted.
    m_hands[hand].held[Control::StickTouch] = 1;
    steer();
    m_hands[hand].held[Control::StickX] = x;
    m_hands[hand].held[Control::StickY] = y;
    steer(frames);
    letGo();
}

void RandomEditorDriver::pressOnThePalette() {
    takeTheWorkToTheControllers();
    // The palette opens in the left hand while its button is held, and stands still once it is up.
    m_hands[0].grip = kSupportHand;
    m_hands[0].held[Control::Lower] = 1;
    std::optional<Pose> placed;
    // Ends early once two frames running show the palette at the same pose, since a target worked
    // out from a palette that still moves would be missed.
    for (int frame = 0; frame < kLongestStep; ++frame) {
        steer();
        const auto surface = std::ranges::find_if(surfaces(), [](const SpatialSurface& surface) {
            return surface.placement.kind == zgui::SpaceKind::SupportHand;
        });
        const std::optional<Pose> now =
            surface != surfaces().end() ? std::optional(surface->rugFromSurface) : std::nullopt;
        // `now` is tested first because two empty values compare equal: without it the loop would
        // end in the first frame, before the palette has come up.
        if (now && now == placed) break;
        placed = now;
    }
    if (!paletteOpen()) {
        m_log.back() += ", the palette did not open";
        letGo();
        return;
    }
    const int presses = uniform(1, 3);
    for (int press = 0; press < presses && !m_failure; ++press) {
        // Listed again for each press, as the one before may have changed what the palette shows.
        // The left button stays held through all of them, and the `letGo` at the end releases it.
        const std::vector<RoomTarget> targets = roomTargets(true);
        if (targets.empty()) break;
        pressInTheRoom(pick(targets));
    }
    letGo();
}

void RandomEditorDriver::pressOnARoomPanel() {
    takeTheWorkToTheControllers();
    const std::vector<RoomTarget> targets = roomTargets(false);
    // Not a failure: whether a surface is up in the room depends on what the earlier actions did.
    if (targets.empty()) {
        m_log.back() += ", none shown";
        return;
    }
    pressInTheRoom(pick(targets));
    letGo();
}

void RandomEditorDriver::grabTheScene() {
    takeTheWorkToTheControllers();
    const bool both = chance(0.5);
    m_log.back() += both ? " with both hands" : " with the right hand";
    m_hands[1].held[Control::Squeeze] = 1;
    if (both) m_hands[0].held[Control::Squeeze] = 1;
    // The squeeze is read before the hands move, so that the scene is taken hold of where they
    // are.
    steer(2);
    const int frames = uniform(2, 15);
    // Each hand keeps its own direction for the whole drag. With both held they therefore draw
    // apart, close in or turn about each other, and do not just move side by side.
    const Vec3 right = randomOffset(kLargestReach), left = randomOffset(kLargestReach);
    for (int frame = 0; frame < frames; ++frame) {
        m_hands[1].grip.position += right;
        if (both) m_hands[0].grip.position += left;
        steer();
    }
    letGo();
}

void RandomEditorDriver::takeOffTheHeadset() {
    // Sometimes with the trigger still held in a stroke, the headset is taken off: its session stops, and the
    // runtime starts another as it is put back on.
    if (chance(0.4)) beginAStrokeInTheRoom();
    // Only queued here; the `steer` that follows hands it to the runtime, with the trigger still
    // held if a stroke was begun.
    m_events.push_back({{"frame", 0}, {"type", "stopping"}});
    steer();
    // Cleared only after the stop has been sent, and before the wait, so that the headset comes
    // back with nothing pressed.
    m_hands[1].held.clear();
    if (!untilFocused()) return fail("the headset's session did not come back after the headset was put back on");
    letGo();
}

void RandomEditorDriver::mouseTakesOverMidStroke() {
    beginAStrokeInTheRoom();
    for (int step = uniform(1, 6); step > 0; --step) {
        m_hands[1].grip.position += randomOffset(kLargestReach);
        steer();
    }
    // The mouse moves while the trigger is still held, and sometimes clicks.
    const Vec2i from = anyPixel(), to = clamp(from + Vec2i{uniform(-40, 40), uniform(-40, 40)}, Vec2i{0, 0},
                                              m_editor.size() - Vec2i{1, 1});
    m_log.back() += fmt::format(", the mouse moved from ({}, {}) to ({}, {})", from.x, from.y, to.x, to.y);
    m_editor.user().moveTo(from);
    deliver();
    m_editor.user().moveTo(to);
    deliver();
    if (chance(0.3)) {
        m_log.back() += " and clicked";
        click(to);
    }
    // The trigger is still held in these frames, after the mouse has been at work; it is released
    // only by the `letGo` below.
    steer(uniform(1, 5));
    letGo();
    run();
}

void RandomEditorDriver::changePrimaryController() {
    Hand& primary = m_hands[1];
    // Turned over before the next `steer`, which writes the hand's profile and paths by this flag,
    // so that they agree with the event queued here.
    primary.stylus = !primary.stylus;
    m_log.back() += primary.stylus ? " to the stylus" : " to the controller";
    m_events.push_back(
        {{"frame", 0}, {"type", "profileChange"}, {"hand", "right"}, {"profile", primary.stylus ? kStylus : kTouch}});
    const XrInputType wanted = primary.stylus ? XrInputType::LogiPen : XrInputType::Touch;
    // The first `steer` sends the event; the others give the editor time to notice the new device.
    // Running out of frames is only logged, since a session that is away reads no change.
    for (int frame = 0; frame < kLongestStep && gVrUtil->m_inputType[1] != wanted; ++frame)
        steer();
    if (gVrUtil->m_inputType[1] != wanted) m_log.back() += ", not taken while the session is away";
}

// The headset, as its wearer works it

void RandomEditorDriver::steer(int frames) {
    json script = baseScript();
    script["head"] = scriptPose(m_head);
    for (size_t index = 0; index < m_hands.size(); ++index) {
        const Hand& hand = m_hands[index];
        json values = json::object();
        // Each control that the hand has is written, with 0 for those not held, so that letting go
        // arrives as a value of its own. Those without a path are left out.
        for (const Control control :
             {Control::Trigger, Control::Squeeze, Control::Lower, Control::Upper, Control::StickClick,
              Control::StickTouch, Control::StickX, Control::StickY, Control::Menu})
            if (const char* path = controlPath(control, index == 0, hand.stylus)) {
                const auto held = hand.held.find(control);
                values[path] = held != hand.held.end() ? held->second : 0.0f;
            }
        script["hands"][index == 0 ? "left" : "right"] = {{"profile", hand.stylus ? kStylus : kTouch},
                                                          {"grip", scriptPose(hand.grip)},
                                                          {"inputs", {{{"frame", 0}, {"values", values}}}}};
    }
    script["events"] = m_events;
    m_headset->setScript(script);
    // The log's count from before, to tell new events from old ones: with 5 lines logged and 1
    // event queued, the wait below is for 6. With nothing queued the log is not read.
    const size_t fired = m_events.empty() ? 0 : m_headset->logLines("event").size();
    // `this->` is needed in the loop, because the counter hides the method of the same name.
    for (int frame = 0; frame < frames; ++frame)
        this->frame();
    if (m_events.empty()) return;
    // The runtime takes the events as it reads the script again: they are written once more until it has.
    for (int frame = 0; frame < kLongestStep && m_headset->logLines("event").size() < fired + m_events.size();
         ++frame) {
        // A session that has stopped may not come to read the events, so the wait does not go on
        // for it.
        if (!gVrUtil->isSessionRunning()) break;
        this->frame();
    }
    // The script is set once more without the events. They are at frame 0 of a script that is read
    // again and again, and would otherwise fire again.
    m_events = json::array();
    script["events"] = m_events;
    m_headset->setScript(script);
}

// Releases what both hands hold, without moving them, and waits until the editor itself reads them
// as released. The actions that hold a control end with it, so that the next one does not start
// with a button down.
void RandomEditorDriver::letGo() {
    for (Hand& hand : m_hands)
        hand.held.clear();
    steer();
    for (int frame = 0; frame < kLongestStep; ++frame) {
        const auto& hands = gVrUtil->m_handInput;
        const bool released = std::ranges::all_of(
            hands, [](const VrHandInput& hand) { return hand.trigger == 0 && hand.grip == 0 && hand.buttons == 0; });
        // OpenXR gives input only to a focused session; in any other state the values might not
        // change, and waiting for them would be in vain.
        if (released || gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED) break;
        steer();
    }
    steer(2);
    run();
}

// Looks before it steers, so it runs no frame if the session is focused and visible already. It
// keeps steering while it waits, so the runtime still gets the wearer's present pose and any
// queued event. False after `kFramesToComeBack` frames; what that means is left to the caller.
bool RandomEditorDriver::untilFocused() {
    for (int frame = 0; frame < kFramesToComeBack; ++frame) {
        if (gVrUtil->m_sessionState == XR_SESSION_STATE_FOCUSED && gVrUtil->isSessionVisible()) return true;
        steer();
    }
    return false;
}

// Run at the start of the actions that need the controllers. The order matters: without a session
// no input arrives, a paused headset leaves the work to the desktop, and only after both are dealt
// with can a pull of the trigger take the work back.
void RandomEditorDriver::takeTheWorkToTheControllers() {
    ++m_figures.headsetActions;
    // A hand that has wandered out of reach comes back to where it rests.
    const std::array<Hand, 2> rests = restingHands();
    // Measured from the head, which may have moved. Only the grip is put back; a stylus stays a
    // stylus. The new place is sent with the next `steer`.
    for (size_t hand = 0; hand < m_hands.size(); ++hand)
        if (length(m_hands[hand].grip.position - m_head.position) > 0.8f) m_hands[hand].grip = rests[hand].grip;
    if (!gVrUtil->isSessionRunning() && !untilFocused())
        return fail("the headset's session stopped and never came back");
    // The top bar's headset button pauses the headset, which then leaves the work to the desktop: the wearer presses
    // it again to go on.
    if (App::instance()->vrPaused) {
        const std::vector<zgui::DrawItem> items = drawn();
        const auto resume = std::ranges::find_if(
            items, [](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::PlayCircle; });
        m_log.back() += resume != items.end() ? ", resumed the paused headset" : ", the paused headset shows no button";
        // The button is in the desktop window, so it is the mouse that presses it.
        if (resume != items.end()) click(pixelOf(windowBox(*resume).center()));
    }
    // The controllers already have the work, and a further pull would only be an extra press.
    if (inputBinder().isDown(NamedInput::SpatialInputInUse)) return;
    // The pull is made where nothing is, low beside the body.
    const Pose grip = m_hands[1].grip;
    // The hand's own place is kept and given back only after the trigger has been up for three
    // frames, so the way back is not made with it held.
    m_hands[1].grip = kRestingHand;
    m_hands[1].held[Control::Trigger] = 1;
    steer(3);
    m_hands[1].held.clear();
    steer(3);
    m_hands[1].grip = grip;
    m_log.back() += inputBinder().isDown(NamedInput::SpatialInputInUse) ? ", the controllers took the work back"
                                                                        : ", the controllers did not take the work";
}

// Returns with the trigger still held, for actions that interrupt a stroke; the caller has to
// release it. With no point found on the layer, the stroke starts wherever the hand is.
void RandomEditorDriver::beginAStrokeInTheRoom() {
    takeTheWorkToTheControllers();
    if (const std::optional<Vec3> onLayer = roomPointOnActiveLayer()) moveTipTo(*onLayer);
    m_hands[1].held[Control::Trigger] = 1;
    steer(3);
    m_log.back() += ", in the middle of a stroke";
}

// The active applicator's ray for an unmoved pose starts at the tool's tip. It is what the editor
// last saw: a changed grip shows here only after `steer` has run.
Vec3 RandomEditorDriver::tip() const {
    return m_editor.core().coordinator()->toolShared().activeApplicator().ray(Pose()).origin;
}

void RandomEditorDriver::moveTipTo(Vec3 point) {
    // The controller's tip is some way ahead of its grip, along however it is held.
    for (int attempt = 0; attempt < 3 && length(tip() - point) > 1e-3f; ++attempt) {
        m_hands[1].grip.position += point - tip();
        steer(2);
    }
}

std::optional<Vec3> RandomEditorDriver::roomPointOnActiveLayer() {
    Pose sceneFromLayer;
    Aabb3f bounds;
    // Written as a negation so that bounds that are not numbers are turned away too, along with an
    // empty box, whose minimum lies above its maximum.
    if (!document().getActiveLayer(&sceneFromLayer, &bounds) || !(bounds.min.x <= bounds.max.x)) return std::nullopt;
    // One share for each axis, so the point is anywhere in the layer's box and not necessarily on
    // its surface: from 2 to 6, a share of 0.25 gives 3.
    const Vec3 share{float(uniform(0, 100)) / 100, float(uniform(0, 100)) / 100, float(uniform(0, 100)) / 100};
    const Vec3 inScene = sceneFromLayer.transformPoint(bounds.min + (bounds.max - bounds.min) * share);
    const Vec3 point = inputBinder().pose(NamedInput::RugFromScene).transformPoint(inScene);
    // A scene carried far off is out of reach.
    if (length(point - m_head.position) > 1.5f) return std::nullopt;
    return point;
}

namespace {

std::string describe(const zgui::DrawItem& item) {
    // Items without text are named in the log by the numbers of their kind and icon.
    if (const std::string_view text = item.text.text.text(); !text.empty()) return fmt::format("\"{}\"", text);
    return fmt::format("kind {} icon {}", int(item.look.kind), int(item.look.icon));
}

} // namespace

std::vector<RandomEditorDriver::RoomTarget> RandomEditorDriver::roomTargets(bool paletteOnly) const {
    constexpr zgui::LookKind kPressable[] = {
        zgui::LookKind::Icon,   zgui::LookKind::Checkbox,   zgui::LookKind::Switch,
        zgui::LookKind::Slider, zgui::LookKind::RoundedBox, zgui::LookKind::Pill,
        zgui::LookKind::Text,   zgui::LookKind::ColorArea,  zgui::LookKind::HueBar};
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    const std::vector<SpatialSurface>& shown = surfaces();
    std::vector<RoomTarget> targets;
    for (const zgui::DrawItem& item : list.items) {
        // An item without a space is not on a surface in the room. The index is checked before it
        // is used, as the items and the surfaces come from separate lists.
        if (!item.space || size_t(*item.space) >= shown.size()) continue;
        const SpatialSurface& surface = shown[size_t(*item.space)];
        if (paletteOnly && surface.placement.kind != zgui::SpaceKind::SupportHand) continue;
        // What is fixed to the pressing hand moves along as that hand takes aim, so it could never
        // be brought before it.
        if (surface.placement.kind == zgui::SpaceKind::PrimaryHand) continue;
        if (std::ranges::find(kPressable, item.look.kind) == std::end(kPressable)) continue;
        // The item's middle is taken relative to the surface's origin before it goes into the
        // room: a middle at (120, 40) with the origin at (100, 100) becomes (20, -60). The
        // surface's z axis points out of its face, and `pressInTheRoom` backs off along it.
        targets.push_back(
            {surface.rugFromSurface.transformPoint({item.contentBox.center() - surface.placement.origin, item.depth}),
             surface.rugFromSurface.zAxis(), describe(item)});
    }
    return targets;
}

std::optional<RandomEditorDriver::RoomTarget> RandomEditorDriver::roomPointOfText(std::string_view id) const {
    const std::string& text = wqt::lookup(id);
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    const std::vector<SpatialSurface>& shown = surfaces();
    // Goes from the last item drawn to the first, so that of several with the same text the latest
    // is taken. The index is unsigned, so it is tested before it is lowered; an empty list ends at
    // once.
    for (size_t index = list.items.size(); index-- > 0;) {
        const zgui::DrawItem& item = list.items[index];
        if (!item.space || size_t(*item.space) >= shown.size() || item.text.text.text() != text) continue;
        const SpatialSurface& surface = shown[size_t(*item.space)];
        return RoomTarget{
            surface.rugFromSurface.transformPoint({item.contentBox.center() - surface.placement.origin, item.depth}),
            surface.rugFromSurface.zAxis(), describe(item)};
    }
    return std::nullopt;
}

void RandomEditorDriver::pressInTheRoom(const RoomTarget& target) {
    const auto& [point, out, what] = target;
    // The grip that puts the interface's aim before the point, pointing at it, through the offset that the binder sees
    // between the grip and the aim.
    // The editor sees a moved controller a frame or two later: the hand is steered until it aims from there.
    const Vec3 forward = -out, side = normalize(cross(forward, Vec3::unitZ()));
    // For a surface that faces the wearer, `out` is (0, -1, 0): forward is (0, 1, 0), side (1, 0,
    // 0) and their cross product (0, 0, 1) is up. A point at y 0.5 is then aimed at from y 0.25.
    const Pose wanted{normalize(quatFromBasis(side, forward, cross(side, forward))), point + out * kAimDistance, 1};
    // Within a millimetre of the place and about 2.6 degrees of the direction. A roll about the
    // aim does not count, as it does not change what is pointed at.
    const auto aimsFromThere = [&] {
        const Pose seen = m_editor.core().interfacePoses().pointer;
        return length(seen.position - wanted.position) < 1e-3f &&
               dot(seen.rotation.rotate(Vec3::unitY()), forward) > 0.999f;
    };
    for (int frame = 0; frame < kLongestStep && !aimsFromThere(); ++frame) {
        // The offset is the aim as seen from the grip, so a grip of `wanted` times its inverse
        // puts the aim on `wanted`. It is worked out anew in each round: while the aim lags behind
        // a grip just moved, the offset is wrong, and the next round corrects it.
        const Pose gripOffset = m_hands[1].grip.inverse() * m_editor.core().interfacePoses().pointer;
        m_hands[1].grip = wanted * gripOffset.inverse();
        steer(2);
    }
    if (!aimsFromThere()) {
        m_log.back() += fmt::format(", could not aim at {}", what);
        return;
    }
    m_log.back() += fmt::format(", pressed {} at ({:.2f}, {:.2f}, {:.2f})", what, point.x, point.y, point.z);
    m_hands[1].held[Control::Trigger] = 1;
    steer(3);
    // Only the trigger is released; whatever else the hand holds stays held until the caller's
    // `letGo`.
    m_hands[1].held.erase(Control::Trigger);
    steer(3);
}

// `most` bounds each axis and not the length: 0.03 may give an offset about 0.052 long. The braces
// make the three draws run from left to right, so a given sequence of random numbers gives the
// same offset everywhere.
Vec3 RandomEditorDriver::randomOffset(float most) {
    const auto share = [&] { return float(uniform(-100, 100)) / 100; };
    return Vec3{share(), share(), share()} * most;
}

} // namespace morvane::test
