/*
 * Runs the desktop's dialogs and openers as child processes: zenity for the boxes and the file
 * selection, dbus-send to reach the file manager, and xdg-open for addresses and as the fallback
 * for folders. Dialogs that need an answer go through `runModal`, which keeps the window alive
 * while it waits and tells an answer, a cancel and an error apart. `current` hands out this
 * implementation unless an `Override` has put another in its place.
 */
#include "engine/window/dialogs/SystemDialogs.h"

#include <atomic>
#include <cctype>

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/Product.h"
#include "engine/core/Text.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/SystemInfo.h"
#include "engine/platform/Thread.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

using Arguments = std::vector<std::string>;
using platform::ChildProcess;

// zenity's exit codes for OK and Cancel; `runModal` treats any other as an error.
constexpr int kAccepted = 0;
constexpr int kCancelled = 1;
// Given to zenity and used again to split its output, so both sides must agree. Its default, "|",
// may well occur in a file name.
constexpr char kPathSeparator = '\x1f';
// How long one check on the dialog may block, and so how long the window can go unattended between
// two checks.
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::milliseconds kFileManagerTimeout{3000};
/// The opener ends once it has handed the address on, and at once with an error when nothing takes it; one still
/// running after this long is showing the address itself.
constexpr std::chrono::milliseconds kOpenerTimeout{10000};

// Atomic because error boxes may ask for the current dialogs on any thread. It owns nothing: the
// dialogs must outlive their override.
std::atomic<SystemDialogs*> overridingDialogs = nullptr;

ChildProcess::Command zenity(Arguments arguments) {
    arguments.insert(arguments.begin(), "zenity");
    // In a locale that is not UTF-8 it would otherwise refuse or mangle every name beyond ASCII.
    return {.arguments = std::move(arguments), .environment = {"CHARSET=UTF-8"}};
}

Arguments messageBox(const char* kind, const std::string& text, const std::string& caption) {
    // Without `--no-markup`, a "<" or "&" in a message or a file name would be read as markup.
    return {kind, "--no-markup", "--width=420", "--title=" + caption, "--text=" + text};
}

/// "*.png" becomes "*.[pP][nN][gG]".
std::string matchingBothCases(std::string_view pattern) {
    std::string result;
    // A character whose two cases are equal stays as it is, which keeps the wildcard and the dot
    // working: "*.7z" becomes "*.7[zZ]".
    for (const char c : pattern)
        result += toLower(c) == toUpper(c) ? std::string(1, c) : fmt::format("[{}{}]", toLower(c), toUpper(c));
    return result;
}

Arguments fileSelection(const FileDialogRequest& request) {
    using enum FileDialogRequest::Mode;
    Arguments arguments{"--file-selection", fmt::format("--separator={}", kPathSeparator)};
    if (request.mode == OpenMany) arguments.push_back("--multiple");
    if (request.mode == Save) arguments.push_back("--save");
    if (request.mode == Folder) arguments.push_back("--directory");
    if (!request.initialPath.empty()) arguments.push_back("--filename=" + request.initialPath);
    if (!request.title.empty()) arguments.push_back("--title=" + request.title);
    for (const FileFilter& filter : request.filters) {
        // Gives "--file-filter=Images | *.[pP][nN][gG]" for the label "Images". zenity parts the
        // patterns at spaces, so a pattern cannot contain one. The reference is good only until
        // the next argument is added.
        std::string& argument = arguments.emplace_back(fmt::format("--file-filter={} |", filter.label));
        for (const std::string& pattern : filter.patterns)
            argument += ' ' + matchingBothCases(pattern);
    }
    return arguments;
}

/// What the dialog printed; nothing when the user cancelled it.
ResultOf<std::optional<std::string>> runModal(Arguments arguments) {
    // The window may only be served from its own thread, and `instance` reports an assertion when
    // there is none. Without an owner the dialog still works, but stands alone.
    PlatformWindowManager* owner =
        isMainThread() && PlatformWindowManager::exists() ? PlatformWindowManager::instance() : nullptr;
    if (owner && owner->hasDesktopWindow())
        arguments.insert(arguments.end(), {"--modal", fmt::format("--attach={}", owner->window().nativeHandle())});

    const auto dialog = ChildProcess::start(zenity(std::move(arguments)));
    if (!dialog) return LocId::literal("zenity: " + lastErrorMessage());

    // Checks and sleeps in one: it returns as soon as the dialog ends, or after the poll interval,
    // so the empty loop below does not spin.
    const auto closed = [&] { return dialog->wait(kPollInterval).has_value(); };
    if (owner) owner->waitForDialog(closed, dialog->id());
    // Does all the waiting when there is no owner, and in either case ensures that the dialog has
    // ended before its exit code is read.
    while (!closed()) {
    }

    const int exitCode = *dialog->wait();
    // A cancel is an ordinary result without a value. Other codes become errors, so that a dialog
    // that broke down is not taken for a user who declined.
    if (exitCode != kAccepted && exitCode != kCancelled)
        return LocId::literal(fmt::format("zenity: exit code {}", exitCode));
    return exitCode == kAccepted ? std::optional(dialog->output()) : std::nullopt;
}

bool isAccepted(Arguments arguments) {
    const auto answer = runModal(std::move(arguments));
    // A dialog that failed counts as a refusal, so a file is not replaced when the question could
    // not be asked.
    if (!answer) logSevere("{}", answer.error());
    return answer && answer->has_value();
}

std::string fileUri(std::string_view path) {
    std::string uri = "file://";
    // Encodes each byte, so a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9". The type must
    // be unsigned, since `isalnum` is undefined for negative values. A comma turns into "%2C",
    // which matters because dbus-send splits an array at commas.
    for (const unsigned char c : path)
        uri += c == '/' || std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    return uri;
}

/// Hands the path to the desktop's file manager through its bus interface: false when there is none.
bool askFileManager(std::string_view method, const std::string& path) {
    // `--print-reply` makes dbus-send wait for the answer; without it the exit code could not tell
    // whether a file manager took the call.
    const auto request = ChildProcess::start(
        {.arguments = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                       "/org/freedesktop/FileManager1", fmt::format("org.freedesktop.FileManager1.{}", method),
                       "array:string:" + fileUri(path), "string:"}});
    // No answer in time means a file manager that is still starting; a missing one is refused at once.
    return request && request->wait(kFileManagerTimeout).value_or(kAccepted) == kAccepted;
}

bool openWithDefaultProgram(const std::string& target) {
    // True means only that xdg-open was started, not that it found a program.
    const bool started = ChildProcess::startDetached({.arguments = {"xdg-open", target}});
    if (!started) logSevere("xdg-open: {}", lastErrorMessage());
    return started;
}

Future<bool> openInDefaultProgram(const std::string& target) {
    std::shared_ptr<ChildProcess> opener = ChildProcess::start({.arguments = {"xdg-open", target}});
    if (!opener) {
        logSevere("xdg-open: {}", lastErrorMessage());
        return makeFuture(false);
    }
    Promise<bool> promise;
    // Taken before the promise moves into the task.
    Future<bool> opened = promise.getFuture();
    asyncExecutor().add([opener = std::move(opener), promise = std::move(promise), target]() mutable {
        const std::optional<int> exitCode = opener->wait(kOpenerTimeout);
        // Still running after the timeout: it is let go and counts as success below, since a
        // missing exit code is read as 0.
        if (!exitCode) opener->detach();
        if (exitCode.value_or(0) != 0)
            logSevere("xdg-open {}: exit code {}: {}", target, *exitCode, trimWhitespace(opener->errorOutput()));
        promise.setValue(exitCode.value_or(0) == 0);
    });
    return opened;
}

/// Child processes do the work, which keeps a second toolkit out of this one.
class DesktopDialogs final : public SystemDialogs {
public:
    ResultOf<std::vector<std::string>> chooseFiles(const FileDialogRequest& request) override {
        TRY_ASSIGN(const auto answer, runModal(fileSelection(request)));
        std::string paths = answer.value_or("");
        // Removes only the newline that zenity adds, as a file name may end in one itself.
        if (paths.ends_with('\n')) paths.pop_back();
        return splitString(paths, kPathSeparator);
    }

    bool confirm(const std::string& question) override {
        Arguments arguments = messageBox("--question", question, kApplicationName);
        // Makes Cancel the default button, so that pressing Enter by habit does not confirm.
        arguments.push_back("--default-cancel");
        return isAccepted(std::move(arguments));
    }

    bool showError(const std::string& text, const std::string& caption) override {
        return isAccepted(messageBox("--error", text, caption));
    }

    void postError(const std::string& text, const std::string& caption) override {
        // Skips `runModal`: nothing is waited for, and the box is not attached to the window.
        ChildProcess::startDetached(zenity(messageBox("--error", text, caption)));
    }

    bool showInFileManager(const std::string& path) override {
        // The fallback opens the parent folder, because xdg-open on the file itself would launch
        // the program for that file.
        return askFileManager("ShowItems", path) || openWithDefaultProgram(Path::external(path).parent().toString());
    }

    bool openFolder(const std::string& path) override {
        return askFileManager("ShowFolders", path) || openWithDefaultProgram(path);
    }

    Future<bool> openInBrowser(const std::string& address) override { return openInDefaultProgram(address); }
};

} // namespace

// Remembers the dialogs it displaces, so overrides can be nested, provided they end in the reverse
// order of their creation.
SystemDialogs::Override::Override(SystemDialogs& dialogs) : m_previous(overridingDialogs.exchange(&dialogs)) {}

SystemDialogs::Override::~Override() {
    overridingDialogs = m_previous;
}

SystemDialogs& SystemDialogs::current() {
    static DesktopDialogs desktop;
    // Read once, so that the test and the use see the same pointer even if another thread changes
    // it in between.
    SystemDialogs* overriding = overridingDialogs;
    return overriding ? *overriding : desktop;
}

} // namespace morvane
