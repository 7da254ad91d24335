#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Translations.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr int kMostFramesToOpen = 600;

/// "WORKFLOW/Subcategory/type/subtype" of each event, with how often it was sent.
std::map<std::string, int> classified(const analytics::test::RecordingAnalytics& analytics) {
    std::map<std::string, int> counts;
    for (const analytics::Event& event : analytics.events)
        ++counts[*event.find("event.workflow") + "/" + *event.find("event.subcategory") + "/" +
                 *event.find("event.type") + "/" + *event.find("event.subtype")];
    return counts;
}

/// The user's actions, one after another, each with the events that it alone sends.
TEST(AnalyticsSession, EachActionOfASessionSendsItsClassifiedEventsOnce) {
    EditorHarness editor({1024, 768});
    ScriptedDialogs dialogs;
    ScriptedUser& user = editor.user();
    const auto settle = [&] {
        editor.settle();
        editor.frame();
        editor.frame();
    };
    // A layer to save, made before the events are recorded.
    user.tap({KeyCode::Space});
    settle();

    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/Analytics session.zelt");
    {
        analytics::test::RecordingAnalytics analytics;
        dialogs.willChoose({file.toString()});
        user.tap({KeyCode::LeftCtrl, KeyCode::S});
        settle();
        ASSERT_TRUE(file.exists());
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{"DOCUMENTS/Scene/start/save", 1}, {"DOCUMENTS/Scene/success/save", 1}}));
    }
    {
        analytics::test::RecordingAnalytics analytics;
        editor.core().openScene(file);
        for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
            ASSERT_LT(frame, kMostFramesToOpen);
            editor.frame();
        }
        settle();
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{"DOCUMENTS/Scene/start/load", 1}, {"DOCUMENTS/Scene/success/load", 1}}));
    }
    {
        analytics::test::RecordingAnalytics analytics;
        const Shortcut paint = ShortcutManager::instance().shortcutOf({Signal::ChangeToolViaHotkey, ToolType::Paint});
        ASSERT_TRUE(paint.isBound());
        ASSERT_EQ(paint.modifiers, KeyModifiers::None);
        user.tap({paint.key});
        settle();
        EXPECT_EQ(classified(analytics), (std::map<std::string, int>{{"AUTHORING/Tools/select/tool", 1}}));
        ASSERT_EQ(analytics.events.size(), 1u);
        EXPECT_EQ(*analytics.events[0].find("tool_name", analytics::kDimensionsScope), "tool-paint");
    }
    {
        analytics::test::RecordingAnalytics analytics;
        const bool multitouch = settings::enableMultitouch.get();
        user.tap({KeyCode::LeftCtrl, KeyCode::K});
        settle();
        ASSERT_TRUE(findDrawnText("Preferences.Title"));
        settings::enableMultitouch.set(!multitouch);
        clickAt(editor, findDrawnText("Dialog.Ok"));
        settle();
        EXPECT_FALSE(findDrawnText("Preferences.Title"));
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{multitouch ? "SETTINGS/InterfaceOptions/disable/multitouch"
                                                          : "SETTINGS/InterfaceOptions/enable/multitouch",
                                               1}}));
        settings::enableMultitouch.set(multitouch);
    }
    file.deleteFile();
}

} // namespace
} // namespace morvane::test
