#pragma once

#include <optional>

#include "editor/panels/DialogHost.h"
#include "editor/panels/files/FileBrowser.h"

namespace zq {

/// The browser through which a scene file is opened from inside the program: in the headset, or on the desktop with
/// `debug.openfilezgui`. A breadcrumb of the folder, the favourite or recent folders, the folder's scene files ten to a
/// page, and the chosen file with Cancel and Open. It closes when the user goes back to the desktop's own dialogs.
class OpenFileDialog final : public HostedDialog {
public:
    /// The one that the dialog host shows.
    static OpenFileDialog& instance();
    OpenFileDialog();

    FileBrowser& browser() { return m_browser; }

private:
    void onOpen() override;
    void gui() override;
    void onClose() override;

    void guiTopRow();
    void guiSidebar();
    void guiFolderLine(size_t index, bool favorite);
    void guiFileArea();
    void guiNavigationRow();
    void guiColumnHeaders();
    void guiFileListing(const FileEntry& entry, size_t index);
    void guiPageSelector();
    void guiBottomRow();
    void guiDeleteQuestion();
    void open();

    FileBrowser m_browser;
    /// The file whose deletion waits for the user's answer.
    std::optional<Path> m_pendingDelete;
};

} // namespace zq
