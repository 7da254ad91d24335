// The engine's log starts in the current folder, so a line logged before any engine set its folder lands in a daily
// file there. Each test process works in a folder of its own, removed when it ends, so that no run leaves one behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace parvo::test {
namespace {

class ScratchWorkingFolder : public ::testing::Environment {
public:
    void SetUp() override {
        std::random_device random;
        m_previous = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() / ("parvo-tests-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
        std::filesystem::current_path(m_folder);
    }
    void TearDown() override {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
};

const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder);

} // namespace
} // namespace parvo::test
