// Every test of the editor starts as the first run of a new user would, whatever the tests before it in this process
// changed: the settings, the user's folders and the messages are what they are before the program has ever run. A test
// that restarts the editor keeps what its own first run wrote.

#include <gtest/gtest.h>

#include "editor/tools/testing/FreshUserState.h"

namespace morvane::test {
namespace {

class FreshStart final : public testing::EmptyTestEventListener {
    // Before the test's fixture is made, which may read the settings' files.
    void OnTestStart(const testing::TestInfo&) override { const FreshUserState fresh; }
};

// The listeners outlive the tests; gtest owns this one.
[[maybe_unused]] const bool g_freshStartListens = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStart);
    return true;
}();

} // namespace
} // namespace morvane::test
