/*
 * Holds one factory for each docked panel's slot. Registrations made during start-up fill the
 * table, and `supportPanelFactory` reads it, giving null for a slot left unfilled or out of range.
 */
#include "editor/panels/IGuiSupport.h"

#include <array>

#include "engine/core/Assert.h"
#include "ui/widgets/basic/PanelHeader.h"

namespace zq {
namespace {

/// Filled before `main` by the panels' files, read when the GUI core starts.
std::array<SupportPanelFactory, kSupportMenuCount>& factories() {
    // Local to the function so that it exists at the first registration, whichever file is
    // initialized first.
    static std::array<SupportPanelFactory, kSupportMenuCount> table{};
    return table;
}

} // namespace

bool IGuiSupport::guiHeader(const GuiAccessibleState&, LocString label, SvgIcon icon, bool closable, float width) {
    return guiPanelHeader(std::move(label), icon, closable, width);
}

SupportPanelRegistration::SupportPanelRegistration(SupportMenu menu, SupportPanelFactory make) {
    const auto index = static_cast<size_t>(menu);
    // Slot 0 takes no panel, and no slot is meant to be named twice.
    MORVANE_ASSERT(index > 0 && index < kSupportMenuCount && !factories()[index], "Bad support panel {}", menu);
    if (index > 0 && index < kSupportMenuCount) factories()[index] = make;
}

SupportPanelFactory supportPanelFactory(SupportMenu menu) {
    const auto index = static_cast<size_t>(menu);
    return index < kSupportMenuCount ? factories()[index] : nullptr;
}

} // namespace zq
