/*
 * Sets up a copy of the program in a temporary folder that is deleted with the object, so that a
 * test neither reads nor changes the user's own files. The constructor installs the program and
 * writes its first configuration; the other methods add settings or put scripts in place of system
 * tools. All of it takes effect through command(), whose environment leads the program to these
 * folders.
 */
#include "tests/e2e/harness/Installation.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/core/File.h"
#include "engine/platform/SystemInfo.h"

namespace morvane::test {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProductFolder = "Orvel/Orvel Castrelle 3D Formwell";
// Starts both kinds of settings file. configure() appends to a file that has it already, so it
// leaves it out.
constexpr std::string_view kSettingsHeader = "_version: 1021\n";

// Named after the account that runs the test: for an account "tester" it is users/tester.config.
Path userConfigFile(const Path& dataFolder) {
    const auto account = platform::userAccount();
    return dataFolder / fmt::format("users/{}.config", account ? account->name : "default_user");
}

/// The program and the helpers that it runs from its own folder: the mesh reader and the volume checker, which read
/// files from outside in processes of their own, are built with it.
constexpr const char* kProgramFiles[] = {"formwell", "formwell-meshread", "formwell-vdbcheck"};
/// The crash handler and its window, which stand beside the program when they are built.
constexpr const char* kCrashFiles[] = {"crash_handler", "crash_report_window", "crash_report_window.ini"};

/// The program looks for its files beside its real path, so it cannot be a symbolic link itself.
void install(const fs::path& built, const fs::path& target) {
    fs::create_directories(target);
    // A hard link takes no time or room and still has its real path in the target folder. Links
    // cannot cross file systems, so an error there leads to a copy.
    const auto place = [&](const char* file) {
        std::error_code acrossVolumes;
        fs::create_hard_link(built / file, target / file, acrossVolumes);
        if (acrossVolumes) fs::copy_file(built / file, target / file);
    };
    for (const char* file : kProgramFiles) {
        if (!fs::exists(built / file))
            throw std::runtime_error(fmt::format("{} is not built", (built / file).string()));
        place(file);
    }
    for (const char* file : kCrashFiles)
        if (fs::exists(built / file)) place(file);

    // The assets are shared with the build through a link, while the data is copied, so changes to
    // the data stay within this installation.
    fs::create_directory_symlink(built / "assets", target / "assets");
    fs::copy(built / "data", target / "data", fs::copy_options::recursive);
}

} // namespace

void writeFile(const Path& path, std::string_view content, OpenMode mode) {
    const auto file = path.open(mode);
    // Closing is checked too, since buffered content may fail to reach the disk only then.
    if (!file || !file->writeAll(content) || !file->close())
        throw std::runtime_error(fmt::format("Could not write {}", path));
}

Installation::Installation() : m_root(Path::createTempDirectory("installation").value().toRawExternal()) {
    // The program is taken from the folder of the running test, so both have to be built into the
    // same one.
    install(Path(PathRoot::ExecutableDirectory).toString(), (m_root / "bin").toString());
    home().createDirectory();
    workFolder().createDirectory();
    writeFile(userConfigFile(dataFolder()), fmt::format("{}debug.logLevel: Verbose\n", kSettingsHeader));
}

Installation::~Installation() {
    m_root.deleteDirectory();
}

Path Installation::userDataFolder() const {
    return home() / "Documents" / kProductFolder;
}

Path Installation::preferenceFolder() const {
    return home() / ".local/share" / kProductFolder / "pref";
}

Path Installation::logFile() const {
    return userDataFolder() / "Logs/Orvel_Castrelle_3D_Formwell.log";
}

// Lies below the TMPDIR that command() sets. For the user id 1000 the middle folder's name ends in
// "-1000".
Path Installation::tempFolder() const {
    return m_root / fmt::format("tmp/Orvel-{}/Formwell", platform::userId());
}

// Lines add up over several calls, so each should end in a line break, or the next call would
// continue the last one.
void Installation::configure(std::string_view lines) const {
    writeFile(userConfigFile(dataFolder()), lines, OpenMode::Append);
}

// The header is written along with the lines, so one call should carry all the preferences of a
// test.
void Installation::setPreferences(std::string_view lines) const {
    writeFile(propertyFile(), fmt::format("{}{}", kSettingsHeader, lines));
}

// The tools folder comes first in the PATH of command(), so the script is found before a system
// program of the same name. It has to be executable for that.
void Installation::replaceProgram(std::string_view name, std::string_view script) const {
    const Path program = m_root / "tools" / name;
    writeFile(program, fmt::format("#!/bin/sh\n{}\n", script));
    fs::permissions(program.toString(), fs::perms::owner_all);
}

// Each run of the script prints the first line of the answers and removes it. With two paths, the
// first dialog gets the first and the second dialog the other; after that, an empty line comes
// back.
void Installation::answerFileDialogs(const std::vector<Path>& paths) const {
    std::string script = "answers=\"" + (workFolder() / "answers").toString() + "\"\n";
    script += "next=$(head -n 1 \"$answers\")\nsed -i 1d \"$answers\"\necho \"$next\"";
    replaceProgram("zenity", script);
    std::string lines;
    for (const Path& path : paths)
        lines += path.toString() + "\n";
    writeFile(workFolder() / "answers", lines);
}

// The arguments go without the program's name, which is put in front here. Relative paths in them
// are resolved from the work folder.
platform::ChildProcess::Command Installation::command(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), (m_root / "bin/formwell").toString());
    return {.arguments = std::move(arguments),
            .environment = {fmt::format("HOME={}", home()), fmt::format("TMPDIR={}", m_root / "tmp"),
                            fmt::format("PATH={}:{}", m_root / "tools", std::getenv("PATH")), "LC_ALL=C.UTF-8",
                            "LANGUAGE", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY",
                            "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
            .workingDirectory = workFolder().toString()};
}

} // namespace morvane::test
