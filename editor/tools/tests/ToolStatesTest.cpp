/*
 * Pins the fixed data that tools are looked up by: id hashes, icons, texts, controller offset
 * groups and the default settings. The identity tests build tools directly, with no coordinator,
 * while the table tests fill a local ToolStates through `_makeToolStates` before they read it.
 * Settings are reached by tool and kind of input through pointers, which are null where a tool
 * lacks the setting, and a write through one pointer can change what another tool reads.
 */
#include <gtest/gtest.h>

#include "editor/tools/ToolState.h"
#include "editor/tools/shared/Applicator3D.h"
#include "editor/tools/volume/EraseTool.h"
#include "editor/tools/volume/MorvaneTool.h"
#include "engine/core/Hash.h"
#include "engine/core/Translations.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

using enum ToolName;

TEST(ToolIdentity, HashesIconsAndSupportToolsFollowTheirTables) {
    EXPECT_EQ(hashId("ToolMove"), 0x6C8890BAu);
    const MorvaneTool morvane;
    const EraseTool erase;
    EXPECT_EQ(morvane.idHash(), hashId("ToolForm"));
    EXPECT_EQ(erase.idHash(), hashId("ToolErase"));
    EXPECT_EQ(morvane.iconId(), 28);
    EXPECT_EQ(erase.iconId(), 174);
    EXPECT_EQ(morvane.supportTool(), Smooth);
    EXPECT_TRUE(morvane.isVolumeTool() && morvane.supportsShapeQuickTune());
    EXPECT_FALSE(morvane.exclusiveInteraction());
}

TEST(ToolIdentity, EveryBuiltToolHasItsTextsAndIcon) {
    const MorvaneTool morvane;
    const EraseTool erase;
    for (const Tool* tool : std::initializer_list<const Tool*>{&morvane, &erase}) {
        for (const LocString& text : {tool->nameKey(), tool->tooltipKey()})
            EXPECT_TRUE(wqt::ensureLanguage(wq::Language::enUS).contains(text.id())) << text.id();
        EXPECT_TRUE(SvgIconTable::instance().find(SvgIcon(tool->iconId()))) << tool->iconId();
    }
}

TEST(ToolIdentity, EachToolHoldsTheControllerOffsetsOfItsGroupAndNoToolIsReported) {
    const struct {
        std::initializer_list<ToolName> tools;
        int32_t group;
    } cases[] = {{{Move}, kToolOffsetMove},
                 {{Morvane, Erase, Split, Crop}, kToolOffsetMaterial},
                 {{Smooth}, kToolOffsetSmooth},
                 {{ElasticWarp, InelasticWarp, Paint, Buildup, Crease, Inflate, Flatten, Raise}, kToolOffsetSurface}};
    for (const auto& [tools, group] : cases)
        for (const ToolName tool : tools)
            EXPECT_EQ(getToolGroup(tool), group) << int(tool);
    // Has to stand before the lookup, which reports its assertion while it runs and still returns
    // a group, kToolOffsetUnknown.
    const morvane::test::ExpectAssertion reported("Unknown tool.", 1);
    EXPECT_EQ(getToolGroup(kNoTool), kToolOffsetUnknown);
}

TEST(ToolStateTables, CategoriesShareValuesAndTakeTheirDefaults) {
    ToolStates states;
    states._makeToolStates();
    // Turns the null pointer of a tool without an entry into nullopt, so that a missing setting is
    // told apart from one that is 0 or false: Raise has a shape of 0, but Split has no pressureMin
    // at all.
    const auto value = [](const auto& table, ToolName tool) {
        const auto* entry = table.entry(tool, InputType::Mouse);
        return entry ? std::optional(*entry) : std::nullopt;
    };
    EXPECT_EQ(value(states.shape, Erase), 2);
    EXPECT_EQ(value(states.shape, Raise), 0);
    EXPECT_EQ(value(states.pressureMin, Morvane), 1.0f);
    EXPECT_EQ(value(states.pressureMin, Paint), 0.05f);
    EXPECT_EQ(value(states.pressureMin, Split), std::nullopt);
    EXPECT_EQ(value(states.single, Crop), std::nullopt);
    EXPECT_EQ(value(states.single, ElasticWarp), true);
    EXPECT_EQ(value(states.lazyRadius, Smooth), 0.045f);
    EXPECT_EQ(value(states.spacing, Buildup), 0.05f);
    EXPECT_EQ(value(states.spacing, Paint), 0.0f);
    EXPECT_EQ(value(states.hardness, Inflate), 0.75f);
    EXPECT_EQ(value(states.strength, Inflate), 0.1f);
    EXPECT_EQ(value(states.subTool, Crop), int32_t(Erase));

    *states.strength.entry(Raise, InputType::Mouse) = 0.4f;
    // Raise, Buildup and Inflate share one strength: the write through Raise's entry takes Inflate
    // from the 0.1 checked above to 0.4.
    EXPECT_EQ(value(states.strength, Buildup), 0.4f);
    EXPECT_EQ(value(states.strength, Inflate), 0.4f);
    // The first call uses the change up, so a second one with no write in between returns false.
    EXPECT_TRUE(states.strength.takeChange());
    EXPECT_FALSE(states.strength.takeChange());
}

TEST(ToolStateTables, PlacementKeepsAValueForEachKindOfInput) {
    ToolStates states;
    states._makeToolStates();
    *states.placementMode.entry(Morvane, InputType::Spatial) = int32_t(PlacementMode::Free);
    // The Spatial write leaves the Mouse value of the same tool at Gizmo, while Crop, not written
    // here, also reads Free for Spatial.
    EXPECT_EQ(*states.placementMode.entry(Morvane, InputType::Mouse), int32_t(PlacementMode::Gizmo));
    EXPECT_EQ(*states.placementMode.entry(Crop, InputType::Spatial), int32_t(PlacementMode::Free));
    // Flatten has no placement, so its entry must be tested for null before it is read.
    EXPECT_EQ(states.placementMode.entry(Flatten, InputType::Mouse), nullptr);
}

} // namespace
} // namespace zq
