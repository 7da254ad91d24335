/*
 * Checks where system libraries are looked for, which file a search picks, and that loading by
 * name takes the installed library. The three steps build on each other: the linker's
 * configuration yields an ordered list of folders, the search returns the first match in that
 * list, and the loader opens what was found. The first two tests run on made-up folders, while the
 * last uses the machine's own configuration and a real library.
 */
#include <gmock/gmock.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SharedLibrary.h"

namespace morvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

/// A folder of its own for each test, removed afterwards.
class LibraryFolder {
public:
    explicit LibraryFolder(const std::string& name)
        : m_path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        // A run that was killed may have left a folder under the same process number, and its
        // files would mix with this test's.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~LibraryFolder() { fs::remove_all(m_path); }

    const fs::path& path() const { return m_path; }
    void write(const fs::path& file, const std::string& text) const {
        // Lets a test name a file in a subfolder, such as conf.d/a.conf, without making the
        // subfolder first.
        fs::create_directories((m_path / file).parent_path());
        std::ofstream(m_path / file) << text;
    }

private:
    fs::path m_path;
};

TEST(SystemLibraries, TheLinkersConfigurationAndWhatItIncludesComeBeforeItsOwnFolders) {
    const LibraryFolder folder("linker-configuration");
    folder.write("ld.so.conf",
                 "# the system's libraries\n"
                 "/opt/first   # a comment after a folder\n"
                 "include conf.d/*.conf\n"
                 "hwcap 0 nosegneg\n"
                 "/opt/typed=libc6\n"
                 "relative/folder\n"
                 "/opt/first/\n");
    folder.write("conf.d/a.conf", "/opt/a\n");
    // An include that comes back round ends after a few rounds.
    folder.write("conf.d/b.conf", "\t/opt/b\ninclude " + (folder.path() / "ld.so.conf").string() + "\n");
    // The include pattern takes in names ending in .conf alone, so this folder must not turn up.
    folder.write("conf.d/unread.txt", "/opt/unread\n");

    const std::vector<std::string> folders = systemLibraryFolders((folder.path() / "ld.so.conf").string());
    // Four configured folders and at least two of the linker's own; the slice below also needs
    // four entries to exist.
    ASSERT_GE(folders.size(), 6u);
    // The included folders stand where the include line does, between /opt/first and /opt/typed,
    // whose "=libc6" is cut off. Repeats are dropped: b.conf leads back to the main file, and
    // without that the fourth entry would be /opt/first again.
    EXPECT_EQ(std::vector(folders.begin(), folders.begin() + 4),
              (std::vector<std::string>{"/opt/first", "/opt/a", "/opt/b", "/opt/typed"}));
    EXPECT_EQ(std::ranges::count(folders, "/usr/lib"), 1);
    EXPECT_EQ(std::ranges::count(folders, "/opt/unread"), 0);
    for (const std::string& entry : folders)
        EXPECT_TRUE(entry.starts_with('/')) << entry;

    // Without a configuration the linker's own folders remain.
    EXPECT_EQ(systemLibraryFolders((folder.path() / "missing.conf").string()).back(), "/usr/lib");
}

TEST(SystemLibraries, TheFirstFolderThatHoldsTheFileGivesIt) {
    const LibraryFolder folder("library-search");
    folder.write("first/other.so", "");
    folder.write("second/libshape.so.1", "");
    folder.write("third/libshape.so.1", "");
    // Neither a longer name that begins with the wanted one nor a folder that bears a library's
    // name counts as a find.
    fs::create_directories(folder.path() / "first/libshape.so.1.d");
    fs::create_directories(folder.path() / "first/libdir.so");
    const std::vector<std::string> folders = {(folder.path() / "missing").string(), (folder.path() / "first").string(),
                                              (folder.path() / "second").string(), (folder.path() / "third").string()};

    // The missing folder and "first" are passed over, and "second" wins over "third" by its place
    // in the list.
    EXPECT_EQ(findLibraryIn(folders, "libshape.so.1"), (folder.path() / "second/libshape.so.1").string());
    EXPECT_EQ(findLibraryIn(folders, "libdir.so"), "");
    // Joined to the folder "first", the last name would reach a file that exists, so names with a
    // separator have to be refused as such.
    for (const char* name : {"", ".", "..", "second/libshape.so.1", "../second/libshape.so.1"})
        EXPECT_EQ(findLibraryIn(folders, name), "") << name;
}

TEST(SystemLibraries, AreLoadedFromTheSystemsFoldersEvenWhileACopyFromElsewhereIsLoaded) {
    constexpr const char* kName = "libz.so.1";
    const std::string installed = findLibraryIn(systemLibraryFolders(), kName);
    ASSERT_FALSE(installed.empty());
    // RTLD_NOLOAD loads nothing and only tells whether the library is already in the process.
    ASSERT_EQ(::dlopen(kName, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the test needs a library that is not loaded yet";

    const LibraryFolder folder("library-copy");
    const fs::path copied = folder.path() / kName;
    fs::copy_file(installed, copied);
    std::string error;
    // The copy goes first on purpose: the dynamic linker answers a bare name with a loaded library
    // of that name, so loading by name alone would hand back this copy.
    void* copy = loadSharedLibrary(copied.string(), error);
    ASSERT_NE(copy, nullptr) << error;

    void* library = loadSystemLibrary(kName, error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(library, copy);
    // Either path may run through symbolic links, so both are resolved before they are compared.
    EXPECT_EQ(resolveLinks(sharedLibraryPath(library)), resolveLinks(installed));
    // With either one still loaded, the check at the top would fail if the test were repeated in
    // the same process.
    unloadSharedLibrary(library);
    unloadSharedLibrary(copy);

    std::string missing;
    EXPECT_EQ(loadSystemLibrary("libformwell-nowhere.so.1", missing), nullptr);
    EXPECT_THAT(missing, HasSubstr("libformwell-nowhere.so.1 is in none of the system's library folders"));
}

} // namespace
} // namespace morvane::platform
