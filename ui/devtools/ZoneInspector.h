#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Hash.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/reflect/Property.h"
#include "ui/widgets/zone/ZoneEngine.h"

namespace morvane::settings {
/// The command that opens a source file at a line, as words that are formatted with the named arguments "file",
/// "line" and "py"; empty for none. By default the script beside the inspector's source opens the developer's editor.
extern ConfigProperty<std::string> textEditor;
} // namespace morvane::settings

namespace zq {

using zgui::ZonePath;

/// The "ZoneGui Debug" developer window: the debug overlay's switches, the zone tree of the frame, the layout of the
/// chosen zone, the toolkit's pointer paths and its input stack. Hovering a zone and pressing F1 chooses it; F1 twice
/// opens the source line that made it in the editor that `debug.textEditor` names. Its state outlives the window.
/// Main thread.
class ZoneInspector {
public:
    explicit ZoneInspector(zgui::ZoneEngine& engine) : m_engine(engine) {}

    /// Once a frame after the layout, while the window is open. `f1Pressed` is the keyboard's F1 of this frame, unless
    /// a text field or a developer window has the keys. Handles the key first, then draws the window.
    void drawDebugWindow(bool f1Pressed);
    /// The key alone, which the window handles also while it is collapsed.
    void handleF1();

    /// One row of the tree, as the window shows it.
    struct TreeRow {
        const zgui::Zone* zone = nullptr;
        int indent = 0;
        /// "-" for a node that shows its children, "+" for one that hides them, " " for a leaf.
        char expander = ' ';
        bool selectedLeaf = false;
        uint16_t number = 0;
        /// As RGBA bytes, red lowest.
        uint32_t color = 0;
        uint32_t key = 0;
    };
    /// The expanded part of the tree of the last layout, valid until the next. Focusing opens the selected path and
    /// closes the rest.
    std::vector<TreeRow> treeRows(bool focus);
    /// What the row says: a mark for the chosen zone, the display number, the type and, while `fancy`, the file.
    std::string rowText(const TreeRow& row) const;
    /// A line of the properties column; one that names the zone's source line has an "Edit" button before it.
    struct PropertyLine {
        std::string text;
        std::optional<zgui::ZoneCallSite> source;
    };
    /// What the properties column shows of the zones on the selected path.
    std::vector<PropertyLine> properties();
    /// The texts of those lines.
    std::vector<std::string> propertyLines();
    /// The lines of a path, against the tree of the last layout.
    std::vector<std::string> printPath(const ZonePath& path, std::string_view prefix);
    uint16_t displayNumber(zgui::ZoneId id);

    void toggleCollapsed(uint32_t key);
    void clearSelection();
    const ZonePath& selected() const { return m_engine.debug().selected; }
    void select(ZonePath path) { m_engine.debug().selected = std::move(path); }

    /// Shows the source files' names in the tree.
    bool fancy = false;
    /// Shows the root levels too, and dialogs without content.
    bool boring = false;
    bool autoFocus = true;

private:
    void drawZoneTree(const zgui::Zone& zone, ZonePath& path, const morvane::MurmurHash3Blocks& parentHash,
                      bool parentHit, bool parentSelected, bool focus, int indent, std::vector<TreeRow>& rows);
    void walkPath(const ZonePath& path, size_t index, const zgui::Zone* zone, std::string prefix, bool afterBranch,
                  std::vector<std::string>& lines);
    void drawWindow(bool focus);

    zgui::ZoneEngine& m_engine;
    /// The engine's clock at the last F1, or none.
    std::optional<double> m_lastF1;
    morvane::OpenAddressingSet<uint32_t> m_collapsed;
    std::unordered_map<zgui::ZoneId, uint16_t> m_displayNumbers;
    bool m_focusNext = false;
};

/// What the window shows a zone as: the kind of widget that made it, such as "Root", "Row" or "TextInput", or "Zone".
std::string_view zoneTypeName(const zgui::Zone& zone);

/// The source file of this name under the folders "ui" and "editor" of the source tree that the program was built
/// from, or an empty path.
morvane::Path findZoneSource(std::string_view fileName);
/// The editor command for a line of a file: the words of `command`, each formatted as fmt formats with the named
/// arguments "file", "line" and "py". Words are split at blanks, except inside double quotes, before they are
/// formatted. No shell reads them.
morvane::ResultOf<std::vector<std::string>> editorCommand(std::string_view command, std::string_view file,
                                                          uint32_t line, std::string_view script);
/// Starts the configured editor at the line of the source file of this name. Without a command it only logs.
void _openEditorTo(std::string_view fileName, uint32_t line);

} // namespace zq
