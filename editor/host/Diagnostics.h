#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/Namespaces.h"

namespace zq {

/// One text of a message list, however often it came.
struct LoggedMessage {
    std::string text;
    /// How often it came again after the first time.
    int32_t repeats = 0;
    /// Of `Clock`, at the latest report.
    uint64_t lastTick = 0;
};

/// Adds the text to the list, or counts one more repeat of it there and moves its tick to `tick`.
void addOrRepeatMessage(std::vector<LoggedMessage>& entries, std::string text, uint64_t tick);

/// The warnings and the errors that assertions reported while the debug handler was installed, each text once, in the
/// order of their first report. Any thread adds; the window copies them.
class AssertionLog {
public:
    static AssertionLog& instance();

    void add(bool warning, std::string text, uint64_t tick);

    struct Lists {
        std::vector<LoggedMessage> warnings;
        std::vector<LoggedMessage> errors;
    };
    Lists copy() const;

private:
    mutable std::mutex m_mutex;
    Lists m_lists;
};

/// Collects every assertion report of the process into the `AssertionLog`: a message that begins "ZqW: " is a warning,
/// any other an error. The reports go on to the next handler and the log.
class ZqDebugAssertHandler final : public Assert::Handler {
public:
    explicit ZqDebugAssertHandler(AssertionLog& log = AssertionLog::instance()) : m_log(log) {}

    Assert::Answer handle(const char* condition, const char* file, int line, const char* message) override;

private:
    AssertionLog& m_log;
};

/// "[hh:mm:ss.mmm]" since `referenceTick` when it is given ("[-hh:mm:ss.mmm]" before it), then the repeat mark, then
/// the text.
std::string assertionEntryText(const LoggedMessage& entry, std::optional<uint64_t> referenceTick);
/// As unformatted text in the current Dear ImGui window.
void drawAssertionLogEntry(const LoggedMessage& entry, std::optional<uint64_t> referenceTick);

/// The window "Warnings and Errors", which shows itself while either list has an entry, its title red for an error
/// and orange for warnings alone. `referenceTick` is the editor's first frame.
void showWarningsAndErrorsWindow(const AssertionLog& log, uint64_t referenceTick);

/// The build's description, and the feature flags, which may be switched for this run.
void showBuildInfoWindow();

} // namespace zq
