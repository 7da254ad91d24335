#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/app/Watchdog.h"
#include "engine/window/testing/ScriptedDialogs.h"

namespace morvane {
namespace {

/// Far above the time that anything here takes on a busy machine.
constexpr std::chrono::seconds kBound{30};

/// Holds its error box open until the test closes it, as a user who has not yet read it does.
class HeldDialogs final : public SystemDialogs {
public:
    std::promise<std::string> shown;
    std::promise<void> closed;

    bool showError(const std::string& text, const std::string&) override {
        shown.set_value(text);
        closed.get_future().wait();
        return true;
    }
    void postError(const std::string&, const std::string&) override {}
    ResultOf<std::vector<std::string>> chooseFiles(const FileDialogRequest&) override {
        return std::vector<std::string>{};
    }
    bool confirm(const std::string&) override { return false; }
    bool showInFileManager(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
    Future<bool> openInBrowser(const std::string&) override { return makeFuture(false); }
};

TEST(Watchdog, ACallThatReturnsInTimeShowsNoBox) {
    test::ScriptedDialogs dialogs;
    Watchdog watchdog = Watchdog::start(60, "Error.XrInitHang", "Error.Internal");
    watchdog.cancel();
    watchdog.cancel();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(dialogs.errors().empty());
}

TEST(Watchdog, AfterItsTimeTheBoxShowsAndTheCallThatReturnsLaterGoesOnWhileTheBoxStays) {
    // The box's thread may still be on its way out of the dialogs when the test ends, so they live on.
    HeldDialogs& dialogs = *new HeldDialogs;
    const SystemDialogs::Override answering(dialogs);
    std::future<std::string> shown = dialogs.shown.get_future();
    auto watchdog = std::make_unique<Watchdog>(Watchdog::start(0, "Error.XrInitHang", "Error.Internal"));
    ASSERT_EQ(shown.wait_for(kBound), std::future_status::ready);
    EXPECT_NE(shown.get(), "Error.XrInitHang") << "the box tells the user in words";
    EXPECT_TRUE(watchdog->fired());

    // The watched call returns while the user has not closed the box yet.
    auto cancelled = std::async(std::launch::async, [&] { watchdog.reset(); });
    const bool wentOn = cancelled.wait_for(kBound) == std::future_status::ready;
    dialogs.closed.set_value();
    EXPECT_TRUE(wentOn) << "the call waited for the user to close the box";
    cancelled.wait();
}

} // namespace
} // namespace morvane
