/*
 * Builds a header strip from nested containers, each open for as long as its local variable lives,
 * and hands the close button's press straight back to the caller.
 */
#include "ui/widgets/basic/PanelHeader.h"

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

bool guiPanelHeader(LocString title, SvgIcon icon, bool closable, float width, std::source_location site) {
    // Headers of several panels may stand in one frame; each takes the identity of its caller.
    const ZoneId id = ZoneGui::idOf(site);
    const auto column = gui().add(Col{.spacing = 0, .zone = {.id = id, .width = width}});
    const auto ends = gui().add(Row{.spacing = 0, .alignH = Align::Justify, .zone = {.padding = Insets::all(8)}});
    {
        // The block closes this row before the button is added, so that icon and title count as
        // one end of the justified row and the button as the other.
        const auto label = gui().add(Row{.spacing = 10, .zone = {.padding = Insets::symmetric(4, 0)}});
        gui().add(Icon{.icon = icon, .color = kStrongContent, .zone = {.size = Size::Small}});
        gui().add(Heading{.label = std::move(title), .zone = {.size = Size::XXSmall}});
    }
    if (!closable) return false;
    const auto end = gui().add(Row{.spacing = 4, .alignH = Align::End});
    return gui().add(CloseButton{.zone = {.size = Size::Small}});
}

} // namespace zq
