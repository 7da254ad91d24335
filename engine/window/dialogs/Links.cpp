/*
 * Turns a link into an address through a table of translation ids, and opens that address through
 * the current desktop dialogs. A link that leads nowhere gives an empty address, and opening it
 * then completes at once with false, without asking the desktop.
 */
#include "engine/window/dialogs/Links.h"

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/version/BuildInfo.h"
#include "engine/window/dialogs/SystemDialogs.h"

namespace zq {

namespace {

/// In the order of `LinkId`.
constexpr const char* kAddressIds[] = {
    "GoUrl.ChatChannel1",
    "GoUrl.ChatChannel2",
    "GoUrl.ChatChannel3",
    "GoUrl.Castrelle-3D-tutorials-Formwell",
    "GoUrl.Castrelle-3D-tutorials-Partner",
    "GoUrl.Castrelle-3D-doc-Formwell",
    "GoUrl.Castrelle-3D-doc-FormwellVR",
    "GoUrl.Castrelle-3D-doc-Shortcuts",
    "GoUrl.Community",
    "GoUrl.VideoPlaylist",
    nullptr,
    "GoUrl.Castrelle-3D-system-requirements-Formwell",
    "GoUrl.WhatsNew",
    "GoUrl.Survey",
    "GoUrl.PublicSurvey",
    "GoUrl.AssetLibrary",
    "GoUrl.DesktopQuickStart",
};
// Compares the count with the last enumerator, so a link added after `DesktopQuickStart` needs
// this line changed too. The order is not checked.
static_assert(std::size(kAddressIds) == static_cast<size_t>(LinkId::DesktopQuickStart) + 1);

} // namespace

std::string linkAddress(LinkId link) {
    const char* id = kAddressIds[static_cast<size_t>(link)];
    // `Reserved` has a null entry, which must be caught before a `LocId` is made of it.
    if (specificFeaturesDisabled() || !id) return "";
    const std::string address = LocId(id).text();
    // An address without a scheme names one of the documents that come with the program.
    if (address.empty() || address.find("://") != std::string::npos) return address;
    return Path(PathRoot::DataDirectory, address).toString();
}

Future<bool> openLink(LinkId link) {
    const std::string address = linkAddress(link);
    if (address.empty()) return makeFuture(false);
    return SystemDialogs::current().openInBrowser(address);
}

} // namespace zq
