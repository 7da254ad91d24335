/*
 * Checks that evaluating damaged screen files stays quick and is reported as warnings. Screens
 * loaded from the reference folder serve as clean originals; each round copies one, damages the
 * copy at random places and draws it for one frame. The copy is shared by reference with the draw
 * callback, so it must be changed before the frame is run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "tests/support/LogCapture.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using morvane::PathRoot;
using zgui::gui;
using zgui::test::GuiDriver;

/// Values that each break some reader.
Json hostileValue(std::mt19937& random) {
    switch (random() % 12) {
        case 0: return nullptr;
        case 1: return 2147483647;
        case 2: return -2147483648LL;
        case 3: return 1e300;
        case 4: return 18446744073709551615ull;
        case 5: return true;
        // 65,536 characters.
        case 6: return std::string(1 << 16, 'x');
        case 7: return Json::object({{"Popover", "x"}, {"bind", 3}});
        case 8: return Json::array({"repeat", 2147483647, Json::array({"flatten"})});
        // Names a file from the folder given to the evaluator, so a damaged every-kind.json can
        // come to name itself.
        case 9: return Json::array({"eval", "every-kind.json"});
        case 10: return Json::array();
        default: return "OnPrimaryPress|";
    }
}

/// Replaces, removes or doubles one element somewhere in the tree.
void mutate(Json& value, std::mt19937& random) {
    Json* node = &value;
    // Goes one level deeper with a chance of about two in three, so the root itself can be the
    // target, and stops early at a scalar or an empty container.
    while (node->is_structured() && !node->empty() && random() % 3 != 0) {
        const size_t index = random() % node->size();
        node = node->is_array() ? &(*node)[index] : &std::next(node->begin(), static_cast<long>(index)).value();
    }
    if (node->is_array() && !node->empty() && random() % 2 == 0) {
        const size_t index = random() % node->size();
        if (random() % 2 == 0)
            node->erase(index);
        else
            node->push_back((*node)[index]);
        return;
    }
    *node = hostileValue(random);
}

TEST(HostileScreens, SeededMutationsOfTheReferenceScreensGiveWarningsInBoundedTime) {
    const Path folder{PathRoot::DataDirectory, "json/reference"};
    std::vector<Json> screens;
    for (const auto& file : folder.listFiles("*.json")) {
        auto loaded = loadJson(file);
        ASSERT_TRUE(loaded.ok());
        screens.push_back(std::move(loaded).value());
    }
    // The loop below takes a remainder by this size, which must not be zero.
    ASSERT_FALSE(screens.empty());
    constexpr int kMutations = 3000;
    // A fixed seed repeats the same sequence of mutations on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20261230);
    Json forest;
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    GuiDriver driver([&] {
        EvaluatorImpl evaluator(gui(), 1, folder);
        evaluator.evalForest(forest);
    });
    double slowest = 0;
    for (int mutation = 0; mutation < kMutations; ++mutation) {
        // Starts from an undamaged copy, so damage never adds up beyond the one to four changes of
        // this round.
        forest = screens[random() % screens.size()];
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int change = 0; change < changes; ++change)
            mutate(forest, random);
        const auto start = std::chrono::steady_clock::now();
        driver.frame();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // A frame of a bounded evaluation stays well under a second even on a loaded machine with the sanitizers.
    EXPECT_LT(slowest, 2.0);
    // The log spans all the rounds, so this asks for one warning in total, not one per mutation.
    EXPECT_GT(log.lines().size(), 0u);
}

} // namespace
} // namespace zq
