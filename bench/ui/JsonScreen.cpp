#include "ui/screens/JsonScreen.h"
#include "bench/ui/Workloads.h"
#include "ui/screens/testing/EveryKindInCode.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/testing/GuiDriver.h"

// One frame of the "every kind" reference screen, read and parsed from its file as every frame does, against the same
// screen written in C++ with the same descriptors and ids.
namespace zq::bench {
namespace {

using morvane::Path;
using morvane::PathRoot;
using zgui::gui;
using zgui::test::GuiDriver;

const Path& everyKindFile() {
    static const Path file{PathRoot::DataDirectory, "json/reference/every-kind.json"};
    return file;
}

/// What the application lends the screens, as the tests lend it.
void lendServices() {
    auto& services = screenServices();
    services.texture = [](std::string_view) { return test::textureStandIn(); };
    services.materialButton = [](int32_t index) {
        return std::optional(
            zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = uint64_t(index)});
    };
}

size_t itemsOfCode() {
    GuiDriver driver([] { test::everyKindInCode(firstIdOf(everyKindFile(), 1)); });
    return driver.drawList().items.size();
}

void jsonScreen(benchmark::State& state) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    lendServices();
    const size_t expected = itemsOfCode();
    GuiDriver driver([] { evalPath(everyKindFile(), gui(), 1); });
    if (driver.drawList().items.size() != expected) return state.SkipWithError("the two screens differ");
    for (auto _ : state)
        driver.frame();
    state.counters["items"] = static_cast<double>(expected);
}
BENCHMARK(jsonScreen)->Name("jsonscreen/formwell")->Apply(inRealTime);

void jsonScreenDirect(benchmark::State& state) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    lendServices();
    GuiDriver driver([] { test::everyKindInCode(firstIdOf(everyKindFile(), 1)); });
    for (auto _ : state)
        driver.frame();
    state.counters["items"] = static_cast<double>(driver.drawList().items.size());
}
BENCHMARK(jsonScreenDirect)->Name("jsonscreen/direct")->Apply(inRealTime);

} // namespace
} // namespace zq::bench
