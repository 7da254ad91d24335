#include "apps/crash_report_window/CrashEvent.h"

#include <msgpack.h>
#include <QFile>
#include <cstring>

namespace Gvo {

namespace {

/// A walk over the parsed tree with one error state for the whole of it, as a node reader keeps: after the first
/// error every lookup yields nil, every string reads empty and every count 0.
class EventTree {
public:
    /// A node: a value, nil after an error, or missing (a key that the map does not hold).
    struct Node {
        const msgpack_object* value = nullptr;
        bool missing = false;
    };

    /// The tree's strings point into the bytes, which it keeps.
    explicit EventTree(QByteArray bytes) : m_bytes(std::move(bytes)) {
        msgpack_unpacked_init(&m_unpacked);
        size_t offset = 0;
        if (m_bytes.isEmpty() || msgpack_unpack_next(&m_unpacked, m_bytes.constData(), size_t(m_bytes.size()),
                                                     &offset) != MSGPACK_UNPACK_SUCCESS)
            m_failed = true;
    }
    ~EventTree() { msgpack_unpacked_destroy(&m_unpacked); }
    EventTree(const EventTree&) = delete;
    EventTree& operator=(const EventTree&) = delete;

    bool failed() const { return m_failed; }
    Node root() const { return m_failed ? Node{} : Node{&m_unpacked.data}; }

    /// Compares string keys by their bytes; a key held twice is an error.
    Node find(Node map, const char* key) {
        const msgpack_object* object = valueOf(map);
        if (!object) return {};
        if (object->type != MSGPACK_OBJECT_MAP) return fail();
        const size_t length = std::strlen(key);
        const msgpack_object* found = nullptr;
        for (uint32_t i = 0; i < object->via.map.size; ++i) {
            const msgpack_object& entry = object->via.map.ptr[i].key;
            if (entry.type != MSGPACK_OBJECT_STR || entry.via.str.size != length ||
                std::memcmp(entry.via.str.ptr, key, length) != 0)
                continue;
            if (found) return fail();
            found = &object->via.map.ptr[i].val;
        }
        return found ? Node{found} : Node{nullptr, true};
    }

    QString string(Node node) {
        const msgpack_object* object = valueOf(node);
        if (!object) return {};
        if (object->type != MSGPACK_OBJECT_STR) return fail(), QString();
        return QString::fromUtf8(object->via.str.ptr, qsizetype(object->via.str.size));
    }

    uint32_t count(Node map) {
        const msgpack_object* object = valueOf(map);
        if (!object) return 0;
        if (object->type != MSGPACK_OBJECT_MAP) return fail(), 0;
        return object->via.map.size;
    }

    Node keyAt(Node map, uint32_t index) { return entryAt(map, index, true); }
    Node valueAt(Node map, uint32_t index) { return entryAt(map, index, false); }

private:
    Node fail() {
        m_failed = true;
        return {};
    }
    const msgpack_object* valueOf(Node node) const { return m_failed || node.missing ? nullptr : node.value; }
    Node entryAt(Node map, uint32_t index, bool key) {
        const msgpack_object* object = valueOf(map);
        if (!object) return {};
        if (object->type != MSGPACK_OBJECT_MAP || index >= object->via.map.size) return fail();
        return {key ? &object->via.map.ptr[index].key : &object->via.map.ptr[index].val};
    }

    QByteArray m_bytes;
    msgpack_unpacked m_unpacked;
    bool m_failed = false;
};

/// Whether every count and length that the bytes declare fits in the bytes that follow it. The reader allocates what
/// a container declares before it reads its members, so a short file that claims billions of entries is refused here.
bool declaredSizesFit(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    uint64_t at = 0;
    uint64_t pending = 1;
    const auto number = [&](int width) -> uint64_t {
        if (at + uint64_t(width) > size) return size + 1;
        uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | data[at + uint64_t(i)];
        at += uint64_t(width);
        return value;
    };
    while (pending > 0) {
        if (at >= size) return false;
        const uint8_t head = data[at++];
        --pending;
        uint64_t skip = 0, members = 0;
        if (head <= 0x7f || head >= 0xe0 || head == 0xc0 || head == 0xc2 || head == 0xc3) {
        } else if (head <= 0x8f) {
            members = 2 * uint64_t(head & 0x0f);
        } else if (head <= 0x9f) {
            members = head & 0x0f;
        } else if (head <= 0xbf) {
            skip = head & 0x1f;
        } else if (head == 0xc4 || head == 0xc5 || head == 0xc6) {
            skip = number(1 << (head - 0xc4));
        } else if (head == 0xc7 || head == 0xc8 || head == 0xc9) {
            skip = number(1 << (head - 0xc7)) + 1;
        } else if (head >= 0xca && head <= 0xd3) {
            constexpr int kWidths[] = {4, 8, 1, 2, 4, 8, 1, 2, 4, 8};
            skip = uint64_t(kWidths[head - 0xca]);
        } else if (head >= 0xd4 && head <= 0xd8) {
            skip = 1 + (uint64_t(1) << (head - 0xd4));
        } else if (head == 0xd9 || head == 0xda || head == 0xdb) {
            skip = number(1 << (head - 0xd9));
        } else if (head == 0xdc || head == 0xdd) {
            members = number(head == 0xdc ? 2 : 4);
        } else if (head == 0xde || head == 0xdf) {
            members = 2 * number(head == 0xde ? 2 : 4);
        } else {
            return false;
        }
        if (at > size || skip > size - at) return false;
        at += skip;
        pending += members;
        // Every member takes at least one byte.
        if (pending > size - at) return false;
    }
    return true;
}

QByteArray readEventFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kEventFileLimit) return {};
    return file.read(kEventFileLimit + 1);
}

} // namespace

CrashEventData decodeCrashEvent(const QString& path, QTextStream& diagnostics) {
    CrashEventData data;
    const QByteArray bytes = readEventFile(path);
    EventTree tree(bytes.size() > kEventFileLimit || !declaredSizesFit(bytes) ? QByteArray() : bytes);

    const auto read = [&](EventTree::Node map, const char* key, QString& field) {
        const EventTree::Node node = tree.find(map, key);
        if (node.missing)
            diagnostics << key << " not found while decoding data." << Qt::endl;
        else
            field = tree.string(node);
    };

    const EventTree::Node root = tree.root();
    if (const EventTree::Node user = tree.find(root, "user"); !user.missing) {
        read(user, "email", data.email);
        read(user, "id", data.userId);
    }
    if (const EventTree::Node contexts = tree.find(root, "contexts"); !contexts.missing) {
        if (const EventTree::Node app = tree.find(contexts, "app"); !app.missing) {
            read(app, "app_identifier", data.appIdentifier);
            read(app, "app_name", data.appName);
            read(app, "app_build", data.appBuild);
        }
        if (const EventTree::Node culture = tree.find(contexts, "culture"); !culture.missing)
            read(culture, "locale", data.locale);
    }
    if (const EventTree::Node tags = tree.find(root, "tags"); !tags.missing) {
        const uint32_t count = tree.count(tags);
        for (uint32_t i = 0; i < count && !tree.failed(); ++i) {
            const QString key = tree.string(tree.keyAt(tags, i));
            const QString value = tree.string(tree.valueAt(tags, i));
            data.tags[key] = value;
            diagnostics << "This following tag has been found while decoding data: " << key << " - " << value
                        << Qt::endl;
        }
    }
    if (tree.failed()) diagnostics << "Something went wrong while decoding data" << Qt::endl;
    return data;
}

} // namespace Gvo
