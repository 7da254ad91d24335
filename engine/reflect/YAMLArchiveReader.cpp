/*
 * Walks a parsed YAML document with a stack of frames, one for each node entered, whose top cursor
 * marks what is read next. Entering a node pushes a frame; containerDone() pops it at its end and
 * moves the parent on, so a loop over a container has to run until that returns true. Scalar reads
 * decode the current node and advance. Save points record the stack's depth and the top cursor,
 * which lets a failed attempt be undone. The version, given by the caller or taken from the root,
 * decides how class names and enums are stored.
 */
#include "engine/reflect/YAMLArchiveReader.h"

#include "engine/core/Assert.h"
#include "engine/core/EnumTable.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/ValueCodec.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <vector>

// Assigning to a YAML::Node changes the document, so nodes are only ever copy-constructed here.

namespace morvane {
namespace {

/// Leads the attributes of an object in the versions that do not wrap it.
constexpr std::string_view kTypeKey = "__type__";

/// An alias can make a node its own descendant, which a recursive type would follow without end.
constexpr size_t kMaxDepth = 256;

// Built on first use, at the latest inside the first registration's constructor. The map therefore
// exists for static registrations in whatever source file and outlives them, so their destructors
// still find it.
std::map<std::string, YamlTagReader>& yamlTagReaders() {
    static std::map<std::string, YamlTagReader> readers;
    return readers;
}

// An empty text is no error: it loads as a null document.
std::optional<YAML::Node> parse(std::string_view text) {
    try {
        return YAML::Load(std::string(text));
    } catch (const YAML::Exception& error) {
        logWarning("Invalid YAML at line {}, column {}: {}", error.mark.line + 1, error.mark.column + 1, error.msg);
        return std::nullopt;
    }
}

template <class T>
bool decode(const YAML::Node& node, T& value) {
    // Decoding into a local keeps `value` as it was on failure. A null is not a scalar, so `~` is
    // refused even where T is std::string.
    T decoded{};
    if (!node.IsScalar() || !YAML::convert<T>::decode(node, decoded)) return false;
    value = std::move(decoded);
    return true;
}

struct Cursor {
    YAML::const_iterator position;
    // Set while a tag reader runs, so that its own read() of the same node does not call it again.
    bool tagConsumed = false;
};

/// One entered node, and the place among its entries or items.
struct Frame {
    // Has to stay ahead of `cursor`, whose initializer uses it.
    const YAML::Node node;
    Cursor cursor{node.begin()};
    bool wrapped = false; ///< the frame below holds the map from the class name to this one

    bool isCollection() const { return node.IsMap() || node.IsSequence(); }
    // A scalar or null is at its end from the start, which makes an entered null behave as an
    // empty map.
    bool atEnd() const { return !isCollection() || cursor.position == node.end(); }
    bool atEntry() const { return node.IsMap() && !atEnd(); }
    YAML::Node key() const { return cursor.position->first; }
    YAML::Node value() const { return cursor.position->second; }
    bool atKey(std::string_view name) const { return atEntry() && key().IsScalar() && key().Scalar() == name; }

    std::optional<YAML::Node> current() const {
        // Comes before the atEnd() test, which holds for a scalar too: a key pushed by enterKey()
        // is its own current node.
        if (!isCollection()) return node;
        if (atEnd()) return std::nullopt;
        return node.IsMap() ? value() : YAML::Node(*cursor.position);
    }

    bool advance() {
        if (atEnd()) return false;
        // A fresh Cursor also clears tagConsumed, so that the next node's tag is noticed.
        cursor = {std::next(cursor.position)};
        return true;
    }
};

} // namespace

struct YAMLArchiveReader::Impl {
    // The top frame's cursor is enough, because a frame below moves only after those above it have
    // been popped.
    struct SavedCursor {
        size_t depth;
        Cursor cursor;
    };

    const std::optional<YAML::Node> root;
    bool rootStartsWithVersion = false;
    std::vector<Frame> frames;
    std::vector<SavedCursor> savePoints;

    // A wrapped object takes two frames, so at most 128 of them can nest.
    bool push(const YAML::Node& node) {
        if (frames.size() >= kMaxDepth) return false;
        frames.push_back({node});
        return true;
    }

    // Called only while no frame is open, so push() cannot meet the depth limit. Stepping over a
    // leading version entry keeps it from being taken for an attribute.
    bool pushRoot() {
        push(*root);
        if (rootStartsWithVersion) frames.back().advance();
        return true;
    }

    std::optional<YAML::Node> current() const {
        if (frames.empty()) return std::nullopt;
        std::optional<YAML::Node> node = frames.back().current();
        if (!node) logSevere("end of iter");
        return node;
    }

    // The parent's cursor stays on the entered node until containerDone() moves it on.
    bool pushCurrent(bool (*accepts)(const YAML::Node&)) {
        const std::optional<YAML::Node> node = current();
        return node && accepts(*node) && push(*node);
    }

    template <class T>
    bool readScalar(T& value) {
        const std::optional<YAML::Node> node = current();
        if (!node || !decode(*node, value)) return false;
        frames.back().advance();
        return true;
    }

    // The key counts only as the entry under the cursor: `{__type__: Shape, Sides: 7}` gives
    // "Shape" and leaves the cursor on Sides. Otherwise the name stays empty and nothing moves.
    void takeLeadingTypeName(std::string& typeName) {
        Frame& object = frames.back();
        if (object.atKey(kTypeKey) && decode(object.value(), typeName)) object.advance();
    }

    bool unwrap(std::string& typeName) {
        // Refers into the vector, which pushCurrent() may reallocate. The name is therefore
        // decoded before the push, and the new frame is fetched afresh after it.
        const Frame& wrapper = frames.back();
        if (!wrapper.atEntry() || !decode(wrapper.key(), typeName) || !pushCurrent(isMapOrNull)) return false;
        frames.back().wrapped = true;
        return true;
    }

    static bool isMapOrNull(const YAML::Node& node) { return node.IsMap() || node.IsNull(); }

    /// Remembers where the cursor stands, for `restoreSavePoint` to return to.
    void savePoint() { savePoints.push_back({frames.size(), frames.empty() ? Cursor{} : frames.back().cursor}); }

    /// Returns the cursor to the latest save point, and forgets that point.
    void restoreSavePoint() {
        const SavedCursor& saved = savePoints.back();
        while (frames.size() > saved.depth)
            frames.pop_back();
        if (saved.depth > 0 && frames.size() == saved.depth) frames.back().cursor = saved.cursor;
        savePoints.pop_back();
    }

    /// Forgets the latest save point and leaves the cursor where it is.
    void dropSavePoint() { savePoints.pop_back(); }
};

YAMLArchiveReader::SavePoint::SavePoint(YAMLArchiveReader& reader) : m_reader(reader) {
    reader.m_impl->savePoint();
}

YAMLArchiveReader::SavePoint::~SavePoint() {
    // m_keep starts out false, so an early return from a read restores the cursor without further
    // code.
    if (m_keep)
        m_reader.m_impl->dropSavePoint();
    else
        m_reader.m_impl->restoreSavePoint();
}

YAMLArchiveReader::YAMLArchiveReader(std::string_view text, YamlMode mode, int version)
    : m_impl(new Impl{.root = parse(text)}), m_mode(mode), m_version(version) {
    // A container's root is entered at once, so that the first read() finds its first item.
    // Otherwise the stack stays empty until beginMap() or enterMap() enters the root.
    if (mode == YamlMode::Container && m_impl->root) m_impl->pushRoot();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
YAMLArchiveReader::~YAMLArchiveReader() = default;

bool YAMLArchiveReader::resolveVersion() {
    // A throwaway frame to look at the first entry; callers have checked that the root exists. The
    // entry is looked for even when the caller named a version, since pushRoot() must step over it
    // either way.
    const Frame root{*m_impl->root};
    m_impl->rootStartsWithVersion = root.atKey(kYamlVersionKey);
    if (m_version != kVersionFromDocument) return true;

    // Holds when the document has no version entry. An entry that cannot be decoded or is not a
    // known version fails instead.
    uint32_t version = kCurrentArchiveVersion;
    if (m_impl->rootStartsWithVersion && !(decode(root.value(), version) && isKnownArchiveVersion(version)))
        return false;
    m_version = static_cast<int>(version);
    return true;
}

bool YAMLArchiveReader::skip() {
    return !m_impl->frames.empty() && m_impl->frames.back().advance();
}

// The key becomes a scalar frame, so that read() treats it like a value. Such a frame cannot
// advance, and the save point in readKey() pops it on success as well.
bool YAMLArchiveReader::enterKey() {
    return !m_impl->frames.empty() && m_impl->frames.back().atEntry() && m_impl->frames.back().key().IsScalar() &&
           m_impl->push(m_impl->frames.back().key());
}

bool YAMLArchiveReader::beginMap() {
    if (m_impl->frames.empty()) return m_impl->root && m_impl->root->IsMap() && resolveVersion() && m_impl->pushRoot();
    return m_impl->pushCurrent(Impl::isMapOrNull);
}

bool YAMLArchiveReader::beginSequence() {
    return m_impl->pushCurrent([](const YAML::Node& node) { return node.IsSequence(); });
}

// With wrapped objects, `{Shape: {Sides: 7}}` gives "Shape" and pushes two frames, the inner one
// marked as wrapped. In older versions the name comes from the leading type key, and one frame is
// pushed. A failure pops whatever was entered.
bool YAMLArchiveReader::enterMap(std::string& typeName) {
    SavePoint start(*this);
    typeName.clear();
    const bool atRoot = m_impl->frames.empty();
    const bool entered =
        atRoot ? m_impl->root && Impl::isMapOrNull(*m_impl->root) && resolveVersion() && m_impl->pushRoot()
               : m_impl->pushCurrent(Impl::isMapOrNull);
    if (!entered) return false;

    // Evaluated only after the root is entered, because resolveVersion() may just have set
    // m_version.
    const bool wrapsObjects = m_version >= ArchiveVersion::YamlWrappedObjects;
    // The root of a top-level object holds the attributes directly, so there is no name to read.
    if (atRoot && wrapsObjects && m_mode == YamlMode::TopLevelObject) return start.keepIf(true);
    if (m_impl->frames.back().node.IsNull())
        typeName = kNullTypeName;
    else if (wrapsObjects)
        return start.keepIf(m_impl->unwrap(typeName));
    else
        m_impl->takeLeadingTypeName(typeName);
    return start.keepIf(true);
}

bool YAMLArchiveReader::containerDone() {
    std::vector<Frame>& frames = m_impl->frames;
    // Returns true without an open frame, so that a `while (!mapDone())` loop still ends.
    if (!MORVANE_VERIFY(!frames.empty(), "m_impl->pop()")) return true;
    if (!frames.back().atEnd()) return false;
    // The wrapper's frame goes as well, so that skip() moves the frame that holds the whole
    // object.
    if (frames.back().wrapped) frames.pop_back();
    frames.pop_back();
    skip();
    return true;
}

bool YAMLArchiveReader::readTypedObject(std::string_view className) {
    // Has to be asked before enterMap(), which pushes a frame.
    const bool mayBeUnnamed = m_mode == YamlMode::TopLevelObject && m_impl->frames.empty();
    std::string stored;
    return enterMap(stored) && (stored == className || stored == kNullTypeName || (stored.empty() && mayBeUnnamed));
}

// readKey() does not move, so skip() on an unknown name passes the whole entry. A class with
// lenientRead() logs and goes on; another fails at the first unknown name or bad value, with
// earlier attributes already written.
bool YAMLArchiveReader::readAttributes(const RTTIClass& type, RTTIStruct& object) {
    while (!mapDone()) {
        std::string name;
        if (!readKey(name)) return false;
        const RTTIAttribute* attribute = type.findAttribute(name);
        if (attribute && attribute->readYaml(*this, object)) continue;
        if (!type.lenientRead() || !skip()) return false;
        logWarning("{} {} of class {}", attribute ? "Bad value" : "Unknown attribute", name, type.name());
    }
    return true;
}

// An object without a name is accepted, but a wrong name is refused before any attribute is
// written. onDeserialized() runs last, and only after a complete read.
bool YAMLArchiveReader::readObject(RTTIObject& object) {
    const RTTIClass& type = object.getRTTIClass();
    std::string stored;
    if (!enterMap(stored) || !(stored.empty() || type.acceptsStoredName(stored)) || !readAttributes(type, object))
        return false;
    object.onDeserialized(m_version);
    return true;
}

bool YAMLArchiveReader::readPolymorphic(const RTTIClass& base, std::unique_ptr<RTTIObject>& object) {
    std::string stored;
    if (!enterMap(stored)) return false;
    if (stored == kNullTypeName) {
        object.reset();
        // A null node is at its end at once, so mapDone() simply leaves it. Entries of a map that
        // bears the null name are passed over.
        while (!mapDone())
            skip();
        return true;
    }

    const RTTIClass* type = RTTIRegistry::instance().findByName(stored);
    if (!type || !type->isA(base) || !type->hasFactory()) return false;
    object = type->create();
    return object && readAttributes(object->getRTTIClass(), *object);
}

bool YAMLArchiveReader::readScalar(bool& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(uint8_t& value) {
    uint32_t wide = 0;
    if (!readScalar(wide)) return false;
    value = static_cast<uint8_t>(wide);
    return true;
}

bool YAMLArchiveReader::readScalar(int32_t& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(uint32_t& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(int64_t& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(uint64_t& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(float& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(double& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readScalar(std::string& value) {
    return m_impl->readScalar(value);
}

bool YAMLArchiveReader::readEnum(const EnumSerialization& names, int32_t& value) {
    if (m_version < ArchiveVersion::YamlEnumsByName) return readScalar(value);

    // readScalar() has already moved past the name when the lookup fails, so the save point is
    // what returns to it.
    SavePoint start(*this);
    std::string name;
    if (!readScalar(name)) return false;
    const std::optional<int32_t> found = names.find(name);
    if (!found) {
        logWarning("Yaml deserialize {} got unknown {}", names.typeName(), name);
        return false;
    }
    value = *found;
    return start.keepIf(true);
}

// A null succeeds and leaves `path` empty. "@a.png" gives the path a.png; without the prefix the
// same path is taken, but a warning is logged.
bool YAMLArchiveReader::readResourcePath(std::optional<Path>& path) {
    path.reset();
    const std::optional<YAML::Node> node = m_impl->current();
    if (!node || !(node->IsScalar() || node->IsNull())) return false;

    std::string_view text = node->Scalar();
    if (text.starts_with(kYamlAssetPrefix))
        text.remove_prefix(1);
    else if (!text.empty())
        logWarning("ResRef paths should start with an @.");
    if (!node->IsNull()) path.emplace(PathRoot::RawAssetsDirectory, text);
    skip();
    return true;
}

bool YAMLArchiveReader::hasUnreadTag() const {
    if (m_impl->frames.empty() || m_impl->frames.back().cursor.tagConsumed) return false;
    // Asks the frame itself, since Impl::current() would log an error at the end of a container.
    const std::optional<YAML::Node> node = m_impl->frames.back().current();
    // A lone "!" is what the parser gives a quoted scalar, and names no reader.
    return node && node->Tag().size() > 1 && node->Tag().starts_with('!');
}

// Expects hasUnreadTag() to hold. An unregistered tag gives false, which fails the read. A reader
// that fails, or stores another type than `value` held, gives nullopt, and the node is then read
// plainly.
std::optional<bool> YAMLArchiveReader::applyTag(Any& value) {
    const auto found = yamlTagReaders().find(m_impl->current()->Tag().substr(1));
    if (found == yamlTagReaders().end()) return false;

    const std::type_info& expected = value.type();
    SavePoint start(*this);
    // Set after the save point was taken, so that a failure also restores the unread state.
    m_impl->frames.back().cursor.tagConsumed = true;
    if (start.keepIf(found->second(*this, value) && value.type() == expected)) return true;
    return std::nullopt;
}

// The name comes without its "!". A later registration of the same name replaces the reader.
YamlTagReaderRegistration::YamlTagReaderRegistration(std::string name, YamlTagReader reader) : m_name(std::move(name)) {
    yamlTagReaders()[m_name] = std::move(reader);
}

YamlTagReaderRegistration::~YamlTagReaderRegistration() {
    yamlTagReaders().erase(m_name);
}

} // namespace morvane
