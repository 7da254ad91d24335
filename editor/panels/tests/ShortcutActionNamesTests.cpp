/*
 * Checks the text that _actionStringFor gives for a signal and its payload. One test compares
 * chosen pairs with their exact English text and the warning they may log. A second walks
 * allSignalPayloads() and asks that each pair has a name which the current language can resolve.
 * The last passes signals beyond the enumeration, where an empty name and a single assertion are
 * expected.
 */
#include <gtest/gtest.h>

#include "editor/document/records/Primitive.h"
#include "editor/panels/shortcuts/ShortcutActionNames.h"
#include "engine/core/Translations.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

// The same payload can yield different text under another signal: Smooth reads "Smooth Tool" for
// ChangeToolViaHotkey but "Built-in" for ChangeTool. Payload values such as view 9 or mode -1
// still get a text, along with one warning.
TEST(ActionNames, EachCommandIsNamedByItsPayload) {
    const struct {
        SignalPayload pair;
        const char* text;
        // Null means that the case must log nothing.
        const char* warning;
    } cases[] = {
        {{Signal::ChangeToolViaHotkey, ToolName::Smooth}, "Smooth Tool", nullptr},
        {{Signal::ChangeTool, ToolName::Smooth}, "Built-in", nullptr},
        {{Signal::Scene, SceneEvent::None}, "Do nothing", nullptr},
        {{Signal::Scene, SceneEvent::TopBarSave}, "Save Scene", nullptr},
        {{Signal::CameraSetView, 9}, "Set camera to dutch angle", "Invalid camera view direction 9."},
        {{Signal::ChangeMode, -1}, "Switch to subjonctive", "Invalid app mode -1."},
        {{Signal::ResolutionChange, 5}, "Raise Resolution", nullptr},
        {{Signal::ScaleCursor, StepDirection::Decrease}, "Smaller Brush", nullptr},
        {{Signal::PreferencesMenu, DialogAction::Open}, "Open Preferences", nullptr},
        {{Signal::AboutMenu, 7}, "Ponder about About", "Invalid payload value 7 for dialog."},
        {{Signal::NewPrimitive, PrimClass::Torus}, "Add Torus", nullptr},
        {{Signal::Redo}, "Redo", nullptr},
        {{Signal::SetUiScale2d, 110}, "Built-in", nullptr},
    };
    for (const auto& [pair, text, warning] : cases) {
        // Made anew for each case and before the call, so the line count below covers this case
        // alone.
        const test::LogCapture log(LogLevel::Warning);
        EXPECT_STREQ(_actionStringFor(pair).text(), text) << enumName(pair.signal);
        EXPECT_EQ(log.lines().size(), warning ? 1u : 0u) << enumName(pair.signal);
        if (warning) EXPECT_TRUE(log.contains(warning)) << enumName(pair.signal);
    }
}

TEST(ActionNames, EveryCommandHasItsEnglishText) {
    for (const SignalPayload pair : allSignalPayloads()) {
        const LocString name = _actionStringFor(pair);
        // This has to stop the test, because the next line dereferences the id.
        ASSERT_FALSE(name.empty()) << enumName(pair.signal);
        // Ids that start with '@' are exempt from the lookup in the language table.
        if (*name.id() != '@') EXPECT_TRUE(wqt::currentLanguage().contains(name.id())) << name.id();
    }
}

TEST(ActionNames, ASignalOutsideTheEnumerationIsReportedOnce) {
    const test::ExpectAssertion expected("_actionStringFor missing case", 1);
    EXPECT_TRUE(_actionStringFor({Signal(zgui::kSignalCount)}).empty());
    // A second, different value past the end still returns an empty name, but must not raise the
    // count above the 1 expected.
    EXPECT_TRUE(_actionStringFor({Signal(zgui::kSignalCount + 3)}).empty());
}

} // namespace
} // namespace zq
