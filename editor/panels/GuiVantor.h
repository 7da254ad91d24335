#pragma once

#include "editor/panels/DialogHost.h"

namespace zq {

/// The partner edition's greeting: its artwork, a welcome text, links to the partner's community and guides, and the
/// switch that stops the greeting at later starts. The welcome dialog hands over to it at its first showing; closing
/// it brings the welcome dialog back. Main thread.
class VantorDialog final : public HostedDialog {
public:
    VantorDialog();

    static VantorDialog& instance();

private:
    void gui() override;
    void onClose() override;
};

} // namespace zq
