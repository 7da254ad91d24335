#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelQuorra {

/// A strict JSON document read whole into a flat tree, with the limits that a manifest from anywhere needs: at most
/// `kMaxBytes`, `kMaxDepth` levels, no byte-order mark, and no object that holds a key twice: readers that take the
/// first and readers that take the last would see two different documents.
class ManifestDocument {
public:
    static constexpr size_t kMaxBytes = size_t{1} << 20;
    static constexpr size_t kMaxDepth = 64;

    enum class Kind : uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

    struct Node {
        Kind kind = Kind::Null;
        /// The member's key in `strings`, for a member of an object.
        uint32_t key = 0;
        /// Children in `nodes` for arrays and objects; the text in `strings` for a string.
        uint32_t first = 0;
        uint32_t count = 0;
        union {
            bool boolean;
            int64_t integer;
            uint64_t unsignedInteger;
            double floating;
        };
    };

    /// None for text that is not one strict JSON value within the limits; `repeatedKey`, when given, receives the key
    /// that an object held twice.
    static std::optional<ManifestDocument> parse(std::span<const char> text, std::string* repeatedKey = nullptr);

    const Node& root() const { return m_nodes.back(); }
    /// The first member of `object` named `key`; null when absent or when `object` is no object.
    const Node* member(const Node* object, std::string_view key) const;
    /// The member when it has `kind`.
    const Node* member(const Node* object, std::string_view key, Kind kind) const;
    std::span<const Node> children(const Node& container) const { return {&m_nodes[container.first], container.count}; }
    const std::string& string(const Node& node) const { return m_strings[node.first]; }
    /// A whole number in the range of `int32_t`.
    static std::optional<int32_t> int32(const Node* node);

private:
    friend class ManifestBuilder;

    std::vector<Node> m_nodes;
    std::vector<std::string> m_strings;
};

} // namespace OrvelQuorra
