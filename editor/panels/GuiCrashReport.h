#pragma once

#include <cstdint>

#include "editor/panels/DialogHost.h"

namespace zq {

/// Where the reports of earlier runs that crashed wait to be sent. Main thread.
class CrashReportSource {
public:
    virtual ~CrashReportSource() = default;

    virtual uint64_t pendingReports() = 0;
    /// Deletes the pending reports but the newest `keep`.
    virtual void erasePendingReports(uint64_t keep) = 0;
    /// Why crashes of this run cannot be captured although the user allows it, for the user; empty while capture runs
    /// or is turned off.
    virtual LocString captureProblem() { return {}; }

    /// The crash database of the application's crash capture. Nothing is pending while capture is off.
    static CrashReportSource& application();
};

/// Tells at start-up of the crash reports that wait, and lets the user keep them, erase them or go to the preferences
/// where crash reporting is set. With nothing pending it closes unseen. Its first closing goes on to the recovery of
/// autosaved work, unless the command line named a document or the user went to the preferences. Main thread.
class CrashReportDialog final : public HostedDialog {
public:
    explicit CrashReportDialog(CrashReportSource& reports = CrashReportSource::application());

    static CrashReportDialog& instance();

    /// As the first dialog of a run of the editor, it opens in this frame, if it is added after the call, when
    /// reports wait; its closing then goes on to the recovery dialog. Whether it opens. A capture that cannot work is
    /// told in a toast that stays until the user closes it.
    bool openAtStart();

private:
    void onOpen() override;
    void gui() override;
    void onClose() override;

    CrashReportSource* m_reports;
    /// Whether closing opens the recovery dialog; once per run.
    bool m_chain = false;
    /// As read at the opening.
    uint64_t m_count = 0;
};

/// Whether the command line named a document to open: the start's dialogs then end with the crash reports.
bool commandLineNamedDocument();

} // namespace zq
