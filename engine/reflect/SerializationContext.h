#pragma once

#include "engine/reflect/Any.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

struct ResourceType;
struct SerializationContextPacket;

/// Strings that a binary archive refers to by a 16-bit index.
template <class Char>
class StringTable {
public:
    /// The index of `text`, which is added if it is new. None when it is too long or the table is full.
    std::optional<uint16_t> intern(std::basic_string_view<Char> text) {
        if (text.size() > kMaxLength) return std::nullopt;
        if (const auto found = m_indices.find(text); found != m_indices.end()) return found->second;
        if (m_strings.size() >= kCapacity) return std::nullopt;
        const auto index = static_cast<uint16_t>(m_strings.size());
        m_indices.emplace(m_strings.emplace_back(text), index);
        return index;
    }

    /// Gives the next index to a string of a stored table, which serves reading only, and records it under the id
    /// that the table was stored with.
    void append(std::basic_string_view<Char> text, int32_t storedId) {
        m_indices.emplace(m_strings.emplace_back(text), static_cast<uint16_t>(storedId));
    }

    const std::basic_string<Char>* at(uint16_t index) const {
        return index < m_strings.size() ? &m_strings[index] : nullptr;
    }

private:
    static constexpr size_t kMaxLength = 32;
    static constexpr size_t kCapacity = 0xFFFF; ///< the last index marks an inline string

    std::vector<std::basic_string<Char>> m_strings;
    std::map<std::basic_string<Char>, uint16_t, std::less<>> m_indices;
};

/// The side tables of binary archives: short strings, enumeration values and resource references, each stored once.
/// Writers add to them, so they must not share a context between threads.
class SerializationContext {
public:
    /// Makes the reference for a stored entry, given the current name of its type. Empty when the asset does not exist.
    using ResourceResolver = std::function<Any(std::string_view typeName, const ResourceType& entry)>;

    /// Fills an empty context, for reading, from a packet whose inline assets are bound. A missing asset is reported
    /// and keeps its index. On the main thread, where resource references are made.
    void restore(const SerializationContextPacket& packet, const ResourceResolver& resolve);

    template <class Char>
    StringTable<Char>& strings() {
        return std::get<StringTable<Char>>(m_strings);
    }

    template <class Char>
    const StringTable<Char>& strings() const {
        return std::get<StringTable<Char>>(m_strings);
    }

    /// A full table is reported, and gives an index that fails to read.
    uint16_t internEnum(std::string_view typeName, std::string_view valueName, int32_t value);
    std::optional<int32_t> enumValueAt(uint16_t index) const;

    /// Keeps `reference`, and with it the resource, if `record` is new.
    int32_t internResource(const void* record, Any reference);
    const Any* resourceAt(int32_t index) const;

private:
    struct EnumValue {
        std::string typeName;
        std::string valueName;
        int32_t value;
    };

    std::pair<StringTable<char>, StringTable<char16_t>> m_strings;
    std::vector<EnumValue> m_enums;
    std::map<std::pair<std::string, int32_t>, uint16_t> m_enumIndices;
    std::vector<Any> m_resources;
    std::map<const void*, int32_t> m_resourceIndices;
};

} // namespace morvane
