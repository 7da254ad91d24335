#include "libs/ml/core/ManifestDocument.h"

#include <limits>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

namespace OrvelQuorra {

/// Builds the flat tree from nlohmann's SAX events. The children of an open container wait on one pending stack and
/// move into the tree, side by side, when it closes; so no container costs an allocation of its own.
class ManifestBuilder {
public:
    using Node = ManifestDocument::Node;
    using Kind = ManifestDocument::Kind;

    explicit ManifestBuilder(ManifestDocument& document) : m_document(document) {}

    bool null() { return add({.kind = Kind::Null}); }
    bool boolean(bool value) {
        Node node{.kind = Kind::Bool};
        node.boolean = value;
        return add(node);
    }
    bool number_integer(int64_t value) {
        Node node{.kind = Kind::Integer};
        node.integer = value;
        return add(node);
    }
    bool number_unsigned(uint64_t value) {
        Node node{.kind = Kind::Unsigned};
        node.unsignedInteger = value;
        return add(node);
    }
    bool number_float(double value, const std::string&) {
        Node node{.kind = Kind::Float};
        node.floating = value;
        return add(node);
    }
    bool string(std::string& value) { return add({.kind = Kind::String, .first = keep(value)}); }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool key(std::string& value) {
        if (!m_open.back().keys.insert(value).second) {
            m_repeatedKey = std::move(value);
            return false;
        }
        m_key = keep(value);
        return true;
    }
    /// The key that an object held twice, which ended the parse; empty otherwise.
    const std::string& repeatedKey() const { return m_repeatedKey; }
    bool start_object(size_t) { return open(Kind::Object); }
    bool start_array(size_t) { return open(Kind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::json::exception&) { return false; }

private:
    struct Open {
        Kind kind;
        uint32_t key;
        size_t firstPending;
        /// The keys of an object so far.
        std::unordered_set<std::string> keys;
    };

    uint32_t keep(std::string& text) {
        m_document.m_strings.push_back(std::move(text));
        return static_cast<uint32_t>(m_document.m_strings.size() - 1);
    }

    /// A member of an object takes the key that came just before it.
    Node withKey(Node node) const {
        if (!m_open.empty() && m_open.back().kind == Kind::Object) node.key = m_key;
        return node;
    }

    bool add(const Node& node) {
        if (m_open.empty()) {
            m_document.m_nodes.push_back(node);
        } else {
            m_pending.push_back(withKey(node));
        }
        return true;
    }

    bool open(Kind kind) {
        if (m_open.size() >= ManifestDocument::kMaxDepth) return false;
        const uint32_t key = withKey({}).key;
        m_open.push_back({kind, key, m_pending.size(), {}});
        return true;
    }

    bool close() {
        const Open closing = std::move(m_open.back());
        m_open.pop_back();
        auto& nodes = m_document.m_nodes;
        Node container{.kind = closing.kind,
                       .key = closing.key,
                       .first = static_cast<uint32_t>(nodes.size()),
                       .count = static_cast<uint32_t>(m_pending.size() - closing.firstPending)};
        nodes.insert(nodes.end(), m_pending.begin() + static_cast<ptrdiff_t>(closing.firstPending), m_pending.end());
        m_pending.resize(closing.firstPending);
        if (m_open.empty()) {
            nodes.push_back(container);
        } else {
            m_pending.push_back(container);
        }
        return true;
    }

    ManifestDocument& m_document;
    std::vector<Open> m_open;
    std::vector<Node> m_pending;
    uint32_t m_key = 0;
    std::string m_repeatedKey;
};

std::optional<ManifestDocument> ManifestDocument::parse(std::span<const char> text, std::string* repeatedKey) {
    // nlohmann skips a byte-order mark on its own; the manifest format has none.
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.size() > kMaxBytes || std::string_view(text.data(), text.size()).starts_with(kByteOrderMark)) {
        return std::nullopt;
    }
    ManifestDocument document;
    ManifestBuilder builder(document);
    const bool parsed =
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    if (repeatedKey) *repeatedKey = builder.repeatedKey();
    if (!parsed || document.m_nodes.empty()) return std::nullopt;
    return document;
}

const ManifestDocument::Node* ManifestDocument::member(const Node* object, std::string_view key) const {
    if (!object || object->kind != Kind::Object) return nullptr;
    for (const Node& child : children(*object)) {
        if (m_strings[child.key] == key) return &child;
    }
    return nullptr;
}

const ManifestDocument::Node* ManifestDocument::member(const Node* object, std::string_view key, Kind kind) const {
    const Node* found = member(object, key);
    return found && found->kind == kind ? found : nullptr;
}

std::optional<int32_t> ManifestDocument::int32(const Node* node) {
    if (!node) return std::nullopt;
    if (node->kind == Kind::Integer && std::in_range<int32_t>(node->integer))
        return static_cast<int32_t>(node->integer);
    if (node->kind == Kind::Unsigned && std::in_range<int32_t>(node->unsignedInteger)) {
        return static_cast<int32_t>(node->unsignedInteger);
    }
    return std::nullopt;
}

} // namespace OrvelQuorra
