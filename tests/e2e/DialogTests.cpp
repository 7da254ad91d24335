#include <future>

#include <gmock/gmock.h>

#include "engine/core/Translations.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "tests/e2e/harness/RunningApp.h"
#include "tests/support/ScopedVariable.h"

namespace morvane::test {
namespace {

/// Works the desktop's real dialogs from the keyboard.
class RealDialogs : public testing::Test {
protected:
    /// Opens a dialog, and presses the key until it has an answer: a dialog that is still coming up ignores keys.
    template <class Open>
    auto answerWith(const std::string& key, Open open) {
        auto result = std::async(std::launch::async, open);
        waitUntil("the dialog to close", [&] {
            desktop.xdotool({"key", key});
            return result.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        });
        return result.get();
    }

    Desktop desktop;
    ScopedVariable display{"DISPLAY", desktop.displayName()};
    ScopedVariable plainLocale{"LC_ALL", "C"};
    ScopedVariable noBus{"DBUS_SESSION_BUS_ADDRESS", "disabled:"};
    Path folder = Path::createTempDirectory("dialogs").value().toRawExternal();
};

TEST_F(RealDialogs, SaveANameBeyondAsciiAskBeforeReplacingItAndOpenItAgain) {
    const auto save = [&] { return zq::nativeSaveFileDialog(folder, "Ünï a"); };
    const Path target = answerWith("Return", save);
    ASSERT_EQ(target, folder / "Ünï a.zelt");

    // The question's default is to keep the file.
    writeFile(target, "old");
    EXPECT_TRUE(answerWith("Return", save).empty());

    // The name is typed whole into the dialog once it has the keyboard; until then the question that went before may
    // still have it, or no window at all.
    auto opened = std::async(std::launch::async, [&] { return zq::nativeOpenSceneDialog(folder); });
    waitUntil("the open dialog to have the keyboard",
              [&] { return desktop.title(desktop.focusedWindow()) == wqt::lookup("FileDialog.OpenTitle"); });
    desktop.xdotool({"type", "--delay", "100", "Ünï a.zelt"});
    EXPECT_EQ(answerWith("Return", [&] { return opened.get(); }), target);
}

TEST_F(RealDialogs, FiltersShowExtensionsOfEitherCase) {
    for (const char* name : {"lower/b.png", "upper/b.PNG"}) {
        const Path image = folder / name;
        writeFile(image, "");
        const FileDialogRequest request{.filters = {zq::imageImportFilter()}, .initialPath = image.toString()};
        const auto chosen = answerWith("alt+o", [&] { return SystemDialogs::current().chooseFiles(request); });
        EXPECT_THAT(chosen.value(), testing::ElementsAre(image.toString()));
    }
}

} // namespace
} // namespace morvane::test
