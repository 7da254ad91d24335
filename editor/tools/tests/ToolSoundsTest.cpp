/*
 * Checks which stroke sound, if any, a tool gives in its present state: the fixture's coordinator
 * holds the tools, and the sound is asked for again after a mode or a setting has been changed.
 */
#include <gtest/gtest.h>

#include "editor/tools/ToolSounds.h"
#include "editor/tools/surface/SmoothTool.h"
#include "editor/tools/tests/ToolsFixture.h"

namespace morvane::test {
namespace {

using namespace zq;

struct ToolSounds : testing::Test, ToolsFixture {
    std::optional<SoundEvent> soundOf(ToolName type) { return strokeSoundOf(*coordinator->tool(type)); }
};

TEST_F(ToolSounds, EachToolSoundsAsItAppliesAndSmoothingThatOnlyFillsSoundsLikeACrease) {
    using enum SoundEvent;
    auto& smooth = static_cast<SmoothTool&>(*coordinator->tool(ToolName::Smooth));
    EXPECT_EQ(soundOf(ToolName::Smooth), TOOL_SMOOTH);
    smooth.mode = SmoothUtils::Direction::Fill;
    EXPECT_EQ(soundOf(ToolName::Smooth), TOOL_CREASE);
    smooth.mode = SmoothUtils::Direction::Flatten;
    EXPECT_EQ(soundOf(ToolName::Smooth), TOOL_SMOOTH);

    EXPECT_EQ(soundOf(ToolName::Erase), TOOL_ERASE);
    EXPECT_EQ(soundOf(ToolName::Crease), TOOL_BUILDUP);
    EXPECT_EQ(soundOf(ToolName::ElasticWarp), TOOL_WARP);
    EXPECT_EQ(soundOf(ToolName::Split), TOOL_ERASE_ONESHOT);
    EXPECT_EQ(soundOf(ToolName::Move), std::nullopt);
    // The sound follows the `single` table as well as the tool: the same Erase that gave
    // TOOL_ERASE above gives the one-shot sound once its entry is true.
    coordinator->single.setForTool(ToolName::Erase, true);
    EXPECT_EQ(soundOf(ToolName::Erase), TOOL_ERASE_ONESHOT);
}

} // namespace
} // namespace morvane::test
