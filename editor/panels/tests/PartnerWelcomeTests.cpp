/*
 * Runs the welcome dialog and the partner greeting side by side in a simulated interface and
 * checks which of the two is on screen. The fixture sets the global edition flag, a test may then
 * change the greeting's setting or override texts, and start() raises the opening and runs the
 * frames that act on it. The checks read drawn texts, the stored setting, or the addresses that a
 * scripted desktop recorded. Settings and signals are shared beyond a single test, so the
 * fixture's destructor puts back the two settings that these tests change.
 */
#include <gtest/gtest.h>

#include "editor/panels/GuiVantor.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/PathRoots.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/window/dialogs/Links.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/support/TextsOverride.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

/// The start of a program, at the moment the welcome dialog is first asked for.
struct PartnerWelcome : ::testing::Test {
    // The members, the driver included, are already constructed when this body sets the flag; what
    // counts is that the flag stands before start() runs.
    explicit PartnerWelcome(bool partner = true) { settings::partnerEdition.set(partner); }
    // Writes fixed values, not remembered ones, so a test that clicked the greeting's switch off
    // does not hide the greeting from the next test.
    ~PartnerWelcome() override {
        settings::partnerEdition.set(false);
        settings::showVantorWelcomeOnStartup.set(true);
    }

    /// Runs the frame that acts on the welcome dialog's opening, and the one that shows what it led to.
    void start() {
        // Raising alone shows nothing: the driver's callback publishes the signal at the beginning
        // of the next frame, before either dialog is added.
        raise(Signal::WelcomeMenu, DialogAction::Open);
        driver.frame();
        driver.frame();
    }
    bool showsPartner() const { return driver.shows(wqt::lookup("VantorWelcomeMenu/Header")); }
    bool showsWelcome() const { return driver.shows(wqt::lookup("Tt.WelcomeMenu.WelcomeTab")); }

    WelcomeDialog welcome;
    VantorDialog partner;
    // Declared after both dialogs because its callback uses them: members are destroyed in reverse
    // order, so the dialogs outlive the driver.
    GuiDriver driver{[this] {
                         g_signals.publish();
                         welcome._add(GuiAccessibleState{});
                         partner._add(GuiAccessibleState{});
                     },
                     {1680, 1000}};
};

TEST_F(PartnerWelcome, TheWelcomeHandsOverAtItsFirstShowingAndComesBackWhenThePartnerGreetingCloses) {
    start();
    EXPECT_TRUE(showsPartner());
    EXPECT_FALSE(showsWelcome());

    driver.click(driver.iconAt(SvgIcon::PanelClose));
    driver.frame();
    EXPECT_FALSE(showsPartner());
    EXPECT_TRUE(showsWelcome());

    // Only the first showing hands over.
    raise(Signal::WelcomeMenu, DialogAction::Close);
    // Publishes the closing in a frame of its own, so that the opening raised by start() arrives
    // as a separate, later event.
    driver.frame();
    start();
    EXPECT_TRUE(showsWelcome());
    EXPECT_FALSE(showsPartner());
}

TEST_F(PartnerWelcome, WithTheGreetingSwitchedOffTheWelcomeShowsDirectly) {
    settings::showVantorWelcomeOnStartup.set(false);
    start();
    EXPECT_TRUE(showsWelcome());
    EXPECT_FALSE(showsPartner());
}

struct OrdinaryEdition : PartnerWelcome {
    OrdinaryEdition() : PartnerWelcome(false) {}
};

TEST_F(OrdinaryEdition, NeverShowsThePartnerGreeting) {
    start();
    EXPECT_TRUE(showsWelcome());
    EXPECT_FALSE(showsPartner());
}

TEST_F(PartnerWelcome, ItsSwitchTurnsTheGreetingOffForLaterStarts) {
    start();
    // The switch changes the stored setting at once but does not close the greeting that is
    // already open.
    driver.click(wqt::lookup("VantorWelcomeMenu/ShowDlgPref"));
    EXPECT_FALSE(settings::showVantorWelcomeOnStartup.get());
    EXPECT_TRUE(showsPartner());
}

/// A language whose link addresses all lead somewhere, while it lives.
struct LinkedLanguage : morvane::test::TextsOverride {
    LinkedLanguage()
        : TextsOverride(R"({
            "GoUrl.Community": {"__value__": "https://community.test/"},
            "GoUrl.DesktopQuickStart": {"__value__": "https://quick-start.test/"},
            "GoUrl.Castrelle-3D-doc-Formwell": {"__value__": "https://guide.test/"},
            "GoUrl.Castrelle-3D-tutorials-Partner": {"__value__": "https://partner-tutorials.test/"}})") {}
};

TEST_F(PartnerWelcome, EachButtonOpensItsLinkAndLeavesTheGreetingOpen) {
    const LinkedLanguage linked;
    morvane::test::ScriptedDialogs desktop;
    start();
    const struct {
        const char* button;
        const char* address;
    } cases[] = {
        {"VantorWelcomeMenu/Discord", "https://community.test/"},
        {"Text.QuickStartGuide", "https://quick-start.test/"},
        {"VantorWelcomeMenu/Documentation", "https://guide.test/"},
        {"VantorWelcomeMenu/VideoTutorials", "https://partner-tutorials.test/"},
    };
    for (const auto& [button, address] : cases) {
        // Emptied for each row, so that comparing with a list of one address also proves that this
        // click opened nothing else.
        desktop.opened.clear();
        driver.click(wqt::lookup(button));
        EXPECT_EQ(desktop.opened, std::vector<std::string>{address}) << button;
        EXPECT_TRUE(showsPartner()) << button;
    }
}

TEST_F(PartnerWelcome, AButtonWhoseLinkLeadsNowhereOpensNothing) {
    morvane::test::ScriptedDialogs desktop;
    start();
    // Checks the premise first: without a linked language this address is empty, and only then
    // does an empty list of opened addresses mean anything.
    ASSERT_TRUE(linkAddress(LinkId::PartnerTutorials).empty());
    driver.click(wqt::lookup("VantorWelcomeMenu/VideoTutorials"));
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_TRUE(showsPartner());
}

} // namespace
} // namespace zq
