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

    /// The bodies of the browser's menus, each drawn inside its popover. The logical drives, each of which goes to
    /// its drive.
    void guiDrivesMenu();
    /// The folders of a deep path that the breadcrumb has no room for, from the top down.
    void guiHiddenComponentsMenu();
    /// What can be done with a favourite or recent folder: show it on the desktop and, for a favourite, move it up or
    /// down the list or remove it.
    void guiFolderMenu(size_t index, bool favorite);
    /// What can be done with a listed entry: show it on the desktop and, for a file, duplicate or delete it.
    void guiFileMenu(const FileEntry& entry);

private:
    void onOpen() override;
    void gui() override;
    void onClose() override;

    void guiTopRow();
    /// A breadcrumb button that goes to the folder of component `index`, and closes the menu it stands in if any.
    void folderButton(const std::vector<std::string>& components, size_t index, SvgIcon icon, LocString label,
                      bool inMenu = false);
    /// The folder of component `index`, cut short when its name is long, after a chevron.
    void guiPathComponentButton(const std::vector<std::string>& components, size_t index, bool inMenu = false);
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
