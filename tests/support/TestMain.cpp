#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>

#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"
#include "tests/support/AssertionCheck.h"
#include "tests/support/AudioOutput.h"
#include "tests/support/TestWatchdog.h"
#include "tests/support/home/ScratchHome.h"

using namespace morvane;

namespace {

class StandardErrorSink final : public LogSink {
public:
    ~StandardErrorSink() override { detachSink(); }
    void write(LogLevel, char* text, int, int) override { std::fprintf(stderr, "%s\n", text); }
};

} // namespace

int main(int argc, char** argv) {
    const test::ScratchHome home;
    // The runner reports a test that crashes; the programs that tests start may capture their own crashes.
    setenv("FORMWELL_NO_CRASH_CAPTURE", "1", 1);
    test::sendAudioOutputToFile();
    testing::InitGoogleMock(&argc, argv);
    // The runner owns it.
    // A long run of one test, such as a soak, sets its own limit in seconds.
    const char* limit = std::getenv("FORMWELL_TEST_SECONDS");
    testing::UnitTest::GetInstance()->listeners().Append(
        new test::TestWatchdog(limit ? std::chrono::seconds(std::atoll(limit)) : test::TestWatchdog::kLongestTest));

    StandardErrorSink logOutput;
    if (std::getenv("FORMWELL_TEST_LOG")) Logger::attachSink(logOutput);
    test::AssertionCheck assertionCheck;

    if (const Result roots = initPathRoots(FolderLayout::standard(), kApplicationName); !roots) {
        std::fprintf(stderr, "%s\n", roots.error().text());
        return EXIT_FAILURE;
    }
    return RUN_ALL_TESTS();
}
