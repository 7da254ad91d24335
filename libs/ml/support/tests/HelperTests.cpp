#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "libs/ml/support/GpuAvailability.h"
#include "libs/ml/support/GpuAvailabilityRule.h"
#include "libs/ml/support/OsErrorMessage.h"
#include "libs/ml/support/fs.h"
#include "libs/ml/support/linux/ExecutablePath.h"
#include "libs/ml/support/linux/VulkanLoader.h"
#include "tests/support/ScopedVariable.h"

#include <sys/stat.h>

using namespace nerisupport;
using morvane::test::ScopedVariable;
namespace stdfs = std::filesystem;

namespace {

/// A fresh folder, removed with its contents when the object goes.
struct Scratch {
    Scratch() : path(stdfs::temp_directory_path() / ("helpers-" + uuidv4())) { stdfs::create_directories(path); }
    ~Scratch() { stdfs::remove_all(path); }
    stdfs::path path;
};

void touch(const stdfs::path& path) {
    std::ofstream(path).put('x');
}

uint32_t packed(uint32_t major, uint32_t minor, uint32_t patch) {
    return major << 22 | minor << 12 | patch;
}

std::string printed(const char* forceCpu, const std::variant<uint32_t, std::string>& version, bool& answer) {
    ::testing::internal::CaptureStdout();
    answer = gpu_available_for(forceCpu, version);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Uuid, VersionFourVariantOneTextsAreDistinct) {
    // Were each text drawn from a generator seeded with one 32-bit value, two among n would collide with a chance of
    // about 1 - exp(-n^2 / 2^33): for three hundred thousand that is all but certain.
    constexpr int kTexts = 300'000;
    std::unordered_set<std::string> seen;
    seen.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
        const std::string id = uuidv4();
        ASSERT_EQ(id.size(), 36u);
        for (const size_t hyphen : {8, 13, 18, 23})
            ASSERT_EQ(id[hyphen], '-');
        ASSERT_EQ(id[14], '4');
        ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), size_t{kTexts});
}

TEST(Environment, ReadsVariablesInUtf8AndRefusesOtherText) {
    const ScopedVariable variable("ML_HELPER_TEST_VALUE", "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(safe_getenv_utf8("ML_HELPER_TEST_VALUE"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(safe_getenv_utf8("ML_HELPER_TEST_UNSET"), "");
    EXPECT_EQ(safe_getenv_utf8(""), "");

    // A name that is not UTF-8 is refused before the environment is read, and so is a value that is not.
    const std::string refused = "Failed to convert UTF-8 to UTF-16 WSTRING  : Invalid input UTF-8 string?";
    const ScopedVariable latin1("ML_HELPER_TEST_LATIN1", "gr\xFC\xDF");
    for (const std::string name : {"ML_HELPER_TEST_\xC0\xAF", "ML_HELPER_TEST_LATIN1"}) {
        try {
            safe_getenv_utf8(name);
            ADD_FAILURE() << name << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), refused) << name;
        }
    }
}

TEST(SharedLibrarySearch, FollowsItsOrder) {
    Scratch scratch;
    const stdfs::path extraDeps = scratch.path / "deps", searched = scratch.path / "search",
                      extra = scratch.path / "extra";
    for (const auto& folder : {extraDeps, searched, extra})
        stdfs::create_directories(folder);
    const std::string name = "libmodel-" + uuidv4() + ".so";
    const ScopedVariable deps("ORVEL_ML_ENGINE_EXTRA_DEPS_PATH", "/nonexistent::" + extraDeps.string());
    const ScopedVariable path("ML_HELPER_TEST_PATH", searched.string());
    const ScopedVariable libraryPath("LD_LIBRARY_PATH", searched.string());
    const std::vector<stdfs::path> extras{scratch.path / "missing", extra};

    EXPECT_EQ(find_shared_library(name, extras, "ML_HELPER_TEST_PATH"), std::nullopt);
    stdfs::create_directory(extra / name);
    EXPECT_EQ(find_shared_library(name, extras, "ML_HELPER_TEST_PATH"), extra / name);
    touch(searched / name);
    EXPECT_EQ(find_shared_library(name, extras, "ML_HELPER_TEST_PATH"), searched / name);
    EXPECT_EQ(find_shared_library(name, extras, std::nullopt), searched / name);
    EXPECT_EQ(find_shared_library(name, extras, "ML_HELPER_TEST_UNSET"), extra / name);
    touch(extraDeps / name);
    EXPECT_EQ(find_shared_library(name, extras, "ML_HELPER_TEST_PATH"), extraDeps / name);

    const stdfs::path beside = get_executable_directory() / name;
    touch(beside);
    EXPECT_EQ(find_shared_library(name, extras, "ML_HELPER_TEST_PATH"), beside);
    stdfs::remove(beside);
    EXPECT_EQ(get_executable_directory(), stdfs::canonical("/proc/self/exe").parent_path());
}

TEST(WritableDirectory, CreatesMissingFoldersAndLeavesNoTestFile) {
    Scratch scratch;
    const stdfs::path missing = scratch.path / "a/b/c";
    EXPECT_TRUE(assert_writable_directory(missing));
    EXPECT_TRUE(stdfs::is_directory(missing));
    EXPECT_TRUE(stdfs::is_empty(missing));
    EXPECT_TRUE(assert_writable_directory(missing));

    stdfs::create_symlink(missing, scratch.path / "link");
    EXPECT_TRUE(assert_writable_directory(scratch.path / "link"));
    EXPECT_TRUE(stdfs::is_empty(missing));
    stdfs::create_symlink(scratch.path / "link", scratch.path / "chain");
    EXPECT_TRUE(assert_writable_directory(scratch.path / "chain"));
    stdfs::create_symlink(scratch.path / "gone", scratch.path / "dangling");
    EXPECT_FALSE(assert_writable_directory(scratch.path / "dangling"));
    EXPECT_FALSE(stdfs::exists(scratch.path / "gone"));

    touch(scratch.path / "file");
    EXPECT_FALSE(assert_writable_directory(scratch.path / "file"));
    EXPECT_FALSE(assert_writable_directory(scratch.path / "file/below"));
    ASSERT_EQ(mkfifo((scratch.path / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(assert_writable_directory(scratch.path / "fifo"));
    EXPECT_FALSE(assert_writable_directory("/dev/null"));
    EXPECT_FALSE(assert_writable_directory("/proc/self"));
    EXPECT_FALSE(assert_writable_directory(""));
}

TEST(WritableDirectory, ARelativeLinkLeadsFromItsOwnFolderWhateverTheWorkingFolder) {
    Scratch scratch;
    const stdfs::path models = scratch.path / "models";
    const stdfs::path elsewhere = scratch.path / "elsewhere";
    stdfs::create_directories(models / "real");
    touch(models / "plain");
    stdfs::create_directory_symlink("real", models / "current");
    stdfs::create_symlink("plain", models / "plain-link");
    // Beside the working folder, the same names stand for the opposite kinds.
    stdfs::create_directories(elsewhere / "plain");
    touch(elsewhere / "real");

    const stdfs::path working = stdfs::current_path();
    stdfs::current_path(elsewhere);
    const bool throughFolderLink = assert_writable_directory(models / "current");
    const bool throughFileLink = assert_writable_directory(models / "plain-link");
    stdfs::current_path(working);

    EXPECT_TRUE(throughFolderLink);
    EXPECT_FALSE(throughFileLink);
    EXPECT_TRUE(stdfs::is_empty(models / "real"));
    EXPECT_TRUE(stdfs::is_empty(elsewhere / "plain"));
}

TEST(GpuAvailability, ForcedCpuAnswersNoWithoutAWord) {
    for (const char* forced : {"1"}) {
        bool answer = true;
        EXPECT_EQ(printed(forced, packed(1, 3, 0), answer), "");
        EXPECT_FALSE(answer);
        const ScopedVariable variable("ORVEL_X4R_ML_ENGINE_FORCE_USING_CPU", forced);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(is_gpu_inference_available());
        EXPECT_FALSE(is_gpu_io_available());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

TEST(GpuAvailability, LoaderVersionDecidesOtherwise) {
    const struct {
        const char* forceCpu;
        std::variant<uint32_t, std::string> version;
        bool answer;
        const char* text;
    } cases[] = {
        {nullptr, packed(1, 2, 0), true, ""},
        {"0", packed(1, 3, 239), true, ""},
        {"true", packed(2, 0, 0), true, ""},
        {" 1", packed(1, 1, 0), false,
         "Vulkan timeline semaphores are not supported by this Vulkan loader\n"
         "We expect Vulkan 1.2 or later, but detected: 1.1.0\n"},
        {"11", packed(1, 0, 61), false,
         "Vulkan timeline semaphores are not supported by this Vulkan loader\n"
         "We expect Vulkan 1.2 or later, but detected: 1.0.61\n"},
        {"", std::string("libvulkan.so.1: cannot open shared object file"), false,
         "Failed to get the Vulkan instance version: libvulkan.so.1: cannot open shared object file\n"},
    };
    for (const auto& c : cases) {
        bool answer = !c.answer;
        EXPECT_EQ(printed(c.forceCpu, c.version, answer), c.text);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(GpuAvailability, AsksTheLoaderByName) {
    const auto missing = linux_vulkan::instanceVersion("libvulkan-missing.so.1");
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    const auto installed = linux_vulkan::instanceVersion("libvulkan.so.1");
    ASSERT_TRUE(std::holds_alternative<uint32_t>(installed)) << std::get<std::string>(installed);
    EXPECT_GE(std::get<uint32_t>(installed), packed(1, 2, 0));
    const ScopedVariable variable("ORVEL_X4R_ML_ENGINE_FORCE_USING_CPU", "0");
    EXPECT_EQ(is_gpu_inference_available(), is_gpu_io_available());
    EXPECT_TRUE(is_gpu_inference_available());
}

TEST(ExecutablePath, ALinkThatCannotBeReadIsNamedWithTheSystemsReason) {
    Scratch scratch;
    const stdfs::path file = scratch.path / "not-a-link";
    touch(file);
    const stdfs::path link = scratch.path / "link";
    stdfs::create_symlink(scratch.path / "elsewhere" / "formwell", link);
    EXPECT_EQ(linux_executable::executable_path_from_link(link.c_str()),
              (scratch.path / "elsewhere" / "formwell").string());

    const std::pair<stdfs::path, int> unreadable[] = {{scratch.path / "missing", ENOENT}, {file, EINVAL}};
    for (const auto& [path, error] : unreadable) {
        try {
            linux_executable::executable_path_from_link(path.c_str());
            ADD_FAILURE() << path << " was read as a link";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "readlink Failed: " + std::to_string(error) +
                                    "\nError Message: " + os_error_message(error) + "\n");
        }
    }
}

TEST(OsErrorMessage, NamesTheNumberAndItsText) {
    EXPECT_EQ(os_error_message(ENOENT), "OS Error 2:No such file or directory");
    EXPECT_EQ(os_error_message(99999), "OS Error 99999:Unknown error occurred.");
}
