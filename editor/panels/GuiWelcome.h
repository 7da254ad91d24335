#pragma once

#include <optional>
#include <string>

#include "editor/panels/DialogHost.h"

namespace zq {

/// Greets the user: help links and the recent scenes beside the New and Open buttons, with an artwork on the right.
/// New, Open and the recent scenes are handed to the editor, which closes the dialog when it acts on them. Opened from
/// the menus and at the end of the start-up dialogs. Main thread.
class WelcomeDialog final : public HostedDialog {
public:
    WelcomeDialog();

    static WelcomeDialog& instance();

private:
    void onOpen() override;
    void gui() override;

    void _guiWelcomeTabs();
    void _guiWelcomeLinks();
    void _guiWelcomeRecentProjects();
    /// What can be done with a recent scene: show it on the desktop, or take it off the list once the list is drawn.
    void _guiRecentProjectMenu(const std::string& document);
    void _guiWelcomeArtwork();
    void _guiWelcomeCommunity();

    /// Whether the first showing has been seen, at which the partner edition hands over to its own greeting.
    bool m_firstShowHandled = false;
    /// Of the recent scene whose menu asked for it, removed once the list is drawn.
    std::optional<std::string> m_removal;
};

/// How a recent scene is listed: the file's stem, else the last part of the path, never an empty text.
std::string recentProjectLabel(std::string_view path);

} // namespace zq
