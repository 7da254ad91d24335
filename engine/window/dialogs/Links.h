#pragma once

#include <cstdint>
#include <string>

#include "engine/core/async/Future.h"

namespace zq {

enum class LinkId : int32_t {
    ChatChannel1,
    ChatChannel2,
    ChatChannel3,
    VideoTutorials,
    PartnerTutorials,
    UserGuide,
    VrSetupGuide,
    ShortcutsGuide,
    Community,
    VideoPlaylist,
    Reserved,
    SystemRequirements,
    WhatsNew,
    Survey,
    PublicSurvey,
    AssetLibrary,
    DesktopQuickStart,
};

/// Empty for a link that leads nowhere: the translations give it no address, or links are switched off. An address
/// without a scheme is a document in the data folder, and comes back as that file's path.
std::string linkAddress(LinkId link);

/// Opens the link's address, if it has one, in the default browser: true once a program has taken it, false for a link
/// without an address or when no program could open it. It may complete on another thread.
morvane::Future<bool> openLink(LinkId link);

} // namespace zq
