#pragma once

#include "editor/panels/IGuiSupport.h"

namespace zq {

/// The Export mode's panel of assets: groups that the user named for export as files of their own. It lists them as
/// pages of thumbnails, makes new ones from the selection, and exports the chosen ones in one batch.
class GuiSupportAsset final : public IGuiSupport {
public:
    bool guiHeader(const GuiAccessibleState& state, LocString label, SvgIcon icon, bool closable, float width) override;
    void gui(const GuiAccessibleState& state) override;
    void onFrameEnd(const GuiAccessibleState& state) override;
};

/// Swatches on one page of the panel.
inline constexpr int kAssetsPerPage = 9;

/// Forgets every thumbnail, so that each is rendered again.
void clearAssetThumbnails();
/// The next frame of the panel looks at every asset's thumbnail again, as when the Export mode is entered.
void requestAssetListRebuild();

} // namespace zq
