#pragma once

#include <cstdint>
#include <optional>

#include "editor/panels/DialogHost.h"
#include "engine/core/LocId.h"
#include "engine/core/Path.h"

namespace zq {

/// Offers at start-up the work of the previous run, when that run ended without closing its document: its autosave
/// is then still there. Otherwise it offers, once, a new document that a save could not put in its target's place and
/// left beside it. Restoring opens the file as the document; cancelling, or finding nothing to restore, goes on to
/// the welcome dialog. Main thread.
class AutosaveRestoreDialog final : public HostedDialog {
public:
    AutosaveRestoreDialog();

    static AutosaveRestoreDialog& instance();

    /// At start-up: opens in this frame, if it is added after the call, when the previous run left work to restore.
    /// Whether it opens; the offer is gone for this run when it does not.
    bool openAtStart();

private:
    void onOpen() override;
    void gui() override;
    void onClose() override;
    void offerKeptSave(const Path& kept);

    /// The file to open; absent when there is nothing to restore.
    std::optional<Path> m_autosave;
    LocString m_autosaveTime;
    /// The user's own file of the work; absent for an untitled document.
    std::optional<Path> m_titledPath;
    LocString m_lastSaveTime;
    LocString m_project;
    LocString m_body;
    LocString m_recoveredLabel;
    bool m_restore = false, m_done = false;
};

/// When the file was last written, in the local time and the locale's form; "Error.Internal" when that is unknown.
LocString autosaveTimeText(const Path& file);
/// `seconds` since 1970-01-01 UTC, as local time in the locale's form.
LocString localTimeText(int64_t seconds);

} // namespace zq
