/*
 * Turns the zone engine's last layout and its debug state into the columns of an ImGui window,
 * rebuilt from scratch on each draw. The selected path in the engine's debug state is the hub: F1
 * or a click on a tree row sets it, and the tree colours, the property lines and the printed paths
 * are all derived from it. Between draws the inspector itself keeps the collapsed row keys, the
 * short display numbers, the time of the last F1 and a pending focus request. F1 must be handled
 * before the tree is built, so that the new selection and its focus show in the same frame.
 * Opening a source line is a separate chain of free functions: find the file by name, split and
 * format the configured command, then start it detached.
 */
#include "ui/devtools/ZoneInspector.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/platform/ChildProcess.h"
#include "engine/reflect/Property.h"

namespace morvane::settings {
// Yields four words, python, {py}, {file} and {line}, and each is formatted only after the split.
// A path with blanks therefore stays one argument.
ConfigProperty<std::string> textEditor{"debug.textEditor", R"(python "{py}" "{file}" {line})"};
}

namespace zq {
namespace {

using morvane::Path;
using zgui::Zone;
using zgui::ZoneId;

constexpr float kIndent = 12;
const ImVec4 kExpanderColor{0, 0.5f, 0, 1};
// The combo's index is cast straight to zgui::OutlineScope and back, so the order of these names
// must follow the values of that enum.
constexpr const char* kScopeNames[] = {"all", "selected leaf", "selected path", "selected children"};

/// The source file's name of an id that carries a call site, with the line and the column; the toolkit's own files
/// are no one's call site.
std::optional<zgui::ZoneCallSite> usefulCallSite(ZoneId id) {
    const auto site = zgui::callSiteOf(id);
    if (!site) return std::nullopt;
    const std::string_view file = site->file;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is
    // kept whole.
    const std::string_view base = file.substr(file.find_last_of("/\\") + 1);
    const std::string_view stem = base.substr(0, base.rfind('.'));
    if (stem == "Gui" || stem == "ZoneGui") return std::nullopt;
    // Only the base name is passed on. findZoneSource later looks the file up by that name, so the
    // folders of the call site are not needed.
    return zgui::ZoneCallSite{.file = base, .line = site->line, .column = site->column};
}

// A name without a dot is returned whole, since rfind then gives npos. Only the last suffix goes:
// "a.b.cpp" becomes "a.b".
std::string_view stemOf(std::string_view base) {
    return base.substr(0, base.rfind('.'));
}

// Rounds each channel to the nearest byte and sets alpha to 255. For example packed(0.5, 0.25, 0)
// gives the bytes 128, 64 and 0, which is 0xff004080 with red lowest, the order that imguiColor
// expects by ImGui's default.
uint32_t packed(float r, float g, float b) {
    const auto byte = [](float value) { return static_cast<uint32_t>(std::clamp(value, 0.f, 1.f) * 255 + 0.5f); };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | 0xffu << 24;
}

ImVec4 imguiColor(uint32_t color) {
    return ImGui::ColorConvertU32ToFloat4(color);
}

// Compares only the entry at `depth`. The caller has to know already that the entries above it
// match, which drawZoneTree carries down in its parentHit and parentSelected flags; that saves
// comparing the whole path again at each zone.
bool isPrefixOf(const ZonePath& path, size_t depth, const ZonePath& of) {
    return depth < of.size() && of[depth] == path[depth];
}

std::string printInsets(std::string_view title, const zgui::Insets& insets) {
    return fmt::format("{}H=[{:.2f} {:.2f}] V=[{:.2f} {:.2f}]", title, insets.start.x, insets.end.x, insets.start.y,
                       insets.end.y);
}

std::string sizeLine(std::string_view title, Vec2 size) {
    return fmt::format("{}[{:.2f} {:.2f}]", title, size.x, size.y);
}

Path sourceTree() {
    return Path::external(FORMWELL_SOURCE_TREE);
}

} // namespace

using morvane::settings::textEditor;

// drawZoneTree compares this text with "Root", "RootSpace" and "Dialog" to decide which rows to
// hide, so a changed debugName also changes the shape of the tree.
std::string_view zoneTypeName(const Zone& zone) {
    return zone.style.debugName ? zone.style.debugName : "Zone";
}

// Numbers ids in the order in which they are first asked for, from 0. The size is read before the
// insertion, so the first id gets 0 and the second 1, and an id that is already known keeps its
// number. The tree's test for the root levels relies on this order.
uint16_t ZoneInspector::displayNumber(ZoneId id) {
    return m_displayNumbers.try_emplace(id, static_cast<uint16_t>(m_displayNumbers.size())).first->second;
}

void ZoneInspector::toggleCollapsed(uint32_t key) {
    // erase reports whether the key was there, so a key that was not collapsed is inserted and one
    // that was is removed.
    if (!m_collapsed.erase(key)) m_collapsed.insert(key);
}

void ZoneInspector::clearSelection() {
    m_engine.debug().selected.clear();
    // Numbering starts again from 0 at the next request, so the numbers shown before a clear do
    // not carry over.
    m_displayNumbers.clear();
}

void ZoneInspector::handleF1() {
    zgui::ZoneDebug& debug = m_engine.debug();
    const double now = m_engine.seconds();
    // Must be read before the selection is overwritten below, as it tells whether this press hits
    // the zone that was already chosen.
    const bool same = debug.hitPath == debug.selected;
    // The second press counts only on the same path and within the engine's multi-click time. With
    // a limit of 0.3 s, presses at 10.0 and 10.2 open the editor, while presses at 10.0 and 10.5
    // only select. The test for a negative difference covers a clock that went back.
    const bool twice =
        same && m_lastF1 && now - *m_lastF1 >= 0 && now - *m_lastF1 <= m_engine.input().multiClickSeconds;
    m_lastF1 = now;
    debug.selected = debug.hitPath;
    if (twice) {
        // Several zones can share one path. The first one with a call site outside the toolkit's
        // own files decides what opens, and the rest are ignored.
        for (const Zone* zone : m_engine.laidOutZones().findByPath(debug.selected)) {
            if (const auto site = usefulCallSite(zone->id)) {
                _openEditorTo(site->file, site->line);
                break;
            }
        }
    }
    // Focus is requested only when the choice changes, so a repeated F1 on the same zone leaves
    // the rows that were opened or closed by hand as they are.
    if (!same && !debug.selected.empty() && autoFocus) m_focusNext = true;
}

// Appends the rows of a zone and its shown descendants in depth-first order. `path` is shared by
// the whole recursion: each call pushes its id and has to pop it on every way out, or the depths
// of the following siblings would be wrong.
void ZoneInspector::drawZoneTree(const Zone& zone, ZonePath& path, const morvane::MurmurHash3Blocks& parentHash,
                                 bool parentHit, bool parentSelected, bool focus, int indent,
                                 std::vector<TreeRow>& rows) {
    const zgui::ZoneDebug& debug = m_engine.debug();
    path.push_back(zone.id);
    const size_t depth = path.size() - 1;
    // Each row's key is the hash of its whole path, which goes on from the parent's hash with the zone's own id.
    morvane::MurmurHash3Blocks pathHash = parentHash;
    // Only the copy is extended, so the parent's hash stays the starting point for the next
    // sibling.
    pathHash.add(&zone.id, sizeof(ZoneId));
    const uint32_t whole = pathHash.finish();
    // Keeps 0 and the all-ones value from being used as keys in m_collapsed. Since the key comes
    // from the path alone, siblings with the same id share one key and collapse together.
    const uint32_t key = whole == 0 || whole == ~0u ? 2 : whole;

    // Holds for each zone from the root down to the chosen one, but not below it. With a selected
    // path of two ids, a child of the chosen zone has depth 2, which is no longer less than 2.
    const bool onSelected = parentSelected && isPrefixOf(path, depth, debug.selected);
    const bool selectedLeaf = onSelected && path.size() == debug.selected.size();
    const bool onHit = parentHit && isPrefixOf(path, depth, debug.hitPath);
    const bool hitMarked = zone.pointerInside;
    // Asked for before any row is skipped, so hidden levels and empty dialogs take a number too,
    // whether or not `boring` is set.
    const uint16_t number = displayNumber(zone.id);
    const std::string_view type = zoneTypeName(zone);

    // The two outermost levels are recognised by number and type together. The second must also be
    // its parent's only child, so that hiding it never hides a level that has siblings.
    const bool skipLevel =
        !boring && ((number == 0 && type == "Root") || (number == 1 && type == "RootSpace" && !zone.nextSibling &&
                                                        zone.parent && zone.parent->firstChild == &zone));
    const bool emptyDialog = !boring && type == "Dialog" && !zone.firstChild;
    if (emptyDialog) {
        path.pop_back();
        return;
    }

    bool showChildren = true;
    // Rewrites the collapsed state while walking: rows on the selected path open, the chosen zone
    // included, and the rows beside it close. The walk does not enter a closed row, so the keys of
    // its descendants keep their earlier state.
    if (focus) {
        if (onSelected)
            m_collapsed.erase(key);
        else
            m_collapsed.insert(key);
        showChildren = onSelected;
    } else if (m_collapsed.contains(key)) {
        showChildren = false;
    }
    // A hidden level has no row and so no expander to open it again; its children have to show
    // even when its key is in the collapsed set.
    if (skipLevel) showChildren = true;

    if (!skipLevel) {
        uint32_t color = 0;
        // The first case that applies wins: yellow for the hit path, then blue for the selected
        // path, dimmed to 0.7 unless the pointer is inside, then white or grey for an enabled or
        // disabled zone under the pointer, else brown.
        if (onHit)
            color = packed(1, 1, 0);
        else if (onSelected) {
            const float t = hitMarked ? 1 : 0.7f;
            color = packed(0.6f * t, 0.6f * t, t);
        } else if (hitMarked)
            color = zone.enabled ? packed(1, 1, 1) : packed(0.5f, 0.5f, 0.5f);
        else
            color = packed(0.5f, 0.25f, 0);
        rows.push_back({.zone = &zone,
                        .indent = indent,
                        .expander = !zone.firstChild ? ' '
                                    : showChildren   ? '-'
                                                     : '+',
                        .selectedLeaf = selectedLeaf,
                        .number = number,
                        .color = color,
                        .key = key});
    }
    // Children of a hidden level take over its indent, so the first visible row starts at 0.
    if (showChildren)
        for (const Zone& child : zone.children())
            drawZoneTree(child, path, pathHash, onHit, onSelected, focus, skipLevel ? indent : indent + 1, rows);
    path.pop_back();
}

std::string ZoneInspector::rowText(const TreeRow& row) const {
    std::string_view fileName;
    if (fancy)
        if (const auto site = usefulCallSite(row.zone->id)) fileName = stemOf(site->file);
    // Number 26 of type "Row" reads "1a Row ", and ">1a Row Panel" when it is the chosen leaf,
    // `fancy` is on and it was made in Panel.cpp.
    return fmt::format("{}{:x} {} {}", row.selectedLeaf ? ">" : "", row.number, zoneTypeName(*row.zone), fileName);
}

std::vector<ZoneInspector::TreeRow> ZoneInspector::treeRows(bool focus) {
    std::vector<TreeRow> rows;
    if (const Zone* root = m_engine.laidOutRoot()) {
        ZonePath path;
        // The root has no parent to disagree with, so both parent flags start as true; each level
        // then narrows them by its own entry. Without a layout the list stays empty.
        drawZoneTree(*root, path, morvane::MurmurHash3Blocks(), true, true, focus, 0, rows);
    }
    return rows;
}

std::vector<ZoneInspector::PropertyLine> ZoneInspector::properties() {
    std::vector<PropertyLine> lines;
    const auto found = m_engine.laidOutZones().findByPath(selected());
    if (found.empty()) {
        lines.push_back({"No matches!"});
        return lines;
    }
    for (size_t index = 0; index < found.size(); ++index) {
        const Zone& zone = *found[index];
        const zgui::ZoneStyle& style = zone.style;
        // The heading appears only when more than one zone matches the path, to keep their lines
        // apart.
        if (found.size() > 1) lines.push_back({fmt::format("-- found[{}] --", index)});
        if (const auto site = usefulCallSite(zone.id))
            lines.push_back({fmt::format("{}:{} {}", site->file, site->line, site->column), site});
        lines.push_back(
            {fmt::format("{} \"{}\"", zoneTypeName(zone), zone.text.text.empty() ? "" : zone.text.text.text())});
        lines.push_back({fmt::format("Id:   {:x} {:x}", displayNumber(zone.id), zone.id)});
        lines.push_back({fmt::format("Overflow Id:        {}", static_cast<int>(style.overflow))});
        const double hitTest = m_engine.hitTestSeconds();
        lines.push_back({fmt::format("SecSinceHitStart:   {:3.2f}", hitTest - zone.state.hitStartSeconds)});
        lines.push_back({fmt::format("SecSinceHitEnd:     {:3.2f}", hitTest - zone.state.hitEndSeconds)});
        // An exact comparison of times: it holds only when the zone's hitEndSeconds is the very
        // value that hitTestSeconds returns, not merely close to it.
        lines.push_back({fmt::format("IsHit:              {}", zone.state.hitEndSeconds == hitTest)});
        const auto flag = [](bool on) { return on ? 'T' : 'F'; };
        lines.push_back({fmt::format("StretchToMax:       ({}, {}, {})", flag(style.stretch[0]), flag(style.stretch[1]),
                                     flag(style.stretch[2]))});
        if (style.anchor) {
            // An explicit point takes precedence over the fraction of the target; the offset is
            // added to either.
            const Vec2 at = style.anchor->point.value_or(style.anchor->targetFraction) + style.anchor->offset;
            lines.push_back(
                {fmt::format("Anchor:             v({:4.1f}, {:4.1f}, {:4.1f})", at.x, at.y, style.anchor->depth)});
        }
        lines.push_back({printInsets("Padding: ", style.padding)});
        lines.push_back({printInsets("Border:  ", style.border)});
        lines.push_back({printInsets("Margin:  ", style.margin)});
        // zone.box is the margin box, and the inner boxes are found by taking insets off it. If
        // margin and border take 10 and 2 of a width of 100, the border box is 90 and the padding
        // box 88.
        const Vec2 size = zone.box.max - zone.box.min;
        lines.push_back({fmt::format("    MaxDims:  [{:.3g} {:.3g}]", style.maxDims.x, style.maxDims.y)});
        lines.push_back({sizeLine("Content Box:  ", size - style.insets().total())});
        lines.push_back({sizeLine("Padding Box:  ", size - (style.margin + style.border).total())});
        lines.push_back({sizeLine("Border  Box:  ", size - style.margin.total())});
        lines.push_back({sizeLine("Margin  Box:  ", size)});
        lines.push_back({sizeLine("Margin  Min:  ", zone.box.min)});
        lines.push_back({sizeLine("Margin  Max:  ", zone.box.max)});
        lines.push_back({sizeLine("Min Content Box: ", style.minDims)});
        lines.push_back({sizeLine("Overflow:        ", zone.overflow)});
        lines.push_back({fmt::format("Margin  Box Z:    {:.2f}", zone.depth)});
    }
    return lines;
}

std::vector<std::string> ZoneInspector::propertyLines() {
    std::vector<std::string> texts;
    for (PropertyLine& line : properties())
        texts.push_back(std::move(line.text));
    return texts;
}

// Prints path[index] onwards, with `zone` as the match for that entry or null when there is none.
// It loops while nothing matches and recurses for each child that does. If two children match the
// next id, the first line below starts with "|-" and the second with "\-".
void ZoneInspector::walkPath(const ZonePath& path, size_t index, const Zone* zone, std::string prefix, bool afterBranch,
                             std::vector<std::string>& lines) {
    for (; index < path.size(); ++index) {
        const ZoneId id = path[index];
        const auto site = usefulCallSite(id);
        const std::string name =
            site ? std::string(stemOf(site->file)) : fmt::format("{:x}.{:x}", id >> 32, id & 0xffffffff);
        const bool last = index + 1 == path.size();
        std::vector<const Zone*> matching;
        if (zone && !last)
            for (const Zone& child : zone->children())
                if (child.id == path[index + 1]) matching.push_back(&child);
        // A zero id before the end of the path, with nothing matching below it, ends the listing
        // without a line.
        if (id == 0 && !last && matching.empty()) return;

        if (zone) {
            lines.push_back(
                fmt::format("{}[{:2}]: {:x} {} {}", prefix, index, displayNumber(zone->id), zoneTypeName(*zone), name));
        } else {
            // Below a fork a branch that stops matching just ends, as a sibling branch may go on.
            // Missing entries are listed only while the path has not forked.
            if (afterBranch) return;
            lines.push_back(fmt::format("{}[{:2}]: n/a MISSING {}", prefix, index, name));
        }
        // The branch mark belongs to one line only. Deeper lines get "| " while more siblings
        // follow, or two blanks under the last one, so the columns stay aligned.
        if (prefix.ends_with("|-"))
            prefix.replace(prefix.size() - 2, 2, "| ");
        else if (prefix.ends_with("\\-"))
            prefix.replace(prefix.size() - 2, 2, "  ");

        if (!matching.empty()) {
            // Stays set for everything below, even where a later level has a single match again.
            afterBranch = afterBranch || matching.size() > 1;
            if (matching.size() > 1) prefix += "|-";
            for (size_t child = 0; child < matching.size(); ++child) {
                std::string branch = prefix;
                // The last match turns the "|" of its mark into a backslash, which closes the
                // fork.
                if (matching.size() > 1 && child + 1 == matching.size()) branch[branch.size() - 2] = '\\';
                walkPath(path, index + 1, matching[child], branch, afterBranch, lines);
            }
            return;
        }
        // From here on no zone can match, so the loop walks the remaining ids with null.
        zone = nullptr;
    }
}

std::vector<std::string> ZoneInspector::printPath(const ZonePath& path, std::string_view prefix) {
    std::vector<std::string> lines;
    if (path.empty()) {
        lines.emplace_back("Empty path");
        return lines;
    }
    const Zone* root = m_engine.laidOutRoot();
    // A path that starts at another id than the current root's is walked with null from the first
    // entry, so none of its ids is looked up in the tree.
    walkPath(path, 0, root && root->id == path.front() ? root : nullptr, std::string(prefix), false, lines);
    return lines;
}

void ZoneInspector::drawDebugWindow(bool f1Pressed) {
    if (f1Pressed) handleF1();
    // Takes the request and resets it in one step, so that it drives one frame only. Were it left
    // set, rows opened by hand would close again at the next draw.
    const bool focus = std::exchange(m_focusNext, false);
    // The window that the developer window host has begun under this title.
    if (ImGui::Begin("ZoneGui Debug")) drawWindow(focus);
    // ImGui requires End after every Begin, also when Begin returns false for a collapsed window.
    ImGui::End();
}

void ZoneInspector::drawWindow(bool focus) {
    zgui::ZoneDebug& debug = m_engine.debug();
    ImGui::TextUnformatted("Show:");
    ImGui::SameLine();
    int scope = static_cast<int>(debug.scope);
    ImGui::SetNextItemWidth(160);
    if (ImGui::Combo("for", &scope, kScopeNames, 4)) debug.scope = static_cast<zgui::OutlineScope>(scope);
    if (ImGui::BeginTable("boxes", 3)) {
        const std::pair<const char*, bool*> switches[] = {
            {"margin boxes", &debug.boxes.margin},   {"border boxes", &debug.boxes.border},
            {"padding boxes", &debug.boxes.padding}, {"content boxes", &debug.boxes.content},
            {"text boxes", &debug.boxes.text},       {"centerlines", &debug.boxes.centerLines}};
        for (const auto& [label, value] : switches) {
            ImGui::TableNextColumn();
            ImGui::Checkbox(label, value);
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    ImGui::TextUnformatted("Click on a node, or hover a zone and press F1. Double-F1 to open in editor.");

    ImGui::Columns(4, "inspector", true);
    ImGui::TextUnformatted("--- Zone Tree ---");
    ImGui::Checkbox("Fancy", &fancy);
    ImGui::SameLine();
    ImGui::Checkbox("Boring", &boring);
    ImGui::SameLine();
    ImGui::Checkbox("AutoFoc", &autoFocus);
    // Comes before treeRows, so the button takes effect in this frame. The button is not drawn at
    // all without a selection.
    if (!debug.selected.empty() && ImGui::Button("Focus")) focus = true;
    if (!m_collapsed.empty()) {
        if (!debug.selected.empty()) ImGui::SameLine();
        if (ImGui::Button("Expand")) m_collapsed.clear();
    }
    ImGui::BeginChild("TreeSub");
    // Only the rows in view are drawn.
    const std::vector<TreeRow> rows = treeRows(focus);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int index = clipper.DisplayStart; index < clipper.DisplayEnd; ++index) {
            const TreeRow& row = rows[static_cast<size_t>(index)];
            ImGui::PushID(static_cast<int>(row.key));
            // Indent treats 0 as a request for the style's default spacing, so rows at the
            // outermost level must skip the call, and the matching Unindent as well.
            if (row.indent > 0) ImGui::Indent(kIndent * row.indent);
            const char expander[2] = {row.expander, 0};
            ImGui::TextColored(kExpanderColor, "%s", expander);
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) toggleCollapsed(row.key);
            ImGui::SameLine();
            // Passed through "%s" so that a percent sign in a name is not read as a format.
            ImGui::TextColored(imguiColor(row.color), "%s", rowText(row).c_str());
            // The rows were coloured before the loop, so the new choice shows in the tree at the
            // next frame. Unlike F1, a click does not ask for focus, and the rows stay where they
            // are.
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
                debug.selected = zgui::pathOf(*row.zone);
            if (row.indent > 0) ImGui::Unindent(kIndent * row.indent);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();

    ImGui::NextColumn();
    ImGui::TextUnformatted("--- Properties ---");
    const bool matches = !m_engine.laidOutZones().findByPath(debug.selected).empty();
    // Only remembered here. The selection is cleared after the list below is drawn, so this
    // frame's properties still describe it.
    const bool clear = !debug.selected.empty() && ImGui::Button("Clear");
    ImGui::BeginChild("PropSub");
    const std::vector<PropertyLine> shown = properties();
    for (size_t index = 0; index < shown.size(); ++index) {
        const PropertyLine& line = shown[index];
        if (line.source) {
            // All these buttons have the same label, so the line's index keeps their ImGui ids
            // apart.
            ImGui::PushID(static_cast<int>(index));
            if (ImGui::Button("Edit")) _openEditorTo(line.source->file, line.source->line);
            ImGui::PopID();
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(line.text.c_str());
    }
    ImGui::EndChild();
    if (clear && matches) clearSelection();

    ImGui::NextColumn();
    ImGui::TextUnformatted("Various paths");
    // Pointers to the live paths: a selection cleared just above is already empty here and its
    // heading is skipped.
    const std::pair<const char*, const ZonePath*> paths[] = {{"--- Drop Hovered ---", &debug.dropPath},
                                                             {"--- Hit Path ---", &debug.hitPath},
                                                             {"--- Primary ---", &debug.primaryPath},
                                                             {"--- Secondary ---", &debug.secondaryPath},
                                                             {"--- Debug ---", &debug.selected}};
    for (const auto& [heading, path] : paths) {
        if (path->empty()) continue;
        ImGui::TextUnformatted(heading);
        for (const std::string& line : printPath(*path, ""))
            ImGui::TextUnformatted(line.c_str());
    }

    ImGui::NextColumn();
    ImGui::TextUnformatted("--- Input Stack ---");
    // Runs from the last entry to the first; with three entries it prints 2, 1, 0. Testing before
    // the decrement keeps the unsigned index from wrapping on an empty stack.
    for (size_t index = debug.inputStack.size(); index-- > 0;) {
        ImGui::Text("stack[%zu]", index);
        for (const std::string& line : printPath(debug.inputStack[index], "  "))
            ImGui::TextUnformatted(line.c_str());
    }
    ImGui::Columns(1);
}

Path findZoneSource(std::string_view fileName) {
    const Path root = sourceTree();
    // "ui" is searched first, so a name that exists in both folders resolves to the one there. The
    // first file whose whole name is equal wins.
    for (const char* folder : {"ui", "editor"}) {
        for (const Path& file : root.join(folder).listFiles(fileName, true))
            if (file.filename() == fileName) return file;
    }
    morvane::logSevere("Cannot find {} ; fix _openEditorTo to be smarter", fileName);
    return {};
}

morvane::ResultOf<std::vector<std::string>> editorCommand(std::string_view command, std::string_view file,
                                                          uint32_t line, std::string_view script) {
    // The words are split before they are formatted, so that nothing that the arguments hold splits them again.
    std::vector<std::string> patterns;
    std::string pattern;
    bool inWord = false, quoted = false;
    for (const char c : command) {
        // A quote toggles the mode and is itself dropped; there is no escape for it. It also
        // starts a word, so "" gives an empty argument, and a"b c"d gives the single word ab cd.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) patterns.push_back(std::exchange(pattern, {}));
            inWord = false;
        } else {
            pattern += c;
            inWord = true;
        }
    }
    if (quoted) return morvane::Result::internalError("unmatched '\"' in the editor command");
    // The last word has no blank after it to end it, so it is added here.
    if (inWord) patterns.push_back(std::move(pattern));
    if (patterns.empty()) return morvane::Result::internalError("the editor command names no program");

    std::vector<std::string> words;
    for (const std::string& word : patterns) {
        // The patterns come from a setting and are checked only at run time. A stray brace or an
        // unknown name such as {col} makes fmt throw, which becomes an error result here.
        try {
            words.push_back(fmt::format(fmt::runtime(word), fmt::arg("file", file), fmt::arg("line", line),
                                        fmt::arg("py", script)));
        } catch (const fmt::format_error& error) {
            return morvane::Result::internalError(error.what());
        }
    }
    return words;
}

void _openEditorTo(std::string_view fileName, uint32_t line) {
    const Path found = findZoneSource(fileName);
    // findZoneSource has already logged the failure.
    if (found.empty()) return;
    const std::string command = textEditor.get();
    if (command.empty()) {
        morvane::logInfo("Open {}:{} in editor: no command is set in debug.textEditor", found.toString(), line);
        return;
    }
    const Path script = sourceTree().join("ui/devtools/open_file_line_in_vs.py");
    // The script's path is offered on every call; a command that does not mention {py} simply
    // leaves it unused.
    const auto words = editorCommand(command, found.toString(), line, script.toString());
    if (!words.ok()) {
        morvane::logSevere("Can't open {}:{}: {}", fileName, line, words.error().text());
        return;
    }
    morvane::logInfo("Open {}:{} in editor: {}", fileName, line, fmt::join(*words, " "));
    if (!morvane::platform::ChildProcess::startDetached({.arguments = *words}))
        morvane::logSevere("Can't open {}:{}: the editor did not start", fileName, line);
}

} // namespace zq
