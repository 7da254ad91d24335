#include "editor/panels/GuiCrashReport.h"

#include "engine/app/App.h"
#include "engine/reflect/ShellSettings.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kOuterPadding = 32, kColumnPadding = 8, kLeastWidth = 600;

class NoCrashDatabase final : public CrashReportSource {
public:
    uint64_t pendingReports() override { return 0; }
    void erasePendingReports(uint64_t) override {}
};

bool commandLineNamedDocument() {
    const App* app = App::instance();
    return app && app->commandLineDocument() && app->commandLineDocument()->isValid();
}

} // namespace

CrashReportSource& CrashReportSource::none() {
    static NoCrashDatabase source;
    return source;
}

CrashReportDialog::CrashReportDialog(CrashReportSource& reports)
    : HostedDialog({.signal = Signal::CrashReportMenu, .closesOutside = false, .framed = true}), m_reports(&reports) {}

CrashReportDialog& CrashReportDialog::instance() {
    static CrashReportDialog dialog;
    return dialog;
}

const DialogRegistration registration{DialogSlot::CrashReport, CrashReportDialog::instance()};

void CrashReportDialog::openAtStart() {
    m_chain = true;
    raise(Signal::CrashReportMenu, DialogAction::Open);
}

void CrashReportDialog::onOpen() {
    m_count = m_reports->pendingReports();
    if (m_count == 0) raise(Signal::CrashReportMenu, DialogAction::Close);
}

void CrashReportDialog::gui() {
    const auto close = [] { raise(Signal::CrashReportMenu, DialogAction::Close); };
    const auto outer = zgui::gui().add(Col{.zone = {.padding = Insets::all(kOuterPadding)}});
    {
        const auto text = zgui::gui().add(Col{.zone = {.width = kLeastWidth,
                                                       .maxDims = {kLeastWidth, kInfinity},
                                                       .padding = Insets::all(kColumnPadding)}});
        zgui::gui().add(Heading{.label = "CrashReporter.Header"});
        const char* body = settings::crashReporterUserEnable.get() ? "CrashReporter.InstructionsSentryEnabled_i"
                                                                   : "CrashReporter.InstructionsSentryDisabled_i";
        zgui::gui().add(
            Body{.label = LocString::format(body, m_count), .stretchy = true, .zone = {.overflow = Overflow::Wrap}});
    }
    zgui::gui().add(Divider{});
    const auto buttons = zgui::gui().add(Row{
        .spacing = 12, .alignH = Align::End, .zone = {.width = kLeastWidth, .padding = Insets::all(kColumnPadding)}});
    if (zgui::gui().add(Button{.label = "CrashReporter.Buttons.OpenPreferences",
                               .variant = Button::Variant::Secondary,
                               .style = Button::Style::Outline})) {
        raise(Signal::PreferencesMenu, DialogAction::Open);
        m_chain = false;
        close();
    }
    if (zgui::gui().add(Button{.label = "CrashReporter.Buttons.IgnoreAndPreserve",
                               .variant = Button::Variant::Secondary,
                               .style = Button::Style::Outline}))
        close();
    if (zgui::gui().add(
            Button{.label = "CrashReporter.Buttons.IgnoreAndErase",
                   .variant = Button::Variant::Primary,
                   .zone = {.tooltip = Tooltip{.title = "CrashReporter.Buttons.IgnoreAndErase.Tooltip"}}})) {
        m_reports->erasePendingReports(0);
        close();
    }
}

void CrashReportDialog::onClose() {
    m_count = 0;
    if (commandLineNamedDocument()) m_chain = false;
    if (std::exchange(m_chain, false)) raise(Signal::AutosaveRestoreDialog, DialogAction::Open);
}

} // namespace zq
