/*
 * Serves the zone inspector: it finds zones by their path of ids, traces ids back to source
 * positions, and adds outlines to the draw list. Paths identify a zone across frames, where
 * pointers would not, since the pools reuse their zones. During layout the engine calls
 * `emitOutlines` once the zones have their boxes, and `recordDebugPaths` while the tree just laid
 * out is still the current one. The call sites live in one table shared by the whole process and
 * filled independently of any engine.
 */
#include "ui/widgets/zone/ZoneDebug.h"

#include <algorithm>
#include <unordered_map>

#include "ui/widgets/zone/ZoneEngine.h"

namespace zgui {
namespace {

struct CallSites {
    bool recording = false;
    /// By the low half of the address of the file's name, which is what an id holds.
    std::unordered_map<uint32_t, const char*> files;
    // Successive ids often come from one file, so comparing with this pointer spares most map
    // lookups.
    const char* lastNoted = nullptr;
};

CallSites& callSites() {
    static CallSites sites;
    return sites;
}

template <class Zones>
const Zone* findBySerial(const Zones& zones, uint64_t serial) {
    // 0 stands for no press, and no zone bears it.
    if (serial == 0) return nullptr;
    const auto found = std::ranges::find(zones, serial, [](const Zone& zone) { return zone.state.serial; });
    return found == zones.end() ? nullptr : &*found;
}

ZonePath pathOrEmpty(const Zone* zone) {
    return zone ? pathOf(*zone) : ZonePath{};
}

/// The spatial surfaces of a laid-out tree, numbered as the draw list numbers them: in tree order, leaving out what
/// is hidden.
using SpaceNumbers = std::unordered_map<const Zone*, int>;

void numberSpaces(const Zone& zone, SpaceNumbers& numbers) {
    // Drops the whole subtree, so a surface below a hidden zone takes no number and the later ones
    // stay in step with the draw list.
    if (zone.isHidden()) return;
    if (zone.style.spatial) numbers.emplace(&zone, int(numbers.size()));
    for (const Zone& child : zone.children())
        numberSpaces(child, numbers);
}

/// The surface that a zone lies on, which is that of its nearest spatial ancestor; none on the window.
std::optional<int> spaceOf(const Zone& zone, const SpaceNumbers& numbers) {
    // Starts at the zone itself, so a spatial zone lies on its own surface.
    for (const Zone* at = &zone; at; at = at->parent)
        if (const auto found = numbers.find(at); found != numbers.end()) return found->second;
    return std::nullopt;
}

struct OutlineSink {
    std::vector<DebugOutline>& outlines;
    const SpaceNumbers& spaces;
};

void addFrame(std::vector<DebugOutline>& outlines, const Rect2f& box, uint32_t color, std::optional<int> space) {
    if (!box.isEmpty()) outlines.push_back({box, color, space});
}

void addOutlines(const OutlineSink& sink, const Zone& zone, const OutlineBoxes& boxes) {
    const ZoneStyle& style = zone.style;
    // Each box is the one before it less one inset, so the order margin, border, padding, content
    // matters.
    const Rect2f border = style.margin.shrink(zone.box, zone.direction);
    const Rect2f padding = style.border.shrink(border, zone.direction);
    const Rect2f content = style.padding.shrink(padding, zone.direction);
    const std::optional<int> space = spaceOf(zone, sink.spaces);
    std::vector<DebugOutline>& outlines = sink.outlines;
    if (boxes.margin) addFrame(outlines, zone.box, OutlineColors::kMargin, space);
    if (boxes.border) addFrame(outlines, border, OutlineColors::kBorder, space);
    if (boxes.padding) addFrame(outlines, padding, OutlineColors::kPadding, space);
    if (boxes.content) addFrame(outlines, content, OutlineColors::kContent, space);
    // Text is outlined by the content box, not by its measured size.
    if (boxes.text && !zone.text.text.empty()) addFrame(outlines, content, OutlineColors::kText, space);
    if (boxes.centerLines && !border.isEmpty()) {
        const Vec2 centre = border.center();
        // A centre line is a box without thickness, which `addFrame` would drop as empty; hence
        // the direct push and the separate check on the border box.
        outlines.push_back({{{border.min.x, centre.y}, {border.max.x, centre.y}}, OutlineColors::kCenterLine, space});
        outlines.push_back({{{centre.x, border.min.y}, {centre.x, border.max.y}}, OutlineColors::kCenterLine, space});
    }
}

void addAll(const OutlineSink& sink, const Zone& zone, const OutlineBoxes& boxes) {
    if (zone.isHidden()) return;
    addOutlines(sink, zone, boxes);
    for (const Zone& child : zone.children())
        addAll(sink, child, boxes);
}

} // namespace

ZonePath pathOf(const Zone& zone) {
    ZonePath path;
    // Collects ids from the zone up to its root, then reverses them.
    for (const Zone* at = &zone; at; at = at->parent)
        path.push_back(at->id);
    std::ranges::reverse(path);
    return path;
}

// Keeps every zone that fits the path so far, level by level, because siblings may share an id. If
// the path is 1, 2, 3 and the root has two children with id 2, both are searched for a child 3. An
// empty path, an empty pool or a foreign root gives an empty result.
std::vector<const Zone*> ZonePool::findByPath(const ZonePath& path) const {
    std::vector<const Zone*> level;
    const Zone* root = this->root();
    if (!root || path.empty() || root->id != path.front()) return level;
    level.push_back(root);
    for (size_t depth = 1; depth < path.size() && !level.empty(); ++depth) {
        std::vector<const Zone*> next;
        for (const Zone* zone : level)
            for (const Zone& child : zone->children())
                if (child.id == path[depth]) next.push_back(&child);
        level = std::move(next);
    }
    return level;
}

void recordCallSites(bool on) {
    callSites().recording = on;
}

bool isRecordingCallSites() {
    return callSites().recording;
}

void noteCallSite(const char* file) {
    CallSites& sites = callSites();
    // Compares addresses, not text, since the address is what an id carries.
    if (file == sites.lastNoted) return;
    sites.lastNoted = file;
    // The first file noted for a low half stays; a later name with the same low half does not
    // replace it.
    sites.files.try_emplace(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file)), file);
}

std::optional<ZoneCallSite> callSiteOf(ZoneId id) {
    const auto& files = callSites().files;
    const auto found = files.find(static_cast<uint32_t>(id >> 32));
    if (found == files.end()) return std::nullopt;
    return ZoneCallSite{.file = found->second,
                        .line = static_cast<uint32_t>(id >> 16 & 0xffff),
                        .column = static_cast<uint32_t>(id & 0xffff)};
}

/// Before the trees change places: the pointer's zones are of the tree that it was tested against, the others of
/// the one just laid out.
void ZoneEngine::recordDebugPaths() {
    // The pool keeps zones of earlier frames beyond `count`, and their serials must not be found.
    const auto laidOut = std::ranges::subrange(m_current.zones.begin(), m_current.zones.begin() + m_current.count);
    m_debug.hitPath = pathOrEmpty(m_pointer.hovered());
    m_debug.dropPath = pathOrEmpty(m_pointer.dropTarget());
    // A press outlasts the frame it began in, so it is looked up by serial in the new tree; a zone
    // that is gone gives an empty path.
    m_debug.primaryPath = pathOrEmpty(findBySerial(laidOut, m_pointer.primaryPress().serial));
    m_debug.secondaryPath = pathOrEmpty(findBySerial(laidOut, m_pointer.secondaryPress().serial));
    m_debug.inputStack.clear();
    for (const uint64_t serial : m_openScopes)
        if (const Zone* zone = findBySerial(laidOut, serial)) m_debug.inputStack.push_back(pathOf(*zone));
}

void ZoneEngine::emitOutlines(const Zone& root) {
    SpaceNumbers spaces;
    numberSpaces(root, spaces);
    const OutlineSink sink{m_drawList.outlines, spaces};
    // The scopes below start from the selection; this one ignores it and walks the tree from the
    // root.
    if (m_debug.scope == OutlineScope::All) return addAll(sink, root, m_debug.boxes);
    for (const Zone* selected : m_current.findByPath(m_debug.selected)) {
        switch (m_debug.scope) {
            case OutlineScope::SelectedLeaf: addOutlines(sink, *selected, m_debug.boxes); break;
            case OutlineScope::SelectedPath:
                for (const Zone* zone = selected; zone; zone = zone->parent)
                    addOutlines(sink, *zone, m_debug.boxes);
                break;
            case OutlineScope::SelectedChildren:
                for (const Zone& child : selected->children())
                    addOutlines(sink, child, m_debug.boxes);
                break;
            case OutlineScope::All: break;
        }
    }
}

} // namespace zgui
