#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/NativeFile.h"

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;

/// Far above what an opening takes on the busiest machine: one that takes this long is waiting for a writer.
constexpr std::chrono::seconds kOpeningBound{60};

TEST(NativeFile, APipeIsRefusedAtOnceWhateverTheMode) {
    const fs::path folder = fs::temp_directory_path() / ("native-file-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string pipe = (folder / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    for (const OpenMode mode : {OpenMode::Read, OpenMode::Write, OpenMode::Update, OpenMode::Append}) {
        auto opening = std::async(std::launch::async, [&] {
            NativeFile file(pipe, mode);
            return file.isOpen();
        });
        if (opening.wait_for(kOpeningBound) != std::future_status::ready) {
            // A writer on the other end lets the waiting opening go, so that the test ends.
            const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            opening.wait();
            ::close(writer);
            FAIL() << "opening a pipe waits for its other end, in mode " << int(mode);
        }
        EXPECT_FALSE(opening.get()) << int(mode);
    }
    EXPECT_TRUE(NativeFile("/dev/full", OpenMode::Write).isOpen()) << "a device is opened as before";

    const std::string file = (folder / "file").string();
    NativeFile writer(file, OpenMode::Write);
    ASSERT_TRUE(writer.isOpen());
    EXPECT_EQ(writer.write("bytes", 5), 5);
    ASSERT_TRUE(writer.close());
    NativeFile reader(file, OpenMode::Read);
    char bytes[8] = {};
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 5) << "a file reads to its end, as before";
    fs::remove_all(folder);
}

} // namespace
} // namespace morvane::platform
