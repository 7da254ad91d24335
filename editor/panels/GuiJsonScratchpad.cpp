#include <algorithm>

#include "editor/panels/DialogHost.h"
#include "editor/panels/ScreenServicesLoan.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Pickers.h"

// The developers' scratchpad: it offers the reference screens that come with the program and draws the chosen one with
// the toolkit in every frame, read afresh from its file, so that an edit shows in the next frame.
namespace zq {

using namespace zgui;

namespace {

/// Where the first widget ids of the chosen screen start; the path makes them its own.
constexpr uint64_t kScratchpadSeed = 0x20000;

struct ScratchpadState {
    std::vector<Path> files;
    std::vector<LocString> names;
    int32_t chosen = 0;
};

ScratchpadState& jsonScratchpadState() {
    static ScratchpadState state = [] {
        ScratchpadState made;
        made.files = Path(morvane::PathRoot::DataDirectory, "json/reference").listFiles("*.json");
        std::ranges::sort(made.files, [](const Path& a, const Path& b) { return Path::compare(a, b) < 0; });
        for (const auto& file : made.files)
            made.names.push_back(LocString::literal(file.filename()));
        return made;
    }();
    return state;
}

void _guiJsonScratchpad(const GuiAccessibleState& frame) {
    auto& state = jsonScratchpadState();
    const ScreenServicesLoan lent(frame);
    const auto panel = gui().add(Panel{.color = ColorToken::blue_100, .zone = {.border = Insets::all(16)}});
    gui().add(Heading{.label = "@Scratchpad", .zone = {.size = Size::Small}});
    {
        const auto row = gui().add(Row{});
        gui().add(Message{.message = {.title = "@These are files from data/json/reference"}});
        gui().add(Picker{.value = &state.chosen,
                         .labels = state.names,
                         .count = static_cast<int32_t>(state.names.size()),
                         .stretchy = false});
    }
    if (state.files.empty()) return;
    state.chosen = std::clamp(state.chosen, 0, static_cast<int32_t>(state.files.size()) - 1);
    const auto screen = gui().add(Col{.zone = {.width = 900, .height = 640, .overflow = Overflow::Scroll}});
    evalPath(state.files[static_cast<size_t>(state.chosen)], gui(), kScratchpadSeed);
}

const DialogRegistration registration{DialogSlot::JsonScratchpad,
                                      [](const GuiAccessibleState& state, Signal) { _guiJsonScratchpad(state); }};

} // namespace

} // namespace zq
