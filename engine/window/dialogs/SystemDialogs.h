#pragma once

#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/async/Future.h"

namespace morvane {

struct FileFilter {
    std::string label;
    /// Such as "*.png". They match without regard to case.
    std::vector<std::string> patterns;
};

struct FileDialogRequest {
    enum class Mode { Open, OpenMany, Save, Folder };

    Mode mode = Mode::Open;
    /// The first one is preselected.
    std::vector<FileFilter> filters;
    /// A folder with a "/" at its end, a file, a bare name, or nothing.
    std::string initialPath;
    /// The window's title, in the user's language.
    std::string title;
};

/// What the application asks of the desktop environment. Dialogs are modal: the frames stand still meanwhile.
class SystemDialogs {
public:
    /// Makes `current` answer with other dialogs for as long as it lives.
    class Override {
    public:
        explicit Override(SystemDialogs& dialogs);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        SystemDialogs* m_previous;
    };

    virtual ~SystemDialogs() = default;

    static SystemDialogs& current();

    /// The operating system's paths; none when the user cancels.
    virtual ResultOf<std::vector<std::string>> chooseFiles(const FileDialogRequest& request) = 0;
    virtual bool confirm(const std::string& question) = 0;

    /// These two may be called on any thread. `postError` returns at once, and its box may outlive the program.
    virtual bool showError(const std::string& text, const std::string& caption) = 0;
    virtual void postError(const std::string& text, const std::string& caption) = 0;

    /// Shows the file or folder in its folder, selected.
    virtual bool showInFileManager(const std::string& path) = 0;
    /// Shows what the folder holds.
    virtual bool openFolder(const std::string& path) = 0;
    /// True once a program has taken the address; false when none could be started for it. It may complete on
    /// another thread.
    virtual Future<bool> openInBrowser(const std::string& address) = 0;
};

} // namespace morvane
