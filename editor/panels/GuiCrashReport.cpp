/*
 * Asks the user what to do with crash reports left by earlier runs, and starts the chain of
 * dialogs at launch. A CrashReportSource stands between the dialog and the crash reporter, so the
 * dialog itself only counts and erases through that interface. Opening takes a count that the
 * texts and buttons then use until closing clears it. The m_chain flag records that the dialog was
 * opened by the start rather than from the menu, and closing then passes on to the autosave dialog
 * unless something ended the chain.
 */
#include "editor/panels/GuiCrashReport.h"

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/analytics/Event.h"
#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/crash/SentryCrashReporter.h"
#include "engine/crash/TestCrashes.h"
#include "engine/reflect/ShellSettings.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kOuterPadding = 32, kColumnPadding = 8, kLeastWidth = 600;

// Forwards to the crash reporter's singleton, looked up on each call, so that making this object
// does not touch the reporter.
class ApplicationReports final : public CrashReportSource {
public:
    // Capture that the user or the configuration turned off keeps no database to ask.
    uint64_t pendingReports() override {
        crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
        return reporter.isInitialized() ? reporter.pendingReports() : 0;
    }
    void erasePendingReports(uint64_t keep) override {
        crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
        if (reporter.isInitialized()) reporter.erasePendingReports(keep);
    }
    // An empty string means that there is no problem to tell; openAtStart relies on this to decide
    // whether to show a toast.
    LocString captureProblem() override {
        const crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
        switch (reporter.captureFailure()) {
            case crash::StartFailure::None: return {};
            case crash::StartFailure::FolderNotWritable:
                return LocString::format("CrashReporter.CaptureOffFolder_s", reporter.options().databasePath);
            case crash::StartFailure::HandlerNotStarted: return "CrashReporter.CaptureOffHandler";
        }
        // Reached only for a value outside the enumerators, which then counts as no problem.
        return {};
    }
};

/// Tells that the user chose to erase reports rather than send them.
void sendOmittedReportsEvent(uint64_t count) {
    analytics::Event event("STABILITY", "CrashReport", "info", "omitted-crash-report");
    event.add("x4r.count", std::optional<uint64_t>(count), analytics::kMeasuresScope);
    analytics::sendAnalyticsEvent(event);
}

} // namespace

// False also when there is no App instance. Both the start of the chain and its continuation in
// onClose ask this.
bool commandLineNamedDocument() {
    const App* app = App::instance();
    return app && app->commandLineDocument() && app->commandLineDocument()->isValid();
}

// The source is a function static, made on first use, so the pointer that a dialog keeps to it
// stays valid while the program runs.
CrashReportSource& CrashReportSource::application() {
    static ApplicationReports source;
    return source;
}

CrashReportDialog::CrashReportDialog(CrashReportSource& reports)
    : HostedDialog({.signal = Signal::CrashReportMenu, .dialogOption = false, .framed = true}), m_reports(&reports) {}

CrashReportDialog& CrashReportDialog::instance() {
    static CrashReportDialog dialog;
    return dialog;
}

// Makes the dialog during static initialization, so its constructor must not depend on a running
// application; it only stores the pointer to its source.
const DialogRegistration registration{DialogSlot::CrashReport, CrashReportDialog::instance()};

// The capture warning comes before the count and does not affect the result, so it shows even when
// no report waits and false sends the caller on to the next dialog.
bool CrashReportDialog::openAtStart() {
    if (const LocString problem = m_reports->captureProblem(); !problem.empty()) {
        logWarning("Toast: {}", problem);
        showToast(ToastVariant::Warning, problem, ToastLength::UntilDismissed);
    }
    if (m_reports->pendingReports() == 0) return false;
    // Set before the dialog opens, because onOpen reads it to tell a start from a menu request.
    m_chain = true;
    setOpen(true);
    return true;
}

void CrashReportDialog::onOpen() {
    // The count is taken once, so the text, the buttons and the erase event agree while the dialog
    // is open.
    m_count = m_reports->pendingReports();
    if (m_count > 0) logInfo("Crash reports waiting from earlier runs: {}", m_count);
    // The developers' extras show the dialog from the menu also without reports, for its test buttons.
    const bool extras = !m_chain && settings::crashReporterManualDumps.get();
    // With nothing to show, the dialog asks to be closed at once; if it belongs to the chain,
    // onClose still moves on to the next dialog.
    if (m_count == 0 && !extras) raise(Signal::CrashReportMenu, DialogAction::Close);
}

// Inside this class a plain gui() names this method, so the toolkit is reached as zgui::gui().
void CrashReportDialog::gui() {
    const auto close = [] { raise(Signal::CrashReportMenu, DialogAction::Close); };
    const auto outer = zgui::gui().add(Col{.zone = {.padding = Insets::all(kOuterPadding)}});
    {
        // The width and its limit are the same, so a long body wraps instead of widening the
        // column, and the button row below lines up with it.
        const auto text = zgui::gui().add(Col{.zone = {.width = kLeastWidth,
                                                       .maxDims = {kLeastWidth, kInfinity},
                                                       .padding = Insets::all(kColumnPadding)}});
        zgui::gui().add(Heading{.label = "CrashReporter.Header"});
        const char* body = settings::crashReporterUserEnable.get() ? "CrashReporter.InstructionsSentryEnabled_i"
                                                                   : "CrashReporter.InstructionsSentryDisabled_i";
        zgui::gui().add(
            Body{.label = m_count > 0 ? LocString::format(body, m_count) : LocString("CrashReporter.NoReports"),
                 .stretchy = true,
                 .zone = {.overflow = Overflow::Wrap}});
    }
    // Unlike in onOpen, the chain does not matter here: a dialog opened at the start for waiting
    // reports shows the extra buttons too if the setting is on.
    const bool extras = settings::crashReporterManualDumps.get();
    zgui::gui().add(Divider{});
    const auto buttons = zgui::gui().add(Row{
        .spacing = 12, .alignH = Align::End, .zone = {.width = kLeastWidth, .padding = Insets::all(kColumnPadding)}});
    if (extras && zgui::gui().add(Button{.label = "@Crash now", .variant = Button::Variant::Secondary}))
        crash::crashByAccessViolation();
    if ((m_count > 0 || extras) && zgui::gui().add(Button{.label = "CrashReporter.Buttons.OpenPreferences",
                                                          .variant = Button::Variant::Secondary})) {
        raise(Signal::PreferencesMenu, DialogAction::Open);
        // Cleared before closing; otherwise onClose would open the autosave dialog as well as the
        // preferences.
        m_chain = false;
        close();
    }
    // Only closes the dialog and erases nothing, so the reports stay pending.
    if (m_count > 0 && zgui::gui().add(Button{.label = "CrashReporter.Buttons.IgnoreAndPreserve",
                                              .variant = Button::Variant::Secondary}))
        close();
    if (m_count > 0 && zgui::gui().add(Button{
                           .label = "CrashReporter.Buttons.IgnoreAndErase",
                           .variant = Button::Variant::Accent,
                           .zone = {.tooltip = Tooltip{.title = "CrashReporter.Buttons.IgnoreAndErase.Tooltip"}}})) {
        // Zero is the number of reports to keep. The event is sent before the close because
        // onClose resets m_count.
        m_reports->erasePendingReports(0);
        sendOmittedReportsEvent(m_count);
        close();
    }
    if (extras && zgui::gui().add(Button{.label = "Dialog.Ok", .variant = Button::Variant::Accent})) close();
}

void CrashReportDialog::onClose() {
    m_count = 0;
    // A document named on the command line ends the chain here, just as openStartDialog stops for
    // one when no report waits.
    if (commandLineNamedDocument()) m_chain = false;
    // The exchange clears the flag as it reads it, so a later opening from the menu does not lead
    // into the autosave dialog.
    if (std::exchange(m_chain, false)) raise(Signal::AutosaveRestoreDialog, DialogAction::Open);
}

} // namespace zq
