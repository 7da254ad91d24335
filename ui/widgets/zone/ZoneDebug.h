#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ui/widgets/zone/Zone.h"

namespace zgui {

/// The ids of the zones from a root down to one zone.
using ZonePath = std::vector<ZoneId>;

/// Which zones the debug overlay outlines.
enum class OutlineScope { All, SelectedLeaf, SelectedPath, SelectedChildren };

/// The boxes of a zone that the debug overlay outlines, each in a colour of its own.
struct OutlineBoxes {
    bool margin = false, border = true, padding = false, content = false, text = false, centerLines = false;
};

/// What the zone inspector asks of the layout, and what the layout records for it. It is kept for the whole run.
struct ZoneDebug {
    /// Outlines go into the draw list only while this is set.
    bool overlay = false;
    /// The layout records the paths below only while this is set.
    bool recording = false;
    OutlineScope scope = OutlineScope::SelectedLeaf;
    OutlineBoxes boxes;
    /// The inspector's choice; empty for none.
    ZonePath selected;

    // Of the tree that the last layout laid out.
    ZonePath hitPath, primaryPath, secondaryPath, dropPath;
    /// The open zones that confine clicks, outermost first.
    std::vector<ZonePath> inputStack;
};

/// The colours of the overlay's boxes, as the toolkit's packed colours.
struct OutlineColors {
    static constexpr uint32_t kMargin = 0xff0000ff, kBorder = 0xff00ffff, kPadding = 0xff00ffff, kContent = 0xff00ff00,
                              kText = 0xffff00ff, kCenterLine = 0xffffffff;
};

/// The path of ids from the root of its tree down to `zone`.
ZonePath pathOf(const Zone& zone);

/// Where in the source a zone id was made: the file whose name the id holds, with the line and column of the call.
struct ZoneCallSite {
    std::string_view file;
    uint32_t line = 0, column = 0;
};

/// While recording, `ZoneGui::idOf` notes the source file of every id that it makes, so that the inspector can tell
/// the file of an id from the half of the name's address that the id holds.
void recordCallSites(bool on);
bool isRecordingCallSites();
void noteCallSite(const char* file);
/// Only ids made through `ZoneGui::idOf` while recording carry a call site.
std::optional<ZoneCallSite> callSiteOf(ZoneId id);

} // namespace zgui
