#pragma once

#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/platform/ChildProcess.h"

namespace morvane::test {

/// The built program in a scratch folder, with a user who has never started it. The log is verbose, since that is how
/// a test follows frames and input.
class Installation {
public:
    Installation();
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    Path home() const { return m_root / "home"; }
    /// The working directory, for the test's own files. It lies outside the home, so the log spells its paths out.
    Path workFolder() const { return m_root / "work"; }
    Path dataFolder() const { return m_root / "bin/data"; }
    Path userDataFolder() const;
    Path preferenceFolder() const;
    Path propertyFile() const { return preferenceFolder() / "Formwell.props"; }
    Path logFile() const;
    /// It exists while the program runs.
    Path tempFolder() const;

    /// Both take YAML lines such as "app.fullscreen: true\n", for later starts. The first adds to the configuration,
    /// and the second replaces the user's settings.
    void configure(std::string_view lines) const;
    void setPreferences(std::string_view lines) const;

    /// Puts a shell script ahead of the real program of that name, such as "zenity" or "xdg-open".
    void replaceProgram(std::string_view name, std::string_view script) const;
    /// The program's file dialogs are answered with these paths, one after the other.
    void answerFileDialogs(const std::vector<Path>& paths) const;

    /// Starts the program without a display; the caller may add one.
    platform::ChildProcess::Command command(std::vector<std::string> arguments = {}) const;

private:
    Path m_root;
};

/// Creates missing folders, and throws on failure.
void writeFile(const Path& path, std::string_view content, OpenMode mode = OpenMode::Write);

} // namespace morvane::test
